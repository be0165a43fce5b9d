// Short links and the link-in-bio page, against the real service and the loopback shop website
// (started by scripts/test-client): a link shortened with and without an alias is opened in a new
// tab and its count rises; a bio page with three links is saved, opened signed out at
// /bio/{slug}, and its view and click reach the service's collector.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { BASE, launch, newPage, signUp, uniqueEmail, until } from "./lib.mjs";

const FAKES = JSON.parse(process.env.ZTV_E2E_FAKES || "{}");
const site = () => {
  if (!FAKES.site) throw new Error("the site stand-in is not running (ZTV_E2E_FAKES)");
  return `http://127.0.0.1:${FAKES.site}`;
};

/** Rows of the service's store (its SQLite file in the data folder the suite gave it). */
function storeRows(sql, ...params) {
  const data = process.env.ZTV_E2E_DATA;
  if (!data) throw new Error("ZTV_E2E_DATA is not set");
  const quoted = params.map((p) => `'${String(p).replaceAll("'", "''")}'`);
  let i = 0;
  const text = sql.replace(/\?/g, () => quoted[i++]);
  const out = execFileSync("sqlite3", ["-json", join(data, "zentrova.db"), text], { encoding: "utf8" });
  return out.trim() ? JSON.parse(out) : [];
}

describe("short links and link-in-bio", () => {
  let browser;
  let page;
  let token;
  let ws;
  const api = async (path) => {
    const r = await fetch(`${BASE}/api${path}`, { headers: { authorization: `Bearer ${token}` } });
    return r.json();
  };

  before(async () => {
    browser = await launch();
    page = await newPage(browser);
    await signUp(page, { name: "Ada Lovelace", email: uniqueEmail("links"), password: "analytical-engine-1843" });
    const essential = page.getByRole("button", { name: "Only essential" });
    if (await essential.isVisible().catch(() => false)) await essential.click();
    // The shell writes its first section into the address once it has started; a section asked
    // for before that would be overwritten.
    await page.waitForURL(/\/app#dashboard$/);
    token = await page.evaluate(() => localStorage.getItem("token"));
    ws = (await api("/workspaces"))[0].id;
  });

  after(async () => {
    await browser?.close();
  });

  it("shortens links with and without an alias, opens one and counts the click", async () => {
    await page.goto("/app#shortlinks");
    await page.getByRole("heading", { name: "Shorten a link" }).waitFor();
    await page.getByText("No short links yet").waitFor();

    await page.getByLabel("Long URL").fill(`${site()}/blog/1`);
    await page.getByRole("button", { name: "Shorten", exact: true }).click();
    await page.getByText("Short link created.").first().waitFor();
    const alias = `ada-${Date.now().toString(36)}`;
    await page.getByLabel("Long URL").fill(`${site()}/blog/2`);
    await page.getByLabel("Optional custom alias").fill(alias);
    await page.getByRole("button", { name: "Shorten", exact: true }).click();
    const row = page.locator(`[data-code="${alias}"]`);
    await row.waitFor();
    assert.equal(await page.locator("[data-code]").count(), 2);
    assert.match(await page.locator("[data-code]").nth(1).getAttribute("data-code"), /^[0-9A-Za-z]{7}$/);

    const [tab] = await Promise.all([page.context().waitForEvent("page"), row.getByRole("button", { name: "Open short link" }).click()]);
    await tab.waitForLoadState();
    assert.ok(tab.url().includes("/blog/2"), `the new tab followed the link: ${tab.url()}`);
    await tab.close();

    await until("the click to be counted", async () => (await api(`/workspaces/${ws}/shortlinks`)).some((l) => l.code === alias && l.clicks === 1));
    await page.reload();
    await row.getByLabel("1 click").waitFor();
    await page.getByText("1 total clicks").waitFor();
  });

  it("publishes a bio page that a signed-out visitor opens, and counts its view and click", async () => {
    const slug = `ada-${Date.now().toString(36)}`;
    await page.goto("/app#bio");
    await page.getByRole("heading", { name: "Link-in-bio" }).waitFor();
    await page.getByLabel("Handle", { exact: true }).fill(slug);
    await page.getByLabel("Title", { exact: true }).fill("Ada's notes");
    await page.getByRole("button", { name: "Add your first link" }).click();
    await page.getByRole("button", { name: "Add", exact: true }).click();
    await page.getByRole("button", { name: "Add", exact: true }).click();
    await page.getByLabel("Label of link 1").fill("Notes");
    await page.getByLabel("URL of link 1").fill(`${site()}/blog/3`);
    await page.getByLabel("URL of link 2").fill(`${site()}/blog/4`);
    await page.getByLabel("Label of link 3").fill("Kiln log");
    await page.getByLabel("URL of link 3").fill(`${site()}/blog/5`);
    await page.getByText("Links (2)").waitFor();
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByRole("button", { name: "Saved" }).waitFor();

    const visitor = await newPage(browser);
    await visitor.goto(`/bio/${slug}`);
    await visitor.getByRole("heading", { name: "Ada's notes" }).waitFor();
    const main = visitor.getByRole("main");
    assert.equal(await main.getByRole("link").count(), 3, "two titled links and the footer");
    for (const name of ["Notes", "Kiln log", "Made with Zentrova"]) {
      assert.equal(await main.getByRole("link", { name, exact: true }).count(), 1, name);
    }
    assert.equal(await visitor.evaluate(() => localStorage.getItem("token")), null, "the visitor is signed out");

    const key = (await (await fetch(`${BASE}/api/public/bio/${slug}`)).json()).analytics_key;
    assert.match(key, /^ztv_[0-9a-f]{24}$/);
    await until("the view to be stored", () => storeRows("SELECT path FROM pixel_hits WHERE site_key = ? AND source = 'linkinbio'", key).length === 1);

    const [tab] = await Promise.all([visitor.context().waitForEvent("page"), visitor.getByRole("link", { name: "Kiln log" }).click()]);
    await tab.waitForLoadState();
    assert.ok(tab.url().startsWith(`${site()}/blog/5`));
    const click = await until("the click to be stored", () =>
      storeRows("SELECT path FROM pixel_hits WHERE site_key = ? AND source = 'linkinbio-click'", key)[0],
    );
    assert.equal(click.path, `/bio/${slug} → Kiln log`);
    await visitor.context().close();
  });
});
