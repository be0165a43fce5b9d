// Shared pieces of the end-to-end journeys: Debian's Chromium driven headless, the
// service under test, and its mail outbox.
import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const BASE = process.env.ZTV_E2E_BASE ?? "http://127.0.0.1:18200";
const DATA = process.env.ZTV_E2E_DATA ?? "";
/** The service's release folder, where journeys put a release manifest. */
export const RELEASES = process.env.ZTV_E2E_RELEASES ?? "";

export async function launch() {
  return chromium.launch({
    executablePath: process.env.ZTV_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      // Only this machine resolves: no request of a journey leaves it (web fonts, analytics, …).
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost",
    ],
  });
}

/** A fresh browser profile on the service under test. */
export async function newPage(browser) {
  const context = await browser.newContext({ baseURL: BASE });
  const page = await context.newPage();
  page.setDefaultTimeout(30_000);
  return page;
}

let counter = 0;
export function uniqueEmail(tag) {
  counter += 1;
  return `${tag}-${Date.now()}-${process.pid}-${counter}@example.test`;
}

function decodeQuotedPrintable(text) {
  return text
    .replace(/=\r?\n/g, "")
    .replace(/=([0-9A-F]{2})/gi, (_, h) => String.fromCharCode(parseInt(h, 16)));
}

async function outbox() {
  try {
    return (await readdir(join(DATA, "mail"))).filter((n) => n.endsWith(".eml") && !n.startsWith("."));
  } catch {
    return [];
  }
}

/** The messages already in the outbox, so a wait can tell the next one apart. */
export async function mailSnapshot() {
  return new Set(await outbox());
}

/** The next message to `email` that was not in `seen`, decoded; waits for it to arrive. */
export async function waitForMail(email, { seen = new Set(), timeout = 10_000 } = {}) {
  const to = new RegExp(`^To:.*${email.replace(/[.+]/g, "\\$&")}`, "im");
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    for (const name of await outbox()) {
      if (seen.has(name)) continue;
      const raw = await readFile(join(DATA, "mail", name), "utf8");
      if (to.test(raw.split(/\r?\n\r?\n/)[0])) return { text: decodeQuotedPrintable(raw) };
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no mail for ${email}`);
}

/**
 * Signs up through the pages, reading the code from the outbox; ends in the workspace. A new
 * workspace opens with the setup wizard and then the guided tour: unless `firstRun` is true the
 * journey skips the wizard and has the tour marked seen, as a returning user would.
 */
export async function signUp(page, { name, email, password, firstRun = false }) {
  if (!firstRun) await page.context().addInitScript(() => localStorage.setItem("sn_tour_v2", "done"));
  const seen = await mailSnapshot();
  await page.goto("/signup");
  await page.getByLabel("Full name").fill(name);
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByRole("heading", { name: "Check your email" }).waitFor();
  const mail = await waitForMail(email, { seen });
  const code = /\b(\d{6})\b/.exec(mail.text.split(/\r?\n\r?\n/).slice(1).join("\n"))?.[1];
  if (!code) throw new Error("no code in the sign-up mail");
  await page.getByLabel("Verification code").fill(code);
  await page.getByRole("button", { name: "Verify & create account" }).click();
  await page.waitForURL(/\/app(#.*)?$/);
  if (!firstRun) await skipSetup(page);
}

/** Presses "Skip setup" on the wizard of a brand-new workspace. */
export async function skipSetup(page) {
  const wizard = page.getByRole("dialog", { name: "Set up your workspace" });
  await wizard.waitFor();
  await wizard.getByRole("button", { name: "Skip setup" }).click();
  await wizard.waitFor({ state: "detached" });
}

export function pathOf(page) {
  const u = new URL(page.url());
  return u.pathname + u.search + u.hash;
}

/** Ports of the loopback stand-ins (scripts/test-client starts them). */
export const FAKES = JSON.parse(process.env.ZTV_E2E_FAKES || "{}");

/** A stand-in's address. */
export function fake(name) {
  if (!FAKES[name]) throw new Error(`the ${name} stand-in is not running (ZTV_E2E_FAKES)`);
  return `http://127.0.0.1:${FAKES[name]}`;
}

/** What a stand-in has received. */
export async function fakeRequests(name) {
  return (await fetch(`${fake(name)}/__fake/requests`)).json();
}

/** Changes a stand-in's behaviour (its settings are merged). */
export async function configureFake(name, settings) {
  const r = await fetch(`${fake(name)}/__fake/config`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(settings),
  });
  if (!r.ok) throw new Error(`could not configure the ${name} stand-in`);
}

