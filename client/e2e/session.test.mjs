import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { BASE, RELEASES, mailSnapshot, launch, newPage, pathOf, signUp, uniqueEmail, waitForMail } from "./lib.mjs";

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
    const seen = await mailSnapshot();
    await page.goto("/forgot-password");
    await page.getByLabel("Email").fill(email);
    await page.getByRole("button", { name: "Send reset link" }).click();
    await page.getByRole("heading", { name: "Check your inbox" }).waitFor();
    const mail = await waitForMail(email, { seen });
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
    // The page sends itself to /login while it is still loading, so wait only for the start. The
    // open page may get there first (a call it had in flight is refused), which ends the reload.
    await page.reload({ waitUntil: "commit" }).catch((e) => {
      if (!/ERR_ABORTED|interrupted/.test(e.message)) throw e;
    });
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
  const manifest = join(RELEASES, "latest.json");
  const offer = (extra = {}) =>
    writeFile(
      manifest,
      JSON.stringify({ version: "1.3.0", notes: "Faster start-up.", size: 1_572_864, url: `${BASE}/downloads/Zentrova-Setup.exe`, ...extra }),
    );
  before(async () => {
    browser = await launch();
    page = await newPage(browser);
  });
  after(async () => {
    await rm(manifest, { force: true });
    await browser?.close();
  });

  it("keeps the desktop behaviour across full loads: public pages lead to /app", async () => {
    await page.goto("/login?native=1");
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await page.goto("/pricing");
    await page.waitForURL("**/login");
    await page.goto("/bio/some-brand");
    assert.equal(pathOf(page), "/bio/some-brand");
  });

  it("offers a release, remembers a skipped one, and still offers it from the version line", async () => {
    await offer();
    await page.goto("/login");
    const dialog = page.getByRole("dialog", { name: "Update available" });
    await dialog.getByText("v1.3.0 · 1.5 MB · you have v1.2.2").waitFor();
    await dialog.getByText("Faster start-up.").waitFor();
    await dialog.getByRole("button", { name: "Skip this version" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.reload();
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    assert.equal(await page.getByRole("dialog", { name: "Update available" }).count(), 0);

    await signUp(page, { name: "Linus Desk", email: uniqueEmail("native"), password: "desktop-1.2.2" });
    const nav = page.getByRole("navigation", { name: "Workspace" });
    await nav.getByText("Zentrova v1.2.2").waitFor();
    await nav.getByRole("button", { name: "Check updates" }).click();
    await nav.getByRole("button", { name: "Update to v1.3.0" }).waitFor();
  });

  it("insists on a required release and falls back to downloading the installer", async () => {
    await offer({ required: true });
    await page.reload();
    const dialog = page.getByRole("dialog", { name: "Update required" });
    await dialog.getByText("This update is required to keep using the app.").waitFor();
    assert.equal(await dialog.getByRole("button", { name: "Later" }).count(), 0);
    assert.equal(await dialog.getByRole("button", { name: "Skip this version" }).count(), 0);
    const popup = page.waitForEvent("popup");
    await dialog.getByRole("button", { name: "Update now" }).click();
    assert.equal((await popup).url(), `${BASE}/downloads/Zentrova-Setup.exe`);
    await dialog
      .getByText(
        "Auto-install unavailable (no desktop host) — downloading the installer. If your browser blocks it, choose “Keep”, then run it.",
      )
      .waitFor();
  });
});
