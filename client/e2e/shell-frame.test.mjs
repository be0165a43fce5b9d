// The page template draws the workspace's frame for a signed-in visit to /app before any code has
// run. It must sit exactly where the live shell will be drawn (no jump when the code takes over),
// in either colour scheme, vanish on the first render, and never appear for anyone else.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { BASE, launch, mailSnapshot, uniqueEmail, waitForMail } from "./lib.mjs";

async function post(path, body) {
  const r = await fetch(`${BASE}/api${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  assert.ok(r.ok, `${path} answered ${r.status}`);
  return r.json();
}

/** Where the frame (or the live shell) puts its pieces, and in which colours. */
function layout(live) {
  const nav = live
    ? document.querySelector('nav[aria-label="Workspace"]')
    : document.querySelector("[data-shell-frame]").firstElementChild.firstElementChild;
  const shell = live ? nav.parentElement.parentElement : document.querySelector("[data-shell-frame]");
  const rows = live ? nav.querySelectorAll("button:not([aria-label='Dashboard'])") : nav.querySelectorAll(".gap-3");
  const header = live ? document.querySelector("header") : shell.children[1].firstElementChild;
  const box = (el) => {
    const r = el.getBoundingClientRect();
    return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
  };
  const bg = (el) => getComputedStyle(el).backgroundColor;
  return {
    shell: [box(shell), bg(shell)],
    nav: [box(nav), bg(nav), getComputedStyle(nav).borderRightColor],
    header: box(header),
    rows: [...rows].slice(0, 14).map(box),
    lastRows: [...rows].slice(-2).map(box),
  };
}

describe("the workspace frame drawn before the code arrives", () => {
  let browser;
  let auth;

  before(async () => {
    browser = await launch();
    const email = uniqueEmail("frame");
    const seen = await mailSnapshot();
    await post("/auth/signup/start", { name: "Grace Hopper", email, password: "cobol-1959", ref: "" });
    const mail = await waitForMail(email, { seen });
    const code = /\b(\d{6})\b/.exec(mail.text.split(/\r?\n\r?\n/).slice(1).join("\n"))?.[1];
    auth = await post("/auth/signup/verify", { email, code });
  });
  after(async () => browser?.close());

  /** A new profile; signed in, it holds the session the way a past sign-in leaves it. */
  async function visitor(options, signedIn) {
    const context = await browser.newContext({ baseURL: BASE, ...options });
    if (signedIn) {
      await context.addInitScript(
        ([token, user]) => {
          localStorage.setItem("token", token);
          localStorage.setItem("user", user);
        },
        [auth.access_token, JSON.stringify(auth.user)],
      );
    }
    // Notes whether the frame was ever in the document, however briefly.
    await context.addInitScript(() => {
      new MutationObserver(() => {
        if (document.querySelector("[data-shell-frame]")) window.__frameSeen = true;
      }).observe(document, { childList: true, subtree: true });
    });
    return context;
  }

  for (const colorScheme of ["light", "dark"]) {
    it(`lies exactly under the live shell in the ${colorScheme} scheme, and is gone once it is drawn`, async () => {
      const context = await visitor({ colorScheme }, true);
      try {
        // With its code held back, the page shows only what the template draws.
        const still = await context.newPage();
        await still.route(/\.js(\?|$)/, (route) => route.abort());
        await still.goto("/app", { waitUntil: "load" });
        await still.locator("[data-shell-frame]").waitFor();
        const frame = await still.evaluate(layout, false);
        await still.close();

        const page = await context.newPage();
        await page.goto("/app");
        // The workspace's name is the last piece of the sidebar to arrive.
        await page.locator('nav[aria-label="Workspace"] p[title]').waitFor();
        const live = await page.evaluate(layout, true);
        assert.equal(await page.locator("[data-shell-frame]").count(), 0);
        assert.ok(await page.evaluate(() => window.__frameSeen), "the frame was drawn first");

        assert.ok(frame.rows.length >= 12, "the frame draws the sidebar's entries");
        assert.deepEqual(frame, { ...live, rows: live.rows.slice(0, frame.rows.length) });
      } finally {
        await context.close();
      }
    });
  }

  it("never shows for a visit that will not draw the workspace", async () => {
    const cases = [
      { path: "/app", signedIn: false, ends: "/login" },
      { path: "/app/settings", signedIn: false, ends: "/login" },
      { path: "/login", signedIn: true, ends: null },
      { path: "/", signedIn: true, ends: null },
    ];
    for (const c of cases) {
      const context = await visitor({}, c.signedIn);
      try {
        const page = await context.newPage();
        await page.goto(c.path, { waitUntil: "load" });
        if (c.ends) await page.waitForURL(`**${c.ends}`);
        else await page.getByRole("heading").first().waitFor();
        assert.equal(await page.evaluate(() => window.__frameSeen ?? false), false, `${c.path} signed ${c.signedIn ? "in" : "out"}`);
      } finally {
        await context.close();
      }
    }
  });
});
