'use strict';
// A stand-in push service (what a browser vendor runs between an application server and the
// browser). It hands out test subscriptions — a fresh P-256 key pair and auth secret per
// subscription, as a browser would make — and takes Web Push requests at their endpoints: it
// checks the VAPID authorisation (an ES256 JWT whose audience is this origin, signed by the key in
// `k`), decrypts the aes128gcm body with the subscription's private key and records the message.
//
//   POST /subscriptions {applicationServerKey?}  → {endpoint, expirationTime, keys: {p256dh, auth}}
//   POST /push/<id>                                 the push request (201, or the configured answer)
//   GET  /messages                                  [{subscription, payload, ttl, urgency, at}] (DELETE clears)
//   config {status: 410 | 429 | …, retry_after: seconds, once: true}  answers that instead (once: then 201 again)

const crypto = require('node:crypto');
const { send } = require('./common');

const DEFAULTS = { status: 0, retry_after: 0, once: false };

const b64u = (buf) => Buffer.from(buf).toString('base64url');

function hkdf(ikm, salt, info, length) {
  return Buffer.from(crypto.hkdfSync('sha256', ikm, salt, info, length));
}

function publicKeyFromPoint(point) {
  return crypto.createPublicKey({
    key: { kty: 'EC', crv: 'P-256', x: b64u(point.subarray(1, 33)), y: b64u(point.subarray(33, 65)) },
    format: 'jwk',
  });
}

// RFC 8292: "vapid t=<jwt>, k=<key>". Answers the problem, or null when the token is good.
function checkVapid(header, audience, boundKey) {
  const m = /^vapid\s+t=([^,\s]+),\s*k=([A-Za-z0-9_-]+)$/.exec(header || '');
  if (!m) return 'missing or malformed vapid authorization';
  const [, jwt, k] = m;
  const parts = jwt.split('.');
  if (parts.length !== 3) return 'token is not a JWT';
  let head, claims;
  try {
    head = JSON.parse(Buffer.from(parts[0], 'base64url').toString());
    claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString());
  } catch {
    return 'token is not JSON';
  }
  if (head.alg !== 'ES256') return 'token is not ES256';
  if (claims.aud !== audience) return `audience ${claims.aud} is not ${audience}`;
  if (typeof claims.exp !== 'number') return 'token has no expiry';
  if (typeof claims.sub !== 'string' || !/^(mailto:|https:)/.test(claims.sub)) return 'token has no contact subject';
  const point = Buffer.from(k, 'base64url');
  if (point.length !== 65 || point[0] !== 4) return 'k is not a P-256 public key';
  if (boundKey && boundKey !== k) return 'k is not the key this subscription was made for';
  const ok = crypto.verify('sha256', Buffer.from(`${parts[0]}.${parts[1]}`),
    { key: publicKeyFromPoint(point), dsaEncoding: 'ieee-p1363' }, Buffer.from(parts[2], 'base64url'));
  return ok ? null : 'signature does not verify';
}

// RFC 8291 / RFC 8188, one record: what the browser does with the body.
function decrypt(body, sub) {
  if (body.length < 21) throw new Error('body too short');
  const salt = body.subarray(0, 16);
  const idlen = body[20];
  const asPublic = body.subarray(21, 21 + idlen);
  const sealed = body.subarray(21 + idlen);
  const secret = sub.ecdh.computeSecret(asPublic);
  const ikm = hkdf(secret, sub.auth, Buffer.concat([Buffer.from('WebPush: info\0'), sub.publicKey, asPublic]), 32);
  const cek = hkdf(ikm, salt, Buffer.from('Content-Encoding: aes128gcm\0'), 16);
  const nonce = hkdf(ikm, salt, Buffer.from('Content-Encoding: nonce\0'), 12);
  const decipher = crypto.createDecipheriv('aes-128-gcm', cek, nonce);
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  const plain = Buffer.concat([decipher.update(sealed.subarray(0, sealed.length - 16)), decipher.final()]);
  let end = plain.length - 1;
  while (end >= 0 && plain[end] === 0) end -= 1;
  if (end < 0 || plain[end] !== 2) throw new Error('no last-record delimiter');
  return plain.subarray(0, end).toString();
}

async function push({ req, res, url, body, json, config, fake, state }) {
  state.subs ??= new Map();
  state.messages ??= [];
  const origin = `http://${req.headers.host}`;
  if (req.method === 'POST' && url.pathname === '/subscriptions') {
    const ecdh = crypto.createECDH('prime256v1');
    ecdh.generateKeys();
    const id = crypto.randomBytes(9).toString('hex');
    const sub = { id, ecdh, publicKey: ecdh.getPublicKey(), auth: crypto.randomBytes(16), boundKey: json?.applicationServerKey || '' };
    state.subs.set(id, sub);
    return send(res, 201, {
      endpoint: `${origin}/push/${id}`,
      expirationTime: null,
      keys: { p256dh: b64u(sub.publicKey), auth: b64u(sub.auth) },
    });
  }
  if (url.pathname === '/messages') {
    if (req.method === 'DELETE') state.messages.length = 0;
    return send(res, 200, state.messages);
  }
  const m = /^\/push\/([0-9a-f]+)$/.exec(url.pathname);
  if (req.method === 'POST' && m) {
    if (config.status) {
      const status = config.status;
      if (config.once) config.status = 0;
      const headers = config.retry_after ? { 'retry-after': String(config.retry_after) } : {};
      return send(res, status, { error: 'configured answer' }, headers);
    }
    const sub = state.subs.get(m[1]);
    if (!sub) return send(res, 410, { error: 'subscription expired' });
    const problem = checkVapid(req.headers.authorization, origin, sub.boundKey);
    if (problem) return send(res, 403, { error: problem });
    if ((req.headers['content-encoding'] || '') !== 'aes128gcm') return send(res, 415, { error: 'content encoding' });
    if (!req.headers.ttl) return send(res, 400, { error: 'TTL header missing' });
    let text;
    try {
      text = decrypt(body, sub);
    } catch (e) {
      return send(res, 400, { error: `cannot decrypt: ${e.message}` });
    }
    let payload = text;
    try { payload = JSON.parse(text); } catch { /* a text message */ }
    state.messages.push({ subscription: sub.id, payload, ttl: Number(req.headers.ttl), urgency: req.headers.urgency || '', at: new Date().toISOString() });
    fake.lastPush = Date.now();
    return send(res, 201, '', { location: `${origin}/messages/${state.messages.length}` });
  }
  return undefined;
}

module.exports = { push, DEFAULTS, decrypt, checkVapid };
