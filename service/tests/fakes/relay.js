'use strict';
// Fake Nostr relay (NIP-01) over WebSocket, on the same port as its HTTP pages: EVENT is checked
// (the id is the SHA-256 of the canonical serialisation, the signature BIP-340 Schnorr, verified
// with @noble/curves) and answered ["OK", id, true|false, message]; a kind-5 event (NIP-09)
// deletes the author's events it names; REQ answers the stored events that match, then EOSE.
// The path picks the relay's manners: "/" accepts, "/refuse" refuses every event, "/silent"
// never answers. Notes have a page at /{note1…} (the demo's live post).

const crypto = require('node:crypto');
const { WebSocketServer } = require('ws');
const { schnorr } = require('@noble/curves/secp256k1');
const { send, page } = require('./common');

const DEFAULTS = {};
const CHARSET = 'qpzry9x8gf2tvdw0s3jn54khce6mua7l';

function bech32(hrp, bytes) {
  const polymod = (values) => {
    const gen = [0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3];
    let chk = 1;
    for (const v of values) {
      const top = chk >> 25;
      chk = ((chk & 0x1ffffff) << 5) ^ v;
      for (let i = 0; i < 5; i += 1) if ((top >> i) & 1) chk ^= gen[i];
    }
    return chk;
  };
  const five = [];
  let acc = 0;
  let bits = 0;
  for (const b of bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) { bits -= 5; five.push((acc >> bits) & 31); }
  }
  if (bits > 0) five.push((acc << (5 - bits)) & 31);
  const expand = [...hrp].map((c) => c.charCodeAt(0) >> 5).concat([0], [...hrp].map((c) => c.charCodeAt(0) & 31));
  const mod = polymod(expand.concat(five, [0, 0, 0, 0, 0, 0])) ^ 1;
  const check = [0, 1, 2, 3, 4, 5].map((i) => (mod >> (5 * (5 - i))) & 31);
  return `${hrp}1${five.concat(check).map((v) => CHARSET[v]).join('')}`;
}

// The relay's verdict on an event: '' when it is valid, else the reason.
function invalid(ev) {
  if (!ev || typeof ev !== 'object') return 'invalid: not an event';
  const { id, pubkey, created_at: at, kind, tags, content, sig } = ev;
  if (!/^[0-9a-f]{64}$/.test(id || '') || !/^[0-9a-f]{64}$/.test(pubkey || '') || !/^[0-9a-f]{128}$/.test(sig || '')) return 'invalid: malformed fields';
  if (!Number.isInteger(at) || !Number.isInteger(kind) || !Array.isArray(tags) || typeof content !== 'string') return 'invalid: malformed fields';
  const serial = JSON.stringify([0, pubkey, at, kind, tags, content]);
  if (crypto.createHash('sha256').update(serial).digest('hex') !== id) return 'invalid: event id does not match';
  try {
    if (!schnorr.verify(sig, id, pubkey)) return 'invalid: bad signature';
  } catch {
    return 'invalid: bad signature';
  }
  return '';
}

function matches(ev, f) {
  if (f.ids && !f.ids.includes(ev.id)) return false;
  if (f.authors && !f.authors.includes(ev.pubkey)) return false;
  if (f.kinds && !f.kinds.includes(ev.kind)) return false;
  if (f['#e'] && !ev.tags.some((t) => t[0] === 'e' && f['#e'].includes(t[1]))) return false;
  return true;
}

function handler({ res, url, state, req: { method } }) {
  state.events = state.events || {};
  if (method !== 'GET') return undefined;
  if (url.pathname === '/') return page(res, 'Relay', Object.values(state.events).map((e) => e.content));
  const note = /^\/(note1\w+)$/.exec(url.pathname);
  if (!note) return undefined;
  const ev = Object.values(state.events).find((e) => e.note === note[1]);
  return ev ? page(res, 'Nostr note', [ev.content]) : send(res, 404, 'Not found', { 'content-type': 'text/plain' });
}

// Serves the relay protocol on the fake's server.
function attach(fake) {
  const state = fake.state;
  state.events = state.events || {};
  const wss = new WebSocketServer({ server: fake.server });
  wss.on('connection', (ws, req) => {
    const path = new URL(req.url, 'http://relay').pathname;
    ws.on('message', (data) => setTimeout(() => answer(data), fake.config.delay_ms || 0));
    const answer = (data) => {
      const text = data.toString();
      fake.requests.push({ method: 'WS', path, query: {}, headers: req.headers, body: text, at: new Date().toISOString() });
      let msg;
      try { msg = JSON.parse(text); } catch { return ws.send(JSON.stringify(['NOTICE', 'error: could not parse the message'])); }
      if (!Array.isArray(msg)) return ws.send(JSON.stringify(['NOTICE', 'error: not a relay message']));
      if (path === '/silent') return undefined;
      if (msg[0] === 'EVENT') {
        const ev = msg[1];
        const id = ev && ev.id;
        if (path === '/refuse') return ws.send(JSON.stringify(['OK', id, false, 'blocked: this relay only takes events from its members']));
        const why = invalid(ev);
        if (why) return ws.send(JSON.stringify(['OK', id, false, why]));
        if (state.events[id]) return ws.send(JSON.stringify(['OK', id, true, 'duplicate: already have this event']));
        if (ev.kind === 5) {
          for (const t of ev.tags) {
            if (t[0] === 'e' && state.events[t[1]] && state.events[t[1]].pubkey === ev.pubkey) delete state.events[t[1]];
          }
        }
        state.events[id] = { ...ev, note: bech32('note', Buffer.from(id, 'hex')) };
        return ws.send(JSON.stringify(['OK', id, true, '']));
      }
      if (msg[0] === 'REQ') {
        const [, sub, ...filters] = msg;
        for (const ev of Object.values(state.events)) {
          if (filters.length === 0 || filters.some((f) => matches(ev, f))) {
            const { note, ...plain } = ev;
            ws.send(JSON.stringify(['EVENT', sub, plain]));
          }
        }
        return ws.send(JSON.stringify(['EOSE', sub]));
      }
      if (msg[0] === 'CLOSE') return ws.send(JSON.stringify(['CLOSED', msg[1], '']));
      return ws.send(JSON.stringify(['NOTICE', `error: unknown message ${msg[0]}`]));
    };
  });
}

module.exports = { handler, attach, DEFAULTS, invalid };
