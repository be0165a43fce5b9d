'use strict';
// Shared plumbing of the loopback fakes: a server that records every request it receives
// (GET /__fake/requests, DELETE /__fake/requests) and takes run-time settings
// (POST /__fake/config with a JSON object merged into `config`).

const http = require('node:http');
const crypto = require('node:crypto');

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', () => resolve(Buffer.concat(chunks)));
  });
}

function send(res, status, body, headers = {}) {
  if (res.headersSent || res.destroyed) return;
  let payload = body;
  const h = { ...headers };
  if (body !== undefined && body !== null && typeof body === 'object' && !Buffer.isBuffer(body)) {
    payload = JSON.stringify(body);
    if (!h['content-type']) h['content-type'] = 'application/json; charset=utf-8';
  }
  res.writeHead(status, h);
  res.end(payload === undefined ? undefined : payload);
}

function parseForm(text) {
  const out = {};
  for (const [k, v] of new URLSearchParams(text)) out[k] = v;
  return out;
}

// multipart/form-data → { fields: {name: text}, files: {name: {filename, type, data: Buffer}} }
function parseMultipart(buf, contentType) {
  const m = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(contentType || '');
  const out = { fields: {}, files: {} };
  if (!m) return out;
  const boundary = Buffer.from('--' + (m[1] || m[2]).trim());
  let pos = buf.indexOf(boundary);
  while (pos !== -1) {
    const start = pos + boundary.length;
    if (buf.slice(start, start + 2).toString() === '--') break;
    const next = buf.indexOf(boundary, start);
    if (next === -1) break;
    const part = buf.slice(start + 2, next - 2); // skip CRLF after boundary and before next
    const sep = part.indexOf('\r\n\r\n');
    if (sep !== -1) {
      const head = part.slice(0, sep).toString();
      const data = part.slice(sep + 4);
      const name = /name="([^"]*)"/i.exec(head)?.[1] ?? '';
      const filename = /filename="([^"]*)"/i.exec(head)?.[1];
      const type = /content-type:\s*([^\r\n]+)/i.exec(head)?.[1] ?? '';
      if (filename !== undefined) out.files[name] = { filename, type, data };
      else out.fields[name] = data.toString();
    }
    pos = next;
  }
  return out;
}

function bearer(req) {
  const a = req.headers.authorization || '';
  return a.toLowerCase().startsWith('bearer ') ? a.slice(7).trim() : '';
}

// Starts one fake. `handler(ctx)` gets {req, res, url, body (Buffer), text, json, form, config,
// fake} and answers with send(); whatever it leaves unanswered becomes a 404.
function startFake(name, handler, { port = 0, host = '127.0.0.1', config = {} } = {}) {
  const fake = { name, requests: [], config: { ...config }, port: 0, state: {} };
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, `http://${req.headers.host || host}`);
    const body = await readBody(req);
    if (url.pathname === '/__fake/requests') {
      if (req.method === 'DELETE') fake.requests.length = 0;
      return send(res, 200, fake.requests);
    }
    if (url.pathname === '/__fake/config' && req.method === 'POST') {
      try { Object.assign(fake.config, JSON.parse(body.toString() || '{}')); } catch { return send(res, 400, { error: 'bad json' }); }
      return send(res, 200, fake.config);
    }
    const text = body.toString();
    const ctype = (req.headers['content-type'] || '').toLowerCase();
    let json = null;
    if (ctype.includes('json')) { try { json = JSON.parse(text); } catch { json = undefined; } }
    const form = ctype.includes('application/x-www-form-urlencoded') ? parseForm(text) : null;
    const multipart = ctype.includes('multipart/form-data') ? parseMultipart(body, req.headers['content-type']) : null;
    fake.requests.push({
      method: req.method,
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      headers: req.headers,
      body: multipart ? { fields: multipart.fields, files: Object.fromEntries(Object.entries(multipart.files).map(([k, f]) => [k, { filename: f.filename, type: f.type, size: f.data.length }])) }
        : (json ?? form ?? (body.length > 65536 ? `<${body.length} bytes>` : text)),
      at: new Date().toISOString(),
    });
    // Knobs every network fake takes: answer slowly, refuse the next call's token once, or limit
    // the rate (with the reset time in the headers the networks use).
    if (fake.config.delay_ms) await new Promise((r) => setTimeout(r, fake.config.delay_ms));
    if (fake.config.unauthorized_once && !url.pathname.startsWith('/oauth') && url.pathname !== '/') {
      fake.config.unauthorized_once = false;
      return send(res, 401, { title: 'Unauthorized', detail: 'Unauthorized', status: 401, error: { message: 'Invalid OAuth access token.', code: 190 } });
    }
    if (fake.config.rate_limited && url.pathname !== '/') {
      const reset = Math.floor(Date.now() / 1000) + 900;
      return send(res, 429, { title: 'Too Many Requests', detail: 'Too Many Requests', status: 429, error: { message: 'Rate limit', code: 4 } },
        { 'retry-after': '900', 'x-rate-limit-reset': String(reset) });
    }
    try {
      await handler({ req, res, url, body, text, json, form, multipart, config: fake.config, fake, state: fake.state });
    } catch (e) {
      send(res, 500, { error: String(e && e.message || e) });
    }
    if (!res.headersSent) send(res, 404, { error: 'Not found' });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      fake.port = server.address().port;
      fake.server = server;
      resolve(fake);
    });
  });
}

// A small HTML page listing what a fake network holds (the demo's "live post" pages).
function page(res, title, items) {
  const esc = (t) => String(t).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[c]));
  const body = items.length ? items.map((i) => `<article><p>${esc(i)}</p></article>`).join('\n') : '<p>Nothing here.</p>';
  return send(res, 200, `<!doctype html><html><head><meta charset="utf-8"><title>${esc(title)}</title></head>
<body><p><strong>Sandbox stand-in, not the real network.</strong></p><h1>${esc(title)}</h1>${body}</body></html>`,
  { 'content-type': 'text/html; charset=utf-8' });
}

// Fetches a media address the way a network's servers do (to check what it is); resolves to
// { ok, type, size } or { ok: false }.
function probe(address) {
  return new Promise((resolve) => {
    let u;
    try { u = new URL(address); } catch { return resolve({ ok: false }); }
    if (u.protocol !== 'http:') return resolve({ ok: false });
    const r = http.get(u, (res) => {
      let size = 0;
      res.on('data', (c) => { size += c.length; });
      res.on('end', () => resolve({ ok: res.statusCode === 200, type: String(res.headers['content-type'] || '').split(';')[0], size }));
    });
    r.on('error', () => resolve({ ok: false }));
    r.setTimeout(5000, () => { r.destroy(); resolve({ ok: false }); });
  });
}

const sha256b64url = (s) => crypto.createHash('sha256').update(s).digest('base64url');
const randomId = (n = 12) => crypto.randomBytes(n).toString('hex');

module.exports = { startFake, send, bearer, parseForm, parseMultipart, sha256b64url, randomId, page, probe };
