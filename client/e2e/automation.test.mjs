// The automation sections against the real service, the stand-in AI provider, website and
// Mastodon (started by scripts/test-client): Autopilot switched on for a brand, previewed, run,
// an edited post approved and published, one post dragged in the queue calendar, a week planned
// with its notification; the demo feed previewed and two items imported; an evergreen rule run;
// starter reply rules added and a message tested.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { BASE, launch, newPage, signUp, uniqueEmail } from "./lib.mjs";

const FAKES = JSON.parse(process.env.ZTV_E2E_FAKES || "{}");
const fake = (name) => {
  if (!FAKES[name]) throw new Error(`the ${name} stand-in is not running (ZTV_E2E_FAKES)`);
  return `http://127.0.0.1:${FAKES[name]}`;
};

function client(token) {
  return async (method, path, body) => {
    const r = await fetch(`${BASE}/api${path}`, {
      method,
      headers: { authorization: `Bearer ${token}`, "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await r.text();
    if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${text}`);
    return text ? JSON.parse(text) : null;
  };
}

const listOf = (data) => (Array.isArray(data) ? data : (data?.items ?? []));

async function until(what, check, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

const notice = (page, text) => page.getByRole("status").or(page.getByRole("alert")).filter({ hasText: text });

describe("automation", () => {
  let browser;
  let page;
  let api;
  let ws;
  let brand;

  before(async () => {
    browser = await launch();
    page = await newPage(browser);
    await signUp(page, { name: "Ada Lovelace", email: uniqueEmail("automation"), password: "analytical-engine-1843" });
    const essential = page.getByRole("button", { name: "Only essential" });
    if (await essential.isVisible().catch(() => false)) await essential.click();
    api = client(await page.evaluate(() => localStorage.getItem("token")));
    ws = listOf(await api("GET", "/workspaces"))[0].id;
    ({ brand } = await api("POST", `/workspaces/${ws}/brands`, { url: `${fake("site")}/`, max_pages: 1 }));
    await api("POST", `/workspaces/${ws}/accounts`, {
      platform: "mastodon",
      brand_id: brand.id,
      instance: fake("mastodon"),
      access_token: "good-token",
    });
    // The app hears the service's notifications on its event stream; remember them.
    await page.addInitScript(() => {
      window.__heard = [];
      window.addEventListener("ztv:notification", (e) => {
        try {
          window.__heard.push(typeof e.detail === "string" ? JSON.parse(e.detail) : e.detail);
        } catch {
          /* not a notice */
        }
      });
    });
  });
  after(async () => browser?.close());

  async function openSetup() {
    await page.goto("/app#autopilothub");
    await page.locator("#main").getByRole("heading", { level: 1, name: "Autopilot" }).waitFor();
    await page.getByRole("tab", { name: "Setup & training" }).click();
    await page.getByLabel("Brand", { exact: true }).selectOption(String(brand.id));
    await page.getByRole("button", { name: /Mastodon|@/ }).first().waitFor();
  }

  it("switches Autopilot on, previews, generates, and publishes an edited post", async () => {
    await openSetup();
    const saved = page.waitForResponse((r) => r.url().includes("/autopilot/config") && r.request().method() === "PUT");
    await page.getByRole("switch", { name: "Autopilot" }).click();
    assert.equal((await saved).status(), 200);
    await page.getByText(/^On — 1 post\/day/).waitFor();
    await page.getByText(/^Next: /).waitFor();

    await page.getByRole("button", { name: "Preview" }).click();
    const samples = page.getByRole("dialog", { name: "Sample posts" });
    await samples.getByText("Mastodon").first().waitFor();
    // The dialog has a header × and a footer Close button; either closes it.
    await samples.getByRole("button", { name: "Close" }).last().click();

    await page.getByLabel("Posts / day").fill("2");
    await page.getByRole("button", { name: "Generate now" }).click();
    await notice(page, "Autopilot created 2 posts → Approvals.").waitFor();

    await page.getByRole("tab", { name: "Approvals (2)" }).click();
    const first = page.getByRole("article").first();
    await first.getByRole("button", { name: "Edit" }).click();
    const caption = `Edited in the browser ${Date.now().toString(36)}`;
    await first.getByLabel("Caption").fill(caption);
    await first.getByLabel("Hashtags").fill("#kiln glaze");
    await first.getByRole("button", { name: "Save changes" }).click();
    await notice(page, "Saved.").waitFor();
    await page.getByRole("article").filter({ hasText: caption }).getByRole("button", { name: "Approve & publish" }).click();
    await page.getByRole("tab", { name: "Approvals (1)" }).waitFor();
    const statuses = await until("the post on the stand-in Mastodon", async () => {
      const seen = await (await fetch(`${fake("mastodon")}/__fake/requests`)).json();
      return seen.find((r) => r.path === "/api/v1/statuses" && String(r.body?.status ?? "").startsWith(caption));
    });
    assert.equal(statuses.body.status, `${caption}\n\n#kiln #glaze`);
  });

  it("moves a waiting post to another day in the queue calendar", async () => {
    const [waiting] = listOf(await api("GET", `/workspaces/${ws}/autopilot/approvals`));
    const day = new Date();
    day.setDate(day.getDate() + 2);
    day.setHours(10, 30, 0, 0);
    await api("PATCH", `/workspaces/${ws}/autopilot/approvals/${waiting.id}/reschedule`, { scheduled_at: day.toISOString() });
    await page.goto("/app#autopilothub");
    await page.reload(); // the queue was moved behind the page's back
    await page.getByRole("tab", { name: /^Approvals/ }).click();
    await page.locator("#main").getByRole("button", { name: "Calendar", exact: true }).click();
    const target = new Date(day);
    target.setDate(target.getDate() + 1);
    const key = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
    const chip = page.locator(`[data-day="${key(day)}"] [role=button]`).first();
    // A real mouse drag, moved in steps as a hand would.
    await chip.scrollIntoViewIfNeeded();
    const from = await chip.boundingBox();
    const to = await page.locator(`[data-day="${key(target)}"]`).boundingBox();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + from.width / 2 + 10, from.y + from.height / 2, { steps: 5 });
    await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 10 });
    await page.mouse.up();
    await notice(page, /^Moved to /).waitFor();
    const moved = listOf(await api("GET", `/workspaces/${ws}/autopilot/approvals`)).find((p) => p.id === waiting.id);
    const at = new Date(moved.scheduled_at);
    assert.equal(key(at), key(target));
    assert.equal(at.getHours() * 60 + at.getMinutes(), 10 * 60 + 30, "the time of day is kept");
  });

  it("plans a week and hears the notification when it is ready", async () => {
    // Clear the queue first: the plan writes a week of approvals.
    for (const p of listOf(await api("GET", `/workspaces/${ws}/autopilot/approvals`))) {
      await api("POST", `/workspaces/${ws}/autopilot/approvals/${p.id}/reject`, {});
    }
    // A hash change keeps the document; reload so the listener added at start-up is in place.
    await page.reload();
    await openSetup();
    await page.getByRole("button", { name: "Plan a week" }).click();
    await notice(page, "Planning your week in the background").waitFor();
    const heard = await until("the plan's notification", () =>
      page.evaluate(() => window.__heard.find((n) => n.kind === "autopilot" && n.title === "Your week is planned")),
    );
    assert.match(heard.body, /Autopilot wrote \d+ posts? for the next 7 days/);
    const queued = listOf(await api("GET", `/workspaces/${ws}/autopilot/approvals`));
    assert.ok(queued.length >= 6 && queued.every((p) => p.scheduled_at), "a dated post for the week's slots");
  });

  it("fills the calendar's empty days from the Content Calendar", async () => {
    await page.goto("/app#calendar");
    await page.getByRole("heading", { level: 1, name: "Content Calendar" }).waitFor();
    await page.getByRole("button", { name: "Fill gaps" }).click();
    const dialog = page.getByRole("dialog", { name: "Fill empty days with AI" });
    await dialog.getByRole("button", { name: "Fill gaps" }).click();
    await notice(page, /^Filling empty days/).waitFor();
    const heard = await until("the fill's notification", () =>
      page.evaluate(() => window.__heard.find((n) => n.kind === "autopilot" && n.title === "Empty days filled")),
    );
    assert.ok(heard.body);
  });

  it("previews the demo site's feed and imports two drafts", async () => {
    await page.goto("/app#rss");
    await page.locator("#main").getByRole("heading", { level: 1, name: "RSS Feeds" }).waitFor();
    await page.getByLabel("Source address").fill(`${fake("site")}/`);
    await page.getByLabel("Brand").selectOption(String(brand.id));
    await page.getByRole("button", { name: "Add", exact: true }).click();
    const source = page.getByRole("listitem").filter({ hasText: "/feed.xml" });
    await source.getByRole("button", { name: /Preview/ }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("6 of 6 selected").waitFor();
    await dialog.getByRole("button", { name: "Clear" }).click();
    const boxes = dialog.getByRole("checkbox");
    await boxes.nth(0).check();
    await boxes.nth(1).check();
    await page.getByRole("button", { name: "Import 2" }).click();
    await notice(page, "Imported 2 items → Drafts.").waitFor();
    const drafts = listOf(await api("GET", `/workspaces/${ws}/posts?status=draft`)).filter((p) => p.source === "rss");
    assert.equal(drafts.length, 2);
  });

  it("runs an evergreen rule", async () => {
    const post = await api("POST", `/workspaces/${ws}/posts`, {
      concept: "Evergreen glaze guide",
      brand_id: brand.id,
      status: "draft",
      evergreen: true,
      variants: [{ platform: "mastodon", caption: "How we mix our ocean-blue glaze" }],
    });
    await api("POST", `/workspaces/${ws}/posts/${post.id}/publish`, {});
    await page.goto("/app#automation");
    await page.locator("#main").getByRole("heading", { level: 1, name: "Automation" }).waitFor();
    await page.getByRole("button", { name: /Evergreen recycle/ }).click();
    const editor = page.getByRole("dialog", { name: "New automation" });
    await editor.getByLabel("Brand").selectOption(String(brand.id));
    await editor.getByRole("button", { name: "Create" }).click();
    await notice(page, "Automation created.").waitFor();
    await page.getByText("Every 30 days · up to 3/run · never run").waitFor();
    await page.getByRole("button", { name: "Run now" }).click();
    await notice(page, "Queued 1 post — see Scheduled Posts.").waitFor();
    await page.getByText(/ · last run /).waitFor();
  });

  it("adds the starter reply rules and tests a message", async () => {
    await page.goto("/app#autoreply");
    await page.locator("#main").getByRole("heading", { level: 1, name: "Auto-Reply Rules" }).waitFor();
    await page.getByRole("button", { name: "Add 5 starter rules" }).click();
    await notice(page, "Added 5 starter rules for All brands").waitFor();
    await page.getByRole("heading", { name: "Your rules (5)" }).waitFor();
    await page.getByLabel("Sample message").fill("How much is the big blue mug?");
    await page.getByLabel("Sample message").press("Enter");
    await page.getByText(/^✓ Pricing question → “/).waitFor();
    await page.getByRole("button", { name: "Add 5 starter rules" }).click();
    await notice(page, "Starter rules already there").waitFor();
  });
});
