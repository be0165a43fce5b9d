// Writing and sending posts in the composer, against the real service and the loopback stand-ins
// of Mastodon and Bluesky (started by scripts/test-client): a post tailored for two networks is
// scheduled a minute ahead in the workspace's zone and goes out on time; unfinished writing is
// kept as a draft when the user leaves the composer or closes the page.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { fake, fakeRequests, launch, listOf, newPage, serviceApi, signUp, uniqueEmail, until, wallClock } from "./lib.mjs";

const ZONE = "Asia/Kolkata";

describe("composer", () => {
  let browser;
  let page;
  let api;
  let ws;

  before(async () => {
    browser = await launch();
    page = await newPage(browser);
    await signUp(page, { name: "Grace Hopper", email: uniqueEmail("composer"), password: "cobol-compiler-1959" });
    const essential = page.getByRole("button", { name: "Only essential" });
    if (await essential.isVisible().catch(() => false)) await essential.click();
    api = serviceApi(await page.evaluate(() => localStorage.getItem("token")));
    ws = listOf(await api("GET", "/workspaces"))[0].id;
    await api("PUT", `/workspaces/${ws}/settings`, { timezone: ZONE });
    const { brand } = await api("POST", `/workspaces/${ws}/brands`, { url: `${fake("site")}/`, max_pages: 1 });
    await api("POST", `/workspaces/${ws}/accounts`, {
      platform: "mastodon",
      brand_id: brand.id,
      instance: fake("mastodon"),
      access_token: "good-token",
    });
    await api("POST", `/workspaces/${ws}/accounts`, {
      platform: "bluesky",
      brand_id: brand.id,
      handle: "grace.bsky.social",
      app_password: "abcd-efgh-ijkl-mnop",
    });
  });
  after(async () => browser?.close());

  async function openComposer(p) {
    await p.goto("/app#composer");
    const grid = p.getByRole("group", { name: "Platforms" });
    await grid.getByRole("button", { name: "Mastodon", pressed: true }).waitFor();
    await grid.getByRole("button", { name: "Bluesky", pressed: true }).waitFor();
  }

  // The scheduled post goes out at a whole minute, up to a minute and a half away; the other
  // journeys run meanwhile and the last one checks that it went out.
  let scheduled;

  it("schedules a post tailored for two networks in the workspace zone", async () => {
    const tag = Date.now().toString(36);
    const shared = `Spring market opens at noon ${tag}`;
    const bsky = `Short and sweet for Bluesky ${tag}`;
    // A second tab of the app hears the service's notifications while the first one moves on.
    const listener = await page.context().newPage();
    await listener.goto("/app#scheduled");
    await listener.getByRole("heading", { level: 1, name: "Scheduled" }).waitFor();
    await listener.evaluate(() => {
      window.__heard = [];
      window.addEventListener("ztv:notification", (e) => {
        try {
          window.__heard.push(typeof e.detail === "string" ? JSON.parse(e.detail) : e.detail);
        } catch {
          /* not a notice */
        }
      });
    });

    await openComposer(page);
    await page.getByRole("button", { name: "Next: Compose →" }).click();
    await page.getByRole("textbox", { name: "Caption" }).fill(shared);
    await page.getByRole("radio", { name: /Tailored per network/ }).click();
    await page.getByRole("tab", { name: /Bluesky/ }).click();
    await page.getByRole("textbox", { name: "Editing Bluesky only." }).fill(bsky);
    await page.getByRole("button", { name: "Next: Publish →" }).click();

    // The next whole minute with room for the steps below, as the workspace's clock shows it.
    const due = Math.ceil((Date.now() + 20_000) / 60_000) * 60_000;
    await page.getByRole("radio", { name: /Schedule/ }).click();
    await page.getByText(/Times are in Kolkata \(GMT\+5:30\) — your workspace timezone/).waitFor();
    await page.getByLabel("Date and time").fill(wallClock(due, ZONE));
    await page.getByRole("button", { name: "Schedule post" }).click();
    const review = page.getByRole("dialog", { name: "Review before publishing" });
    await review.getByText("2 still to review").waitFor();
    await review.getByRole("button", { name: "Approve all" }).click();
    await review.getByRole("button", { name: "Confirm & continue" }).click();
    await page.getByText("🗓️ Scheduled 1 post.").waitFor();
    await page.getByRole("heading", { level: 1, name: "Scheduled" }).waitFor();

    const post = listOf(await api("GET", `/workspaces/${ws}/posts`)).find((p) => p.concept === shared);
    assert.ok(post, "the scheduled post is stored");
    assert.equal(post.status, "scheduled");
    assert.equal(Date.parse(post.scheduled_at), due, "stored at the chosen minute of the workspace zone, in UTC");
    assert.deepEqual(
      post.variants.map((v) => [v.platform, v.caption]).sort(),
      [
        ["bluesky", bsky],
        ["mastodon", shared],
      ],
    );
    scheduled = { post, due, shared, bsky, listener };
  });

  it("publishes now to one network after the pre-publish check", async () => {
    const caption = `Kiln firing tonight ${Date.now().toString(36)} ${"a".repeat(440)}`;
    await openComposer(page);
    await page.getByRole("group", { name: "Platforms" }).getByRole("button", { name: "Bluesky" }).click();
    await page.getByRole("button", { name: "Next: Compose →" }).click();
    await page.getByRole("textbox", { name: "Caption" }).fill(caption);
    // The caption fits Mastodon's 500 characters; with the tags it no longer does.
    await page.getByLabel("Hashtags").fill("ceramics pottery handmade studio kilnlife glaze wheelthrown");
    await page.getByLabel("Hashtags").press("Enter");
    await page.getByRole("button", { name: "Next: Publish →" }).click();
    await page.getByRole("radio", { name: /Post now/ }).click();
    await page.getByRole("button", { name: "Publish now" }).click();
    const check = page.getByRole("dialog", { name: "Pre-publish check" });
    await check.getByText(/hashtags don't fit/).waitFor();
    await check.getByRole("button", { name: "Publish anyway" }).click();
    await page.getByText("✅ Published to 1/1 brand.").waitFor();
    await page.getByRole("heading", { level: 1, name: "Published" }).waitFor();
    const post = listOf(await api("GET", `/workspaces/${ws}/posts`)).find((p) => p.concept === caption.slice(0, 60));
    assert.equal(post?.status, "published");
    assert.deepEqual(post.variants.map((v) => v.platform), ["mastodon"]);
  });

  it("offers to keep unsent writing as a draft when leaving the composer", async () => {
    const text = `Half a thought about glazes ${Date.now().toString(36)}`;
    await openComposer(page);
    await page.getByRole("button", { name: "Next: Compose →" }).click();
    await page.getByRole("textbox", { name: "Caption" }).fill(text);
    await page.getByRole("navigation", { name: "Workspace" }).getByRole("button", { name: /Drafts/ }).click();
    await page.getByText("You have an unfinished post. Save it as a draft to continue later?").waitFor();
    await page.getByRole("button", { name: "Save draft" }).click();
    await page.getByText("Saved to Drafts — pick it up any time.").waitFor();
    await page.getByRole("heading", { level: 1, name: "Drafts" }).waitFor();
    const drafts = listOf(await api("GET", `/workspaces/${ws}/posts`)).filter((p) => p.concept === text);
    assert.equal(drafts.length, 1);
    assert.equal(drafts[0].status, "draft");
    assert.deepEqual(drafts[0].variants.map((v) => v.platform).sort(), ["bluesky", "mastodon"]);
  });

  it("keeps the writing as a draft when the page is closed mid-edit", async () => {
    const text = `Closing the lid on this one ${Date.now().toString(36)}`;
    const tab = await page.context().newPage();
    await openComposer(tab);
    await tab.getByRole("button", { name: "Next: Compose →" }).click();
    await tab.getByRole("textbox", { name: "Caption" }).fill(text);
    // The browser asks before leaving a page with unsaved work; the user leaves anyway.
    let asked = false;
    tab.on("dialog", (d) => {
      asked = d.type() === "beforeunload";
      void d.accept();
    });
    const closed = new Promise((resolve) => tab.once("close", resolve));
    await tab.close({ runBeforeUnload: true });
    const drafts = await until("the rescued draft", async () => {
      const found = listOf(await api("GET", `/workspaces/${ws}/posts`)).filter((p) => p.concept === text);
      return found.length ? found : null;
    });
    assert.ok(asked, "the browser asked before closing");
    // Exactly one draft, even though page hide may fire more than once: by the time the tab is
    // gone it has sent all it will send.
    await closed;
    assert.equal(listOf(await api("GET", `/workspaces/${ws}/posts`)).filter((p) => p.concept === text).length, 1);
    assert.equal(drafts[0].status, "draft");
  });
  it("sends the scheduled post at its minute and the app hears that it went out", async () => {
    assert.ok(scheduled, "the post was scheduled");
    const { post, due, shared, bsky, listener } = scheduled;
    const heard = await listener
      .waitForFunction((id) => window.__heard.find((n) => n?.kind === "published" && n.entity_id === id), post.id, {
        timeout: Math.max(0, due - Date.now()) + 90_000,
      })
      .then((h) => h.jsonValue());
    assert.equal(heard.kind, "published");
    assert.ok(Date.now() >= due, "nothing went out before its time");

    const statuses = (await fakeRequests("mastodon")).filter((r) => r.method === "POST" && r.path === "/api/v1/statuses");
    assert.ok(statuses.some((r) => JSON.stringify(r.body).includes(shared)), "Mastodon received the shared caption");
    const records = (await fakeRequests("bluesky")).filter((r) => r.path.endsWith("com.atproto.repo.createRecord"));
    assert.ok(records.some((r) => JSON.stringify(r.body).includes(bsky)), "Bluesky received its own caption");
    assert.ok(!records.some((r) => JSON.stringify(r.body).includes(shared)), "Bluesky did not get the shared caption");

    const done = await api("GET", `/workspaces/${ws}/posts/${post.id}`);
    assert.equal(done.status, "published");
    assert.ok(done.variants.every((v) => v.external_url && !v.publish_error), "every network has its live link");
  });
});
