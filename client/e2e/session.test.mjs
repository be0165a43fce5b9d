import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { BASE, latestMailSeq, launch, newPage, pathOf, signUp, uniqueEmail, waitForMail } from "./lib.mjs";

describe("password recovery and session end", () => {
  let browser;
  let page;
  const email = uniqueEmail("reset");
  before(async () => {
    browser = await launch();
    page = await newPage(browser);
    await signUp(page, { name: "Alan Turing", email, password: "enigma-1939" });
    await page.evaluate(() => localStorage.clear());
  });
  after(async () => browser?.close());

  it("keeps a wrong password on /login with the service's sentence", async () => {
    await page.goto("/login");
    await page.getByLabel("Email").fill(email);
    await page.getByLabel("Password", { exact: true }).fill("not-the-password");
    await page.getByRole("button", { name: "Log in" }).click();
    const alert = page.getByRole("alert");
    await alert.waitFor();
    assert.ok((await alert.textContent())?.trim().length);
    assert.equal(new URL(page.url()).pathname, "/login");
  });

  it("resets the password through the e-mailed link and signs in", async () => {
    const before = await latestMailSeq();
    await page.goto("/forgot-password");
    await page.getByLabel("Email").fill(email);
    await page.getByRole("button", { name: "Send reset link" }).click();
    await page.getByRole("heading", { name: "Check your inbox" }).waitFor();
    const mail = await waitForMail(email, { after: before });
    const link = /https?:\/\/[^\s"<>]*\/reset-password\?token=[^\s"<>]+/.exec(mail.text)?.[0];
    assert.ok(link, "the mail carries a reset link");
    const token = new URL(link).searchParams.get("token");
    await page.goto(`/reset-password?token=${encodeURIComponent(token)}`);
    await page.getByLabel("New password").fill("bombe-1940");
    await page.getByLabel("Confirm password").fill("bombe-1941");
    await page.getByRole("button", { name: "Set password & log in" }).click();
    await page.getByText("Passwords don't match.").waitFor();
    await page.getByLabel("Confirm password").fill("bombe-1940");
    await page.getByRole("button", { name: "Set password & log in" }).click();
    await page.getByText("Password set! You're logged in. 🎉").waitFor();
    await page.waitForURL(/\/app(#.*)?$/);

    await page.evaluate(() => localStorage.clear());
    await page.goto("/login");
    await page.getByLabel("Email").fill(email);
    await page.getByLabel("Password", { exact: true }).fill("bombe-1940");
    await page.getByRole("button", { name: "Log in" }).click();
    await page.getByText("Welcome back, Alan! 🎉").waitFor();
    await page.waitForURL(/\/app(#.*)?$/);
  });

  it("ends at /login when the service no longer accepts the session", async () => {
    await page.getByRole("heading", { level: 1 }).waitFor();
    // Signed out elsewhere: the service revokes this very token.
    const token = await page.evaluate(() => localStorage.getItem("token"));
    const r = await fetch(`${BASE}/api/auth/logout`, { method: "POST", headers: { Authorization: `Bearer ${token}` } });
    assert.ok(r.ok);
    // The page sends itself to /login while it is still loading, so wait only for the start.
    await page.reload({ waitUntil: "commit" });
    await page.waitForURL("**/login");
    assert.equal(await page.evaluate(() => localStorage.getItem("token")), null);
  });

  it("shows the broken-link page for a reset address without a token", async () => {
    await page.goto("/reset-password");
    await page.getByRole("heading", { name: "Invalid link" }).waitFor();
  });
});

describe("a tab opened with ?native=1", () => {
  let browser;
  let page;
  before(async () => {
    browser = await launch();
    page = await newPage(browser);
  });
  after(async () => browser?.close());

  it("keeps the desktop behaviour across full loads: public pages lead to /app", async () => {
    await page.goto("/login?native=1");
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await page.goto("/pricing");
    await page.waitForURL("**/login");
    await page.goto("/bio/some-brand");
    assert.equal(pathOf(page), "/bio/some-brand");
  });
});
