// Publishing through networks connected with their sign-in pages: X and LinkedIn are connected
// through the stand-in provider, one post with a first comment is composed for both and published
// now; each network gets the post and the comment, and the post links to both live copies. The
// stand-ins run on loopback, started by scripts/test-client.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { BASE, FAKE_PORTS, SIGN_IN_ORIGIN as ORIGIN, fakeUrl as fake, launch, signUp, uniqueEmail } from "./lib.mjs";

async function received(name) {
  return (await fetch(`${fake(name)}/__fake/requests`)).json();
}

describe("publishing to networks connected by sign-in", () => {
  let browser;
  let page;
  let api;
  let ws;
  const brandName = "Lumen Pottery";

  before(async () => {
    browser = await launch();
    const context = await browser.newContext({ baseURL: ORIGIN });
    const allowed = new Set([new URL(ORIGIN).host, ...Object.values(FAKE_PORTS).map((p) => `127.0.0.1:${p}`)]);
    await context.route(
      (url) => !allowed.has(url.host),
      (route) => route.abort(),
    );
    page = await context.newPage();
    page.setDefaultTimeout(20_000);
    await signUp(page, { name: "Ada Lovelace", email: uniqueEmail("networks"), password: "analytical-engine-1843" });
    const essential = page.getByRole("button", { name: "Only essential" });
    if (await essential.isVisible().catch(() => false)) await essential.click();
    const token = await page.evaluate(() => localStorage.getItem("token"));
    api = async (method, path, body) => {
      const r = await fetch(`${BASE}/api${path}`, {
        method,
        headers: { authorization: `Bearer ${token}`, "content-type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${await r.text()}`);
      return r.json();
    };
    const list = await api("GET", "/workspaces");
    ws = (Array.isArray(list) ? list : list.items)[0].id;
    const { brand } = await api("POST", `/workspaces/${ws}/brands`, { url: `${fake("site")}/`, max_pages: 1 });
    // The brand takes its name from the site once the crawl is done.
    for (let i = 0; i < 200; i += 1) {
      const b = await api("GET", `/workspaces/${ws}/brands/${brand.id}`);
      if ((b.brand ?? b).name === brandName) break;
      await new Promise((r) => setTimeout(r, 100));
    }
  });
  after(async () => browser?.close());

  it("connects X and LinkedIn through their sign-in pages", async () => {
    for (const [search, label] of [
      ["x", "X"],
      ["linkedin", "LinkedIn"],
    ]) {
      await page.goto("/app#brands");
      await page.getByRole("button", { name: brandName, exact: true }).click();
      await page.getByRole("tab", { name: "Accounts" }).click();
      await page.getByRole("button", { name: "Add social account" }).first().click();
      await page.getByRole("searchbox", { name: "Search networks" }).fill(search);
      await page.getByRole("button", { name: new RegExp(`^${label}`) }).first().click();
      await page.getByRole("button", { name: `Continue with ${label}` }).click();
      await page.waitForURL((u) => u.pathname === "/app" && u.hash === "#social");
      // The app has started again after the sign-in before the next step moves on.
      await page.getByRole("heading", { level: 1, name: "Social Accounts" }).waitFor();
    }
    const accounts = await api("GET", `/workspaces/${ws}/accounts`);
    assert.deepEqual(accounts.map((a) => [a.platform, a.status]).sort(), [
      ["linkedin", "connected"],
      ["x", "connected"],
    ]);
  });

  it("publishes one post with a first comment to both, each with its live link", async () => {
    const caption = `Kiln opens at nine ${Date.now().toString(36)}`;
    const comment = "Shop the new glazes 👇";
    await page.goto("/app#composer");
    const grid = page.getByRole("group", { name: "Platforms" });
    await grid.getByRole("button", { name: "X", pressed: true }).waitFor();
    await grid.getByRole("button", { name: "LinkedIn", pressed: true }).waitFor();
    await page.getByRole("button", { name: "Next: Compose →" }).click();
    await page.getByRole("textbox", { name: "Caption" }).fill(caption);
    await page.getByRole("button", { name: "Next: Publish →" }).click();
    await page.getByRole("radio", { name: /Post now/ }).click();
    await page.getByRole("button", { name: "More options" }).click();
    await page.getByLabel("First comment").fill(comment);
    await page.getByRole("button", { name: "Publish now" }).click();
    await page.getByText("✅ Published to 1/1 brand.").waitFor({ timeout: 60_000 });

    const posts = await api("GET", `/workspaces/${ws}/posts`);
    const post = (Array.isArray(posts) ? posts : posts.items).find((p) => p.concept === caption);
    assert.equal(post?.status, "published");
    const links = Object.fromEntries(post.variants.map((v) => [v.platform, v.external_url]));
    assert.ok(links.x.startsWith(fake("x")), links.x);
    assert.ok(links.linkedin.startsWith(fake("linkedin")), links.linkedin);
    for (const v of post.variants) assert.equal(v.first_comment_status, "posted", `${v.platform}: ${v.first_comment_error}`);
    // The live copies are where the links point.
    for (const url of Object.values(links)) assert.equal((await fetch(url)).status, 200, url);

    const tweets = (await received("x")).filter((r) => r.method === "POST" && r.path === "/2/tweets");
    assert.ok(tweets.some((r) => r.body.text === caption));
    assert.ok(tweets.some((r) => r.body.text === comment && r.body.reply?.in_reply_to_tweet_id));
    const comments = (await received("linkedin")).filter((r) => r.method === "POST" && r.path.endsWith("/comments"));
    assert.ok(comments.some((r) => r.body.message?.text === comment));
  });
});
