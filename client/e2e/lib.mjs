// Shared pieces of the end-to-end journeys: Debian's Chromium driven headless, the
// service under test, and its mail outbox.
import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const BASE = process.env.ZTV_E2E_BASE ?? "http://127.0.0.1:18200";
const DATA = process.env.ZTV_E2E_DATA ?? "";

export async function launch() {
  return chromium.launch({
    executablePath: process.env.ZTV_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
}

/** A fresh browser profile that can reach only the service under test. */
export async function newPage(browser) {
  const context = await browser.newContext({ baseURL: BASE });
  const own = new URL(BASE).host;
  await context.route(
    (url) => url.host !== own,
    (route) => route.abort(),
  );
  const page = await context.newPage();
  page.setDefaultTimeout(15_000);
  return page;
}

/** Outbox files are named <time>Z-<sequence>-<id>.eml; the sequence orders them. */
function seqOf(name) {
  return Number(/Z-(\d+)-/.exec(name)?.[1] ?? 0);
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

/** The newest message in the outbox addressed to `email`, decoded; waits for it to arrive. */
export async function waitForMail(email, { after = 0, timeout = 10_000 } = {}) {
  const dir = join(DATA, "mail");
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    let names = [];
    try {
      names = (await readdir(dir)).filter((n) => n.endsWith(".eml") && !n.startsWith(".")).sort((a, b) => seqOf(a) - seqOf(b));
    } catch {
      names = [];
    }
    for (const name of names.reverse()) {
      const raw = await readFile(join(dir, name), "utf8");
      const header = raw.split(/\r?\n\r?\n/)[0];
      if (!new RegExp(`^To:.*${email.replace(/[.+]/g, "\\$&")}`, "im").test(header)) continue;
      const seq = seqOf(name);
      if (seq <= after) continue;
      return { seq, text: decodeQuotedPrintable(raw) };
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no mail for ${email}`);
}

export async function latestMailSeq() {
  try {
    const names = (await readdir(join(DATA, "mail"))).filter((n) => n.endsWith(".eml") && !n.startsWith("."));
    return Math.max(0, ...names.map(seqOf));
  } catch {
    return 0;
  }
}

/** Signs up through the pages, reading the code from the outbox; ends in the workspace. */
export async function signUp(page, { name, email, password }) {
  const before = await latestMailSeq();
  await page.goto("/signup");
  await page.getByLabel("Full name").fill(name);
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password", { exact: true }).fill(password);
  await page.getByRole("button", { name: "Continue" }).click();
  await page.getByRole("heading", { name: "Check your email" }).waitFor();
  const mail = await waitForMail(email, { after: before });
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
