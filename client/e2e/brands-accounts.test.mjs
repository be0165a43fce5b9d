// A new workspace adds a brand from a website, connects social accounts to it (credentials
// checked by a stand-in Mastodon server, a sign-in through a stand-in OAuth provider) and
// disconnects one with its data. The stand-ins run on loopback, started by scripts/test-client.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { BASE, configureFake, fake, FAKES, launch, notice, signUp, uniqueEmail } from "./lib.mjs";

// The service sends OAuth returns to its own origin, which names the host "localhost"; the
// journey browses there so that its session survives the round trip.
const ORIGIN = (() => {
  const u = new URL(BASE);
  if (u.hostname === "127.0.0.1") u.hostname = "localhost";
  return u.origin;
})();

/** A browser profile that reaches the service and the loopback stand-ins, nothing else. */
async function newJourneyPage(browser) {
  const context = await browser.newContext({ baseURL: ORIGIN });
  const allowed = new Set([new URL(ORIGIN).host, ...Object.values(FAKES).map((p) => `127.0.0.1:${p}`)]);
  await context.route(
    (url) => !allowed.has(url.host),
    (route) => route.abort(),
  );
  const page = await context.newPage();
  page.setDefaultTimeout(20_000);
  return page;
}

describe("brands and social accounts", () => {
  let browser;
  let page;
  const brandName = "Lumen Pottery";

  before(async () => {
    // The fixture site's slow page holds the crawl open for a few seconds, so that it can be watched
    // on a busy machine; pages before it arrive at once.
    await configureFake("site", { slow_ms: 6000 });
    browser = await launch();
    page = await newJourneyPage(browser);
    await signUp(page, { name: "Frida Kahlo", email: uniqueEmail("brands"), password: "casa-azul-1907" });
    // The cookie notice sits over the lower part of the page; answer it once.
    const essential = page.getByRole("button", { name: "Only essential" });
    if (await essential.isVisible().catch(() => false)) await essential.click();
  });
  after(async () => browser?.close());

  it("adds a brand from the fixture website and watches the crawl finish", async () => {
    await page.goto("/app#brands");
    await page.getByRole("heading", { level: 1, name: "Brands" }).waitFor();
    await page.getByText("No brands yet").waitFor();
    await page.getByRole("button", { name: "Add brand" }).click();
    const dialog = page.getByRole("dialog", { name: "Add a brand" });
    await dialog.getByLabel("Website URL").fill(`${fake("site")}/`);
    await dialog.getByRole("radio", { name: "8", exact: true }).check();
    await dialog.getByRole("button", { name: "Add & analyze" }).click();

    // The brand page opens on the live crawl, then lands on its tabs when the service is done.
    const progress = page.getByRole("region", { name: "Crawl progress" });
    await progress.waitFor();
    await progress.getByText("HOME", { exact: true }).waitFor();
    assert.equal(await page.getByRole("tablist", { name: "Brand sections" }).count(), 0);
    await page.getByRole("tablist", { name: "Brand sections" }).waitFor({ timeout: 90_000 });
    await page.getByRole("heading", { level: 2, name: brandName }).waitFor();
    const pages = Number(await page.getByText("Pages crawled", { exact: true }).locator("..").locator("span").first().textContent());
    assert.ok(pages >= 2 && pages <= 8, `crawled ${pages} pages within the budget of 8`);

    await page.getByRole("tab", { name: "Scraped data" }).click();
    const table = page.getByRole("table", { name: "Pages crawled" });
    await table.waitFor();
    assert.ok((await table.getByRole("row").count()) > 2);
    await page.getByText("hello@lumenpottery.example").first().waitFor();
    // robots.txt keeps the crawler out of /private/.
    assert.equal(await table.getByText("/private/").count(), 0);

    await page.getByRole("tab", { name: "Overview" }).click();
    await page.getByRole("heading", { name: "Brand profile" }).waitFor();
  });

  it("connects a Mastodon account against the stand-in server, refusing a wrong token first", async () => {
    await page.getByRole("tab", { name: "Accounts" }).click();
    await page.getByText(`Connect the social profiles for ${brandName}.`, { exact: false }).waitFor();
    await page.getByText("No accounts connected yet").waitFor();
    await page.getByRole("button", { name: "Add social account" }).first().click();
    await page.getByRole("searchbox", { name: "Search networks" }).fill("mast");
    await page.getByRole("button", { name: /^Mastodon/ }).click();

    const instance = page.getByLabel("Your instance");
    await instance.click();
    await instance.fill(fake("mastodon"));
    const token = page.getByLabel("Access token");
    await token.fill("wrong-token");
    await page.getByRole("button", { name: "Connect Mastodon" }).click();
    await notice(page, /Mastodon|token|instance/i).first().waitFor();
    await page.getByRole("button", { name: "Connect Mastodon" }).waitFor();
    assert.equal(await page.getByRole("heading", { name: "Connect Mastodon" }).count(), 1);

    await token.fill("good-token");
    await page.getByRole("button", { name: "Connect Mastodon" }).click();
    await notice(page, "Mastodon connected! 🎉").waitFor();
    const list = page.getByRole("list", { name: "Connected accounts" });
    await list.getByRole("listitem").filter({ hasText: "connected" }).first().waitFor();
    assert.equal(await list.getByRole("listitem").count(), 1);
    // The brand's counter follows the list.
    await page.getByText("Connected account", { exact: true }).waitFor();
  });

  it("completes a redirect sign-in through the stand-in provider and shows the return notice", async () => {
    await page.getByRole("button", { name: "Add social account" }).first().click();
    await page.getByRole("button", { name: /^YouTube/ }).click();
    await page.getByRole("button", { name: "Continue with YouTube" }).click();
    await notice(page, "YouTube connected! 🎉").waitFor();
    await page.waitForURL((u) => u.pathname === "/app" && u.search === "" && u.hash === "#social");

    // One step on, Settings → Accounts lists the workspace's accounts, the new one with its brand.
    await page.getByRole("button", { name: "Manage connected accounts" }).click();
    await page.getByRole("heading", { level: 1, name: "Settings" }).waitFor();
    const everyAccount = page.getByRole("tabpanel", { name: "Accounts" }).getByRole("list", { name: "Connected accounts" });
    const youtube = everyAccount.getByRole("listitem").filter({ has: page.locator('[data-network="youtube"]') });
    await youtube.waitFor();
    assert.equal(await youtube.locator("select option:checked").textContent(), brandName);

    // The new account belongs to the brand the flow started from.
    await page.getByRole("navigation", { name: "Workspace" }).getByRole("button", { name: "Brands" }).click();
    await page.getByRole("button", { name: brandName, exact: true }).click();
    await page.getByRole("tab", { name: "Accounts" }).click();
    const list = page.getByRole("list", { name: "Connected accounts" });
    await list.getByRole("listitem").nth(1).waitFor();
    assert.equal(await list.getByRole("listitem").count(), 2);
  });

  it("reports a refused redirect sign-in with the provider's reason", async () => {
    await configureFake("oauth", { deny: true });
    try {
      await page.getByRole("button", { name: "Add social account" }).first().click();
      await page.getByRole("button", { name: /^YouTube/ }).click();
      await page.getByRole("button", { name: "Continue with YouTube" }).click();
      await notice(page, /^YouTube/).filter({ hasNotText: "connected!" }).first().waitFor();
      await page.waitForURL((u) => u.pathname === "/app" && u.search === "");
    } finally {
      await configureFake("oauth", { deny: false });
    }
  });

  it("disconnects the Mastodon account and clears its data", async () => {
    await page.getByRole("navigation", { name: "Workspace" }).getByRole("button", { name: "Brands" }).click();
    await page.getByRole("button", { name: brandName, exact: true }).click();
    await page.getByRole("tab", { name: "Accounts" }).click();
    const list = page.getByRole("list", { name: "Connected accounts" });
    const row = list.getByRole("listitem").filter({ has: page.locator('[data-network="mastodon"]') }).first();
    await row.getByRole("button", { name: "Disconnect" }).click();

    const dialog = page.getByRole("dialog", { name: "Disconnect Mastodon" });
    await dialog.getByLabel(/Clear all its data/).check();
    await dialog.getByText("This account hasn't produced any content yet — nothing to clear.").waitFor();
    await dialog.getByRole("button", { name: "Disconnect and clear" }).click();
    await notice(page, "Account and its data removed.").waitFor();
    await dialog.waitFor({ state: "detached" });
    await page.waitForFunction(() => !document.querySelector('[aria-label="Connected accounts"] [data-network="mastodon"]'));
    assert.equal(await list.getByRole("listitem").count(), 1);
  });

  it("lists the brand with its network on the brand cards", async () => {
    await page.getByRole("button", { name: "All brands" }).click();
    const card = page.getByRole("list", { name: "Brands" }).getByRole("listitem").filter({ hasText: brandName });
    await card.waitFor();
    await card.getByRole("img", { name: /^YouTube/ }).waitFor();
  });
});
