'use strict';
// The OAuth tokens the fake provider has issued, shared by every fake network in this process
// (the provider and the networks' APIs belong to one company, as with X or Google). Access tokens
// expire; refresh tokens are single use where the provider rotates them (X) and reusable where it
// does not (Google); a revoked refresh token is refused like a real one.

const { randomId } = require('./common');

const access = new Map();   // token -> { scope, user, expires_at (ms) }
const refresh = new Map();  // token -> { scope, user, used, revoked }

function issue({ scope = '', user = '', ttl = 3600, withRefresh = true }) {
  const token = `at-${randomId(10)}`;
  access.set(token, { scope, user, expires_at: Date.now() + ttl * 1000 });
  const out = { access_token: token, token_type: 'bearer', expires_in: ttl, scope };
  if (withRefresh) {
    out.refresh_token = `rt-${randomId(10)}`;
    refresh.set(out.refresh_token, { scope, user, used: false, revoked: false });
  }
  return out;
}

// A long-lived token of a given value (Meta's Page tokens, pasted tokens).
function register(token, { scope = '', user = '', ttl = 60 * 24 * 3600 } = {}) {
  access.set(token, { scope, user, expires_at: Date.now() + ttl * 1000 });
}

function check(token) {
  const t = access.get(token);
  if (!t || t.expires_at < Date.now()) return null;
  return t;
}

// X rotates: a refresh token works once. Google keeps it: the answer carries none.
function renew(token, { rotates }) {
  const r = refresh.get(token);
  const rotate = rotates(r ? r.scope : '');
  if (!r || r.revoked || (rotate && r.used)) return null;
  r.used = true;
  const ttl = rotate ? 7200 : 3600;
  const out = issue({ scope: r.scope, user: r.user, ttl, withRefresh: rotate });
  if (!rotate) delete out.refresh_token;
  return out;
}

function revokeAll() { for (const r of refresh.values()) r.revoked = true; }

module.exports = { issue, register, check, renew, revokeAll };