export const listOf = (data) => (Array.isArray(data) ? data : (data?.items ?? []));

/**
 * The service's API with a user's token: `api(method, path, body)` answers the parsed body and
 * throws on a failure; `api.raw(...)` answers the status and body without throwing.
 */
export function serviceApi(token) {
  const raw = async (method, path, body) => {
    const r = await fetch(`${BASE}/api${path}`, {
      method,
      headers: { authorization: `Bearer ${token}`, "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await r.text();
    let data = null;
    try {
      data = text ? JSON.parse(text) : null;
    } catch {
      data = text;
    }
    return { status: r.status, data };
  };
  const api = async (method, path, body) => {
    const r = await raw(method, path, body);
    if (r.status >= 400) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(r.data)}`);
    return r.data;
  };
  api.raw = raw;
  return api;
}

/** Polls `check` until it answers something truthy. */
export async function until(what, check, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`gave up waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

/** "YYYY-MM-DDTHH:MM" of an instant in a zone. */
export function wallClock(ms, zone) {
  const parts = Object.fromEntries(
    new Intl.DateTimeFormat("en-US", {
      timeZone: zone,
      hourCycle: "h23",
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
      hour: "2-digit",
      minute: "2-digit",
    })
      .formatToParts(new Date(ms))
      .map((p) => [p.type, p.value]),
  );
  return `${parts.year}-${parts.month}-${parts.day}T${parts.hour === "24" ? "00" : parts.hour}:${parts.minute}`;
}

/** A notice on screen with this text. */
export const notice = (page, text) => page.getByRole("status").or(page.getByRole("alert")).filter({ hasText: text });

/**
 * Signs a new user up in a fresh profile and answers the cookie notice; returns the page, the
 * API with the user's token and the workspace id.
 */
export async function signedInWorkspace(browser, { name, tag, password = "a-long-journey-password-1", context = {} }) {
  const ctx = await browser.newContext({ baseURL: BASE, ...context });
  const page = await ctx.newPage();
  page.setDefaultTimeout(30_000);
  await signUp(page, { name, email: uniqueEmail(tag), password });
  const essential = page.getByRole("button", { name: "Only essential" });
  if (await essential.isVisible().catch(() => false)) await essential.click();
  const api = serviceApi(await page.evaluate(() => localStorage.getItem("token")));
  const ws = listOf(await api("GET", "/workspaces"))[0].id;
  return { page, api, ws };
}

/** Adds the stand-in shop website as a brand and connects the stand-in Mastodon to it; the brand's id. */
export async function brandWithMastodon(api, ws) {
  const { brand } = await api("POST", `/workspaces/${ws}/brands`, { url: `${fake("site")}/`, max_pages: 1 });
  await api("POST", `/workspaces/${ws}/accounts`, { platform: "mastodon", brand_id: brand.id, instance: fake("mastodon"), access_token: "good-token" });
  return brand.id;
}

/** The stand-ins' ports by name; `fakeUrl` is `fake` under the name the network journeys use. */
export const FAKE_PORTS = FAKES;
export const fakeUrl = fake;

/** The service's origin as its sign-in returns name it: the host "localhost". */
export const SIGN_IN_ORIGIN = (() => {
  const u = new URL(BASE);
  if (u.hostname === "127.0.0.1") u.hostname = "localhost";
  return u.origin;
})();
