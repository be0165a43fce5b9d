// Shared pieces of the companion tests: the service under test (started by scripts/test-companions),
// its mail outbox, accounts made through its API, and the loopback stand-ins.
import { spawn } from 'node:child_process';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';

export const BASE = process.env.ZTV_C_BASE ?? '';
export const PACKED = process.env.ZTV_C_PACKED ?? '';
export const UNPACKED = process.env.ZTV_C_UNPACKED ?? '';
export const SERVICE_BIN = process.env.ZTV_C_SERVICE ?? '';
const DATA = process.env.ZTV_C_DATA ?? '';
const FAKES = process.env.ZTV_C_FAKES ? JSON.parse(process.env.ZTV_C_FAKES) : {};
export const SERVER = join(import.meta.dirname, '..', 'mcp', 'server.mjs');
export const SDK = join(import.meta.dirname, '..', 'mcp', 'node_modules', '@modelcontextprotocol', 'sdk', 'dist', 'esm');

export const fake = (name) => `http://127.0.0.1:${FAKES[name]}`;
export const needsService = { skip: BASE ? false : 'run through scripts/test-companions (needs the service)' };

let counter = 0;
export const uniqueEmail = (tag) => `${tag}-${Date.now()}-${process.pid}-${(counter += 1)}@example.test`;

export async function api(path, { method = 'GET', token, key, body } = {}) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers.Authorization = `Bearer ${token}`;
  if (key) headers['X-API-Key'] = key;
  const res = await fetch(`${BASE}${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await res.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    json = null;
  }
  return { status: res.status, json, text, headers: res.headers };
}

async function mailTo(email, seen) {
  const to = new RegExp(`^To:.*${email.replace(/[.+]/g, '\\$&')}`, 'im');
  const deadline = Date.now() + 10_000;
  while (Date.now() < deadline) {
    for (const name of await readdir(join(DATA, 'mail')).catch(() => [])) {
      if (seen.has(name) || !name.endsWith('.eml')) continue;
      const raw = await readFile(join(DATA, 'mail', name), 'utf8');
      const [head, ...rest] = raw.split(/\r?\n\r?\n/);
      if (to.test(head)) return rest.join('\n').replace(/=\r?\n/g, '');
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`no mail for ${email}`);
}

/** Signs a user up through the API; answers the token, workspace id, e-mail and password. */
export async function signUp(name) {
  const email = uniqueEmail(name.toLowerCase());
  const password = 'correct horse 1';
  const seen = new Set(await readdir(join(DATA, 'mail')).catch(() => []));
  const start = await api('/api/auth/signup/start', { method: 'POST', body: { name, email, password, ref: '' } });
  if (start.status !== 200) throw new Error(`sign-up: ${start.text}`);
  const code = /\b(\d{6})\b/.exec(await mailTo(email, seen))?.[1];
  const verify = await api('/api/auth/signup/verify', { method: 'POST', body: { email, code } });
  if (verify.status !== 200) throw new Error(`verify: ${verify.text}`);
  const token = verify.json.access_token;
  const workspaces = await api('/api/workspaces', { token });
  return { name, email, password, token, workspaceId: workspaces.json[0].id };
}

export async function makeKey(user, label = 'Tests') {
  const r = await api(`/api/workspaces/${user.workspaceId}/api-keys`, { method: 'POST', token: user.token, body: { label } });
  if (r.status !== 201) throw new Error(`key: ${r.text}`);
  return r.json.key;
}

/** Connects the stand-in Mastodon's sandbox account to the workspace. */
export async function connectMastodon(user) {
  const r = await api(`/api/workspaces/${user.workspaceId}/accounts`, {
    method: 'POST', token: user.token, body: { platform: 'mastodon', instance: fake('mastodon'), access_token: 'good-token' },
  });
  if (r.status !== 201 && r.status !== 200) throw new Error(`connect: ${r.text}`);
  return r.json;
}

/** Statuses the stand-in Mastodon received with this text. */
export async function mastodonStatuses(text) {
  const all = await (await fetch(`${fake('mastodon')}/__fake/requests`)).json();
  return all.filter((r) => r.path === '/api/v1/statuses' && r.body && r.body.status === text);
}

/** Starts the tool server in HTTP mode on a free port; resolves with its /mcp address. */
export function startHttpServer(env) {
  const child = spawn(process.execPath, [SERVER, '--http', '--port', '0'], {
    env: { ...process.env, ...env }, stdio: ['ignore', 'ignore', 'pipe'],
  });
  return new Promise((resolve, reject) => {
    let err = '';
    child.stderr.on('data', (d) => {
      err += d;
      const m = /on (http:\/\/\S+\/mcp)/.exec(err);
      if (m) resolve({ url: m[1], stop: () => child.kill() });
    });
    child.on('exit', (code) => reject(new Error(`tool server ended (${code}): ${err}`)));
  });
}
