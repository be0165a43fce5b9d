// Time from navigation to the workspace shell's first paint (one workspace, cold cache),
// next to a blank page's load from the same service in the same run. Two figures for the shell:
// its frame on screen (the template draws it before any code runs) and the live shell, drawn by
// the page's code.
import { createRequire } from "node:module";
import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";

const require = createRequire(new URL("../../client/package.json", import.meta.url));
const { chromium } = require("playwright-core");
const BASE = process.env.ZTV_E2E_BASE;
const DATA = process.env.ZTV_E2E_DATA;
const RUNS = Number(process.env.ZTV_BENCH_RUNS ?? 7);

async function post(path, body) {
  const r = await fetch(`${BASE}/api${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
  if (!r.ok) throw new Error(`${path}: ${r.status} ${await r.text()}`);
  return r.json().catch(() => ({}));
}

async function code(email) {
  for (let i = 0; i < 100; i++) {
    const names = await readdir(join(DATA, "mail")).catch(() => []);
    for (const n of names.filter((x) => x.endsWith(".eml"))) {
      const t = (await readFile(join(DATA, "mail", n), "utf8")).replace(/=\r?\n/g, "");
      if (t.includes(email)) return /\b(\d{6})\b/.exec(t.split(/\r?\n\r?\n/).slice(1).join("\n"))[1];
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("no code");
}

const email = `bench-${Date.now()}@example.test`;
await post("/auth/signup/start", { name: "Bench User", email, password: "bench-password", ref: "" });
const auth = await post("/auth/signup/verify", { email, code: await code(email) });

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  args: [
    "--no-sandbox",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    // Nothing but the service under test resolves; no request leaves the machine.
    "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
  ],
});

async function measure(path, withSession) {
  const ctx = await browser.newContext();
  if (withSession) {
    await ctx.addInitScript(([token, user]) => {
      localStorage.setItem("token", token);
      localStorage.setItem("user", user);
    }, [auth.access_token, JSON.stringify(auth.user)]);
  }
  // Records when the shell's frame (the template's static frame, or the live shell) and when the
  // live shell (its navigation, drawn by the page's code) are first in the document, then waits
  // one frame for each: the time they are on screen.
  await ctx.addInitScript(() => {
    const painted = (name) => {
      window[name] = -1;
      requestAnimationFrame(() => requestAnimationFrame(() => (window[name] = performance.now())));
    };
    const seen = () => {
      const live = document.querySelector('nav[aria-label="Workspace"]');
      if (!window.__framePaint && (live || document.querySelector("[data-shell-frame]"))) painted("__framePaint");
      if (!window.__livePaint && live) painted("__livePaint");
    };
    new MutationObserver(seen).observe(document, { childList: true, subtree: true });
  });
  const page = await ctx.newPage();
  await page.goto(BASE + path, { waitUntil: "load" });
  let ms;
  if (withSession) {
    await page.waitForFunction(() => window.__framePaint > 0 && window.__livePaint > 0, null, { timeout: 20_000 });
    ms = await page.evaluate(() => ({ frame: window.__framePaint, live: window.__livePaint }));
  } else {
    ms = await page.evaluate(() => performance.getEntriesByType("navigation")[0].loadEventEnd);
  }
  await ctx.close();
  return ms;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const blank = [];
const frame = [];
const live = [];
await measure("/blank.html", false);
await measure("/app", true);
// Interleaved, so that a busy moment of the machine weighs on both sides alike.
for (let i = 0; i < RUNS; i++) {
  blank.push(await measure("/blank.html", false));
  const s = await measure("/app", true);
  frame.push(s.frame);
  live.push(s.live);
}
await browser.close();
const b = median(blank);
const f = median(frame);
const l = median(live);
console.log(`blank page load:                      median ${b.toFixed(1)} ms over ${RUNS} runs`);
console.log(`workspace shell first paint (frame):  median ${f.toFixed(1)} ms — ${(f / b).toFixed(2)}× (target ≤ 3×) ${f / b <= 3 ? "OK" : "OVER"}`);
console.log(`live workspace shell painted:         median ${l.toFixed(1)} ms — ${(l / b).toFixed(2)}×`);
