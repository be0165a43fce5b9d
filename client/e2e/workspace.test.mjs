import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launch, newPage, pathOf, signUp, uniqueEmail } from "./lib.mjs";

describe("a new user signs up and walks the workspace", () => {
  let browser;
  let page;
  before(async () => {
    browser = await launch();
    page = await newPage(browser);
  });
  after(async () => browser?.close());

  it("signs up with the e-mailed code and lands in the workspace", async () => {
    await signUp(page, { name: "Grace Hopper", email: uniqueEmail("walk"), password: "cobol-1959" });
    await page.getByText("Email verified — welcome to Zentrova! 🎉").waitFor();
    await page.getByRole("heading", { level: 1, name: "Dashboard" }).waitFor();
    await page.getByRole("button", { name: /Grace/ }).waitFor();
    assert.equal(pathOf(page), "/app#dashboard");
  });

  it("moves between sections by sidebar, palette and ?go=", async () => {
    const nav = page.getByRole("navigation", { name: "Workspace" });
    await nav.getByRole("button", { name: "Scheduled" }).click();
    await page.getByRole("heading", { level: 1, name: "Scheduled" }).waitFor();
    assert.equal(pathOf(page), "/app#scheduled");

    await page.keyboard.press("Control+k");
    const palette = page.getByRole("dialog", { name: "Command palette" });
    await palette.getByRole("combobox").fill("inbox");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { level: 1, name: "Social Inbox" }).waitFor();
    assert.equal(pathOf(page), "/app#inbox");

    await page.goto("/app?go=calendar");
    await page.getByRole("heading", { level: 1, name: "Content Calendar" }).waitFor();
    await page.waitForURL((u) => u.pathname + u.search + u.hash === "/app#calendar");
  });

  it("returns to the same section after a reload", async () => {
    await page.reload();
    await page.getByRole("heading", { level: 1, name: "Content Calendar" }).waitFor();
    assert.equal(pathOf(page), "/app#calendar");
  });

  it("signs out, and /app without a session ends at /login with no way Back", async () => {
    await page.getByRole("button", { name: /Grace/ }).click();
    await page.getByRole("menuitem", { name: "Log out" }).click();
    await page.waitForURL("**/login");
    assert.equal(await page.evaluate(() => localStorage.getItem("token")), null);

    await page.goto("/pricing");
    await page.goto("/app#calendar");
    await page.waitForURL("**/login");
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await page.goBack();
    await page.waitForURL("**/pricing");
    assert.equal(new URL(page.url()).pathname, "/pricing");
  });
});
