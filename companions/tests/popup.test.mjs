// The quick-post extension in Debian's Chromium, loaded unpacked from a copy packed for this run's
// service, against the real service and web client: sign-in, publishing the page being read to the
// stand-in Mastodon, scheduling in the workspace's zone, a draft, a revoked session, and a sign-in
// on the web client reaching an open popup.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import { BASE, UNPACKED, api, connectMastodon, mastodonStatuses, needsService, signUp } from './lib.mjs';

const freePort = () =>
  new Promise((resolve) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });

async function until(what, check, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

describe('the quick-post popup', needsService, () => {
  let context, cdp, debugPort, worker, page, profile, user;

  before(async () => {
    user = await signUp('Popup');
    await connectMastodon(user);
    const zone = await api(`/api/workspaces/${user.workspaceId}/settings`, {
      method: 'PUT', token: user.token, body: { timezone: 'Asia/Kolkata' },
    });
    assert.equal(zone.status, 200, zone.text);

    profile = mkdtempSync(join(tmpdir(), 'ztv-popup-'));
    const port = await freePort();
    context = await chromium.launchPersistentContext(profile, {
      executablePath: process.env.ZTV_CHROMIUM ?? '/usr/bin/chromium',
      headless: true,
      ignoreDefaultArgs: ['--disable-extensions'],
      args: [
        '--no-sandbox',
        `--disable-extensions-except=${UNPACKED}`,
        `--load-extension=${UNPACKED}`,
        `--remote-debugging-port=${port}`,
        '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost',
      ],
    });
    worker = context.serviceWorkers()[0] ?? (await context.waitForEvent('serviceworker'));
    debugPort = port;
    page = context.pages()[0] ?? (await context.newPage());
    await page.goto(`${BASE}/login`);
  });

  after(async () => {
    await cdp?.close().catch(() => {});
    await context?.close();
    if (profile) rmSync(profile, { recursive: true, force: true });
  });

  /**
   * Opens the toolbar popup over the active tab, as the toolbar button would. The popup is no tab of
   * the context: a connection to the browser's debugging port made after it opened reaches it.
   */
  async function openPopup() {
    await page.bringToFront();
    await worker.evaluate(() => chrome.action.openPopup());
    return until('the popup', async () => {
      await cdp?.close().catch(() => {});
      cdp = await chromium.connectOverCDP(`http://127.0.0.1:${debugPort}`);
      return cdp.contexts().flatMap((c) => c.pages()).find((p) => p.url().endsWith('/popup.html'));
    });
  }

  const visible = (popup, id) => popup.locator(`#${id}`).waitFor({ state: 'visible' });

  async function posts() {
    const r = await api(`/api/workspaces/${user.workspaceId}/posts`, { token: user.token });
    return Array.isArray(r.json) ? r.json : (r.json?.items ?? []);
  }
  const captionOf = (p) => p.variants?.[0]?.caption ?? '';

  test('signs in, publishes the page, schedules in the workspace zone and saves a draft', async () => {
    const popup = await openPopup();
    await visible(popup, 'view-signin');
    await popup.fill('#email', user.email);
    await popup.fill('#password', 'not the password');
    await popup.click('#signin');
    // A wrong password is no expired session: the service's own sentence shows.
    await until('the refusal', async () => (await popup.textContent('#signin-msg'))?.trim());
    assert.notEqual((await popup.textContent('#signin-msg')).trim(), 'Session expired — sign in again.');

    await popup.fill('#password', user.password);
    await popup.click('#signin');
    await visible(popup, 'view-compose');
    assert.equal((await popup.textContent('#page-url')).trim(), page.url());
    assert.match(await popup.textContent('#when-note'), /Kolkata/);

    const now = `Quick post ${Date.now()} ${BASE}/login`;
    await popup.fill('#caption', now);
    assert.equal(await popup.getAttribute('#chips button', 'aria-pressed'), 'true');
    await popup.click('#send');
    await visible(popup, 'view-done');
    await until('the status on the stand-in', async () => (await mastodonStatuses(now)).length > 0);
    assert.equal((await mastodonStatuses(now)).length, 1);

    await popup.click('#again');
    await visible(popup, 'view-compose');
    const later = `Scheduled from the popup ${Date.now()}`;
    await popup.fill('#caption', later);
    await popup.check('#schedule');
    await popup.fill('#when', '2031-01-02T09:00');
    await popup.click('#send');
    await visible(popup, 'view-done');
    const scheduled = (await posts()).find((p) => captionOf(p) === later);
    assert.equal(scheduled?.status, 'scheduled');
    assert.equal(new Date(scheduled.scheduled_at).toISOString(), '2031-01-02T03:30:00.000Z'); // 09:00 in Kolkata

    await popup.click('#again');
    await visible(popup, 'view-compose');
    const draft = `A draft from the popup ${Date.now()}`;
    await popup.fill('#caption', draft);
    await popup.click('#save-draft');
    await visible(popup, 'view-done');
    assert.equal((await posts()).find((p) => captionOf(p) === draft)?.status, 'draft');
    await popup.close();
  });

  test('a revoked session returns to sign-in, and a web sign-in switches the open popup back', async () => {
    // The web client waits in a background tab: bringing a tab forward would close the popup.
    const web = await context.newPage();
    await web.goto(`${BASE}/login`);
    const popup = await openPopup();
    await visible(popup, 'view-compose');
    const { ztv_token: token } = await worker.evaluate(() => chrome.storage.local.get('ztv_token'));
    assert.ok(token);
    assert.equal((await api('/api/auth/logout', { method: 'POST', token })).status < 300, true);
    await popup.selectOption('#workspace', String(user.workspaceId)); // any call now meets the 401
    await popup.dispatchEvent('#workspace', 'change');
    await visible(popup, 'view-signin');
    assert.equal((await popup.textContent('#signin-msg')).trim(), 'Session expired — sign in again.');

    await web.getByLabel('Email').fill(user.email);
    await web.getByLabel('Password', { exact: true }).fill(user.password);
    await web.getByRole('button', { name: 'Log in' }).click();
    await web.waitForURL((u) => !u.pathname.startsWith('/login'));
    await visible(popup, 'view-compose');
  });
});
