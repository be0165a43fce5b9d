import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { brandWithMastodon, launch, pathOf, signedInWorkspace } from "./lib.mjs";

describe("help: the panel and the How to Use page", () => {
  let browser;
  let page;
  let api;
  let ws;
  const panel = () => page.getByRole("dialog", { name: "Help Centre" });
  const stored = (key) => page.evaluate((k) => localStorage.getItem(k), key);

  before(async () => {
    browser = await launch();
    ({ page, api, ws } = await signedInWorkspace(browser, { name: "Ada Lovelace", tag: "help" }));
  });
  after(async () => browser?.close());

  it("opens with ?, finds the roles guide and its answer, and takes a vote", async () => {
    await page.getByRole("heading", { level: 1, name: "Dashboard" }).waitFor();
    await page.keyboard.press("?");
    const search = panel().getByRole("searchbox", { name: "Search for help" });
    await search.waitFor();
    assert.equal(await search.evaluate((el) => el === document.activeElement), true);
    assert.equal(await stored("help_widget_seen"), "1");
    await panel().getByText("Popular guides").waitFor();

    // Typing goes into the focused field: "?" there is a character, not a toggle.
    await page.keyboard.type("role?");
    await panel().getByText("No results for “role?”. Try another word, or use the Contact tab.").waitFor();
    await page.keyboard.press("Backspace");
    await panel().getByText("What can each team role do?").waitFor();
    await panel().getByRole("button", { name: /Team Members & Roles/ }).click();

    await panel().getByRole("heading", { level: 2, name: "Team Members & Roles" }).waitFor();
    await panel().getByText("How-to guide").waitFor();
    await panel().getByRole("button", { name: "Yes" }).click();
    await panel().getByText("Thanks for the feedback! 🎉").waitFor();
    assert.deepEqual(JSON.parse(await stored("help_votes_v1")), { team: "up" });
    assert.deepEqual(JSON.parse(await stored("help_recent_v1")), ["team"]);

    // Escape leaves the article first (the search stays), then closes the panel.
    await page.keyboard.press("Escape");
    await panel().getByText("What can each team role do?").waitFor();
    await panel().getByRole("button", { name: "Clear" }).click();
    await panel().getByText("Recently viewed").waitFor();
    await panel().getByText("All guides").waitFor();
    await page.keyboard.press("Escape");
    await panel().waitFor({ state: "detached" });
  });

  it("opens an article's section, and reopens afresh from the header button", async () => {
    await page.getByRole("button", { name: "Help", exact: true }).click();
    await panel().getByRole("searchbox").fill("invite");
    await panel().getByRole("button", { name: /Team Members & Roles/ }).click();
    await panel().getByText("Thanks for the feedback! 🎉").waitFor();
    await panel().getByRole("button", { name: "Open Team Members & Roles" }).click();
    await panel().waitFor({ state: "detached" });
    await page.getByRole("heading", { level: 1, name: "Team Members" }).waitFor();

    await page.getByRole("button", { name: "Help", exact: true }).click();
    assert.equal(await panel().getByRole("searchbox").inputValue(), "");
    await panel().getByRole("tab", { name: "Contact" }).click();
    const mail = panel().getByRole("link", { name: /Email support/ });
    assert.match(await mail.getAttribute("href"), /^mailto:[^?]+@[^?]+\?subject=Zentrova%20%E2%80%94%20support$/);
    // A press outside closes it; the header button toggles it.
    await page.getByRole("heading", { level: 1 }).click();
    await panel().waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Help", exact: true }).click();
    await panel().waitFor();
    await page.getByRole("button", { name: "Help", exact: true }).click();
    await panel().waitFor({ state: "detached" });
  });

  it("counts setup progress (brand, account, draft) on the guide and sends accounts to Settings → Accounts", async () => {
    const brandId = await brandWithMastodon(api, ws);
    await api("POST", `/workspaces/${ws}/posts`, {
      concept: "Our first post",
      brand_id: brandId,
      status: "draft",
      variants: [{ platform: "mastodon", caption: "Our first post" }],
    });
    await page.keyboard.press("?");
    await panel().getByRole("button", { name: "Open the full guide" }).click();
    await page.getByRole("heading", { level: 1, name: "How to Use" }).waitFor();
    await page.getByLabel("3 of 5 done").waitFor();
    assert.equal(await page.getByRole("progressbar", { name: "Setup progress" }).getAttribute("aria-valuenow"), "60");

    const guideSearch = page.getByRole("searchbox", { name: "Search the guide" });
    await guideSearch.fill("autopilot?");
    await page.getByText("No topics match “autopilot?”").waitFor();
    assert.equal(await panel().count(), 0);
    await page.getByRole("button", { name: "Clear search" }).click();

    await page.getByRole("button", { name: /Connect a social account/ }).click();
    await page.getByRole("heading", { level: 1, name: "Settings" }).waitFor();
    await page.getByRole("tab", { name: "Accounts", selected: true }).waitFor();
    assert.equal(pathOf(page), "/app#settings");
  });
});
