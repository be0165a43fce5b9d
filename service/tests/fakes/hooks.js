'use strict';
// A stand-in webhook receiver: takes POSTs on any path, checks the X-ZTV-Signature against the
// secret it was given for that path (t=<unix>,v1=<hex HMAC-SHA256 of "t.body">), and records each
// call with whether the signature held. It can answer an error or stall, to exercise retries.
//
//   POST /any/path            a delivery; answered with config.status (200) after config.stall_ms
//   GET  /deliveries          [{path, event, delivery, body, verified, at}] (DELETE clears)
//   config {secrets: {"/path": "whsec_…"}, status: 500, stall_ms: 15000}

const crypto = require('node:crypto');
const { send } = require('./common');

const DEFAULTS = { status: 200, stall_ms: 0, secrets: {} };

function verify(header, secret, body) {
  const m = /^t=(\d+),v1=([0-9a-f]{64})$/.exec(header || '');
  if (!m || !secret) return false;
  const want = crypto.createHmac('sha256', secret).update(`${m[1]}.`).update(body).digest();
  return crypto.timingSafeEqual(want, Buffer.from(m[2], 'hex'));
}

async function hooks({ req, res, url, body, text, config, state }) {
  state.deliveries ??= [];
  if (url.pathname === '/deliveries' && req.method !== 'POST') {
    if (req.method === 'DELETE') state.deliveries.length = 0;
    return send(res, 200, state.deliveries);
  }
  if (req.method !== 'POST') return undefined;
  let parsed = null;
  try { parsed = JSON.parse(text); } catch { /* recorded as text */ }
  state.deliveries.push({
    path: url.pathname,
    event: req.headers['x-ztv-event'] || '',
    delivery: req.headers['x-ztv-delivery'] || '',
    body: parsed ?? text,
    verified: verify(req.headers['x-ztv-signature'], (config.secrets || {})[url.pathname], body),
    at: new Date().toISOString(),
  });
  if (config.stall_ms) await new Promise((r) => setTimeout(r, config.stall_ms));
  return send(res, config.status || 200, { received: true });
}

module.exports = { hooks, DEFAULTS };
