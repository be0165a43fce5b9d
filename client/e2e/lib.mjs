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

/** Signs up through the pages, reading the code from the outbox; ends in the workspace. */
export async function signUp(page, { name, email, password }) {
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
}

export function pathOf(page) {
  const u = new URL(page.url());
  return u.pathname + u.search + u.hash;
}

/** The service's API as the signed-in user, for a journey's set-up and checks. */
export function apiClient(token) {
  return async (method, path, body) => {
    const r = await fetch(`${BASE}/api${path}`, {
      method,
      headers: { authorization: `Bearer ${token}`, "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await r.text();
    const data = text ? JSON.parse(text) : null;
    if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${text}`);
    return data;
  };
}

/** Lists come as an array or as an object with `items`. */
export const listOf = (data) => (Array.isArray(data) ? data : (data?.items ?? []));
