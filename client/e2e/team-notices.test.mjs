// Team and notices in the real client against the real service: a teammate invited by e-mail and
// limited to one brand; a failed post reaching the bell through the event stream with a device
// notification; Web Push through the stand-in push service and the service worker; and a new
// workspace's setup wizard followed by the guided tour.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { BASE, launch, mailSnapshot, newPage, signUp, uniqueEmail, waitForMail } from "./lib.mjs";

const FAKES = JSON.parse(process.env.ZTV_E2E_FAKES ?? "{}");
const fake = (name) => `http://127.0.0.1:${FAKES[name]}`;

/** The service API as the signed-in page calls it. */
async function call(page, method, path, body) {
  return page.evaluate(
    async ([m, p, b]) => {
      const r = await fetch(`/api${p}`, {
        method: m,
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${localStorage.getItem("token")}` },
        body: b === undefined ? undefined : JSON.stringify(b),
      });
      return { status: r.status, body: await r.json().catch(() => null) };
    },
    [method, path, body],
  );
}

async function workspaceOf(page) {
  return (await call(page, "GET", "/workspaces")).body[0].id;
}

/** A post for a network with no connected account: publishing it fails at once. */
async function failPost(page, ws) {
  const made = await call(page, "POST", `/workspaces/${ws}/posts`, {
    status: "draft",
    concept: "Doomed launch",
    variants: [{ platform: "mastodon", caption: "nowhere to go" }],
  });
  assert.equal(made.status, 201, JSON.stringify(made.body));
  await call(page, "POST", `/workspaces/${ws}/posts/${made.body.id}/publish`);
}

describe("team and notices", () => {
  let browser;
  before(async () => {
    browser = await launch();
  });
  after(async () => browser?.close());

  it("invites a teammate who sets a password from the e-mail and sees only that workspace and brand", async () => {
    const owner = await newPage(browser);
    await signUp(owner, { name: "Ada Owner", email: uniqueEmail("owner"), password: "analytical-1843" });
    const ws = await workspaceOf(owner);
    for (const path of ["/", "/catalog"]) {
      const r = await call(owner, "POST", `/workspaces/${ws}/brands`, { url: fake("site") + path, max_pages: 1 });
      assert.equal(r.status, 201, JSON.stringify(r.body));
    }
    const brands = (await call(owner, "GET", `/workspaces/${ws}/brands`)).body;

    await owner.goto("/app#team");
    await owner.getByRole("button", { name: "Add new user" }).click();
    const invite = owner.getByRole("dialog", { name: "Invite member" });
    const email = uniqueEmail("mate");
    await invite.getByLabel("Full name").fill("Tim Mate");
    await invite.getByLabel("Email").fill(email);
    await invite.getByRole("radio", { name: /Publisher/ }).click();
    const seen = await mailSnapshot();
    await invite.getByRole("button", { name: "Send invite" }).click();
    await invite.waitFor({ state: "detached" });
    await owner.getByText(email).waitFor();

    await owner.getByRole("button", { name: "Brand access — choose which brands this member can see" }).last().click();
    const access = owner.getByRole("dialog", { name: "Brand access" });
    await access.getByRole("switch", { name: "All brands" }).click();
    await access.getByRole("checkbox").first().check();
    await access.getByRole("button", { name: "Save access" }).click();
    await owner.getByText("Tim Mate can now access 1 brand.").waitFor();
    await owner.getByRole("button", { name: "1 brand", exact: true }).waitFor();

    const mail = await waitForMail(email, { seen });
    const link = /https?:\/\/\S+\/reset-password\?token=\S+/.exec(mail.text)?.[0];
    assert.ok(link, "the invitation carries a set-password link");
    const mate = await newPage(browser);
    await mate.context().addInitScript(() => localStorage.setItem("sn_tour_v2", "done"));
    await mate.goto(new URL(link).pathname + new URL(link).search);
    await mate.getByLabel("New password").fill("mate-password-1");
    await mate.getByLabel("Confirm password").fill("mate-password-1");
    await mate.getByRole("button", { name: "Set password & log in" }).click();
    await mate.waitForURL(/\/app/);

    await mate.goto("/app#workspaces");
    await mate.getByText("Current workspace").waitFor();
    assert.equal(await mate.getByRole("button", { name: "Switch to this" }).count(), 0);
    const seenBrands = (await call(mate, "GET", `/workspaces/${ws}/brands`)).body;
    assert.equal(seenBrands.length, 1);
    assert.ok(brands.some((b) => b.id === seenBrands[0].id));
    const other = brands.find((b) => b.id !== seenBrands[0].id);
    assert.equal((await call(mate, "GET", `/workspaces/${ws}/brands/${other.id}`)).status, 404);
    await mate.goto("/app#team");
    await mate.getByText(/You are:/).waitFor();
    assert.equal(await mate.getByRole("button", { name: "Add new user" }).count(), 0);
    await mate.context().close();
    await owner.context().close();
  });

  it("raises a failed post in the bell through the event stream, with a device notification", async () => {
    const context = await browser.newContext({ baseURL: BASE });
    await context.grantPermissions(["notifications"], { origin: BASE });
    // Records what the page hands the service worker to show.
    await context.addInitScript(() => {
      window.__notified = [];
      const post = ServiceWorker.prototype.postMessage;
      ServiceWorker.prototype.postMessage = function (message, ...rest) {
        if (message && message.type === "ztv-notify") window.__notified.push(message.notification);
        return post.call(this, message, ...rest);
      };
    });
    const page = await context.newPage();
    await signUp(page, { name: "Bea Bell", email: uniqueEmail("bell"), password: "ring-ring-1" });
    const ws = await workspaceOf(page);
    // The bell's first read only records what is there; wait for it before anything new happens.
    const firstRead = page.waitForResponse((r) => r.url().includes(`/workspaces/${ws}/notifications?limit=15`));
    await page.reload();
    await firstRead;
    await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
    await failPost(page, ws);
    await page.getByRole("status").filter({ hasText: "Post failed" }).first().waitFor();
    await page.getByRole("button", { name: "Notifications, 1 unread" }).click();
    const panel = page.getByRole("dialog", { name: "Notifications" });
    await panel.getByText("Doomed launch", { exact: false }).waitFor();
    await page.waitForFunction(() => window.__notified.length > 0);
    const shown = await page.evaluate(() => window.__notified[0]);
    assert.equal(shown.title, "Post failed");
    assert.match(shown.tag, /^ztv-\d+$/);
    await panel.getByRole("button", { name: /Post failed/ }).click();
    await page.waitForURL(/#published$/);
    await context.close();
  });

  it("subscribes this browser to push and shows what the push service delivers", async () => {
    const context = await browser.newContext({ baseURL: BASE });
    await context.grantPermissions(["notifications"], { origin: BASE });
    // Chromium cannot reach its own push service here: subscribing answers a subscription of the
    // stand-in push service instead.
    const sub = await (await fetch(`${fake("push")}/subscriptions`, { method: "POST" })).json();
    await context.addInitScript((s) => {
      const made = { endpoint: s.endpoint, toJSON: () => s, unsubscribe: async () => true };
      PushManager.prototype.getSubscription = async () => null;
      PushManager.prototype.subscribe = async () => made;
    }, sub);
    const page = await context.newPage();
    // With notifications already allowed, opening the workspace subscribes this browser.
    const subscribed = page.waitForResponse((r) => r.url().includes("/notifications/push/subscribe") && r.ok());
    await signUp(page, { name: "Pia Push", email: uniqueEmail("push"), password: "push-it-real-1" });
    await subscribed;
    const ws = await workspaceOf(page);
    await page.goto("/app#settings");
    await page.getByRole("tab", { name: "Notifications" }).click();
    await page.getByText("On for this device").waitFor();

    await fetch(`${fake("push")}/messages`, { method: "DELETE" });
    await failPost(page, ws);
    let messages = [];
    for (let i = 0; i < 100 && messages.length === 0; i++) {
      messages = (await (await fetch(`${fake("push")}/messages`)).json()).filter((m) => m.subscription === sub.endpoint.split("/").pop());
      if (!messages.length) await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(messages.length, 1, "the push service got one message for this browser");
    assert.equal(messages[0].payload.title, "Post failed");

    // The push service would now wake the worker; DevTools stands in for that delivery.
    const [worker] = context.serviceWorkers();
    assert.ok(worker, "a service worker runs");
    await worker.evaluate(() => {
      self.__shown = [];
      self.registration.showNotification = async (title, options) => {
        self.__shown.push({ title, ...options });
      };
    });
    const cdp = await context.newCDPSession(page);
    const registration = new Promise((resolve) => cdp.on("ServiceWorker.workerRegistrationUpdated", (e) => e.registrations.length && resolve(e.registrations[0])));
    await cdp.send("ServiceWorker.enable");
    const reg = await registration;
    await cdp.send("ServiceWorker.deliverPushMessage", {
      origin: new URL(BASE).origin,
      registrationId: reg.registrationId,
      data: JSON.stringify(messages[0].payload),
    });
    // The page may also have shown the bell's own pop-up for the same item (it opens the bell's
    // section); the pushed one carries the address the service sent.
    const pushed = await (async () => {
      for (let i = 0; i < 100; i++) {
        const s = await worker.evaluate(() => self.__shown);
        const found = s.find((n) => n.data?.url === messages[0].payload.url);
        if (found) return found;
        await new Promise((r) => setTimeout(r, 50));
      }
      return null;
    })();
    assert.equal(messages[0].payload.url, "/app#failed");
    assert.equal(pushed?.title, "Post failed");
    assert.equal(pushed?.tag, messages[0].payload.tag);
    await context.close();
  });

  it("opens a new workspace with the setup wizard, and after skipping it the guided tour", async () => {
    const page = await newPage(browser);
    await signUp(page, { name: "Wendy Wizard", email: uniqueEmail("wizard"), password: "first-run-1", firstRun: true });
    const wizard = page.getByRole("dialog", { name: "Set up your workspace" });
    await wizard.getByRole("heading", { name: "What do you do?" }).waitFor();
    const next = wizard.getByRole("button", { name: "Continue" });
    assert.equal(await next.isDisabled(), true);
    await wizard.getByRole("radio", { name: /Agency/ }).click();
    assert.equal(await next.isDisabled(), false);
    await wizard.getByRole("button", { name: "Skip setup" }).click();
    await wizard.waitFor({ state: "detached" });

    const tour = page.getByRole("dialog", { name: "Welcome to Zentrova 👋" });
    await tour.waitFor();
    await tour.getByText("1 / 18").waitFor();
    await tour.getByRole("button", { name: "Next" }).click();
    const step = page.getByRole("dialog", { name: "1. Add a Brand" });
    await step.waitFor();
    assert.equal(await step.getAttribute("data-tour-card"), "right");
    await page.keyboard.press("Escape");
    await step.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => localStorage.getItem("sn_tour_v2")), "done");
    const ws = await workspaceOf(page);
    const settings = (await call(page, "GET", `/workspaces/${ws}/settings`)).body;
    assert.deepEqual(settings.onboarding, { role: "agency", size: "", goal: "", done: true, skipped: true });

    const checked = page.waitForResponse((r) => r.url().includes("/overview"));
    await page.reload();
    await checked;
    await page.getByRole("heading", { level: 1 }).waitFor();
    assert.equal(await page.getByRole("dialog").count(), 0);
    await page.context().close();
  });
});
