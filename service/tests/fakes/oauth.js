'use strict';
// Fake OAuth 2.0 provider: the authorization-code flow with PKCE (RFC 6749, RFC 7636), refresh
// tokens (rotated and single use for X's scopes, kept for Google's), Meta's long-lived token
// trades (fb_exchange_token, ig_exchange_token, th_exchange_token) and extensions
// (ig_refresh_token, th_refresh_token), plus the profile endpoints the networks' adapters read
// after the exchange (X, LinkedIn, Google, Meta, Instagram, Threads, Pinterest shapes). It
// approves at once, like a user who is already signed in and clicks "Allow"; config.deny makes it
// answer access_denied instead, config.revoked refuses every refresh (a revoked sign-in).
// config.client_id / config.client_secret: the one client it knows (defaults below); config.ttl
// and config.no_refresh_token shape the next sign-ins. Tokens live in tokens.js, where the fake
// networks check them.

const { send, bearer, sha256b64url, randomId } = require('./common');
const tokens = require('./tokens');

const DEFAULTS = { client_id: 'fake-client', client_secret: 'fake-secret', deny: false, revoked: false, page_token: 'good-page-token' };

function oauth({ req, res, url, form, config, state, req: { method } }) {
  state.codes = state.codes || {};
  const p = url.pathname;

  if (method === 'GET' && p === '/oauth/authorize') {
    const q = Object.fromEntries(url.searchParams);
    if (!q.redirect_uri) return send(res, 400, 'redirect_uri missing', { 'content-type': 'text/plain' });
    const back = new URL(q.redirect_uri);
    if (q.state !== undefined) back.searchParams.set('state', q.state);
    if (q.client_id !== config.client_id) {
      back.searchParams.set('error', 'unauthorized_client');
    } else if (q.response_type !== 'code') {
      back.searchParams.set('error', 'unsupported_response_type');
    } else if (config.deny) {
      back.searchParams.set('error', 'access_denied');
      back.searchParams.set('error_description', 'The user denied the request');
    } else {
      const code = `code-${randomId(10)}`;
      state.codes[code] = {
        client_id: q.client_id, redirect_uri: q.redirect_uri, scope: q.scope || '',
        challenge: q.code_challenge || null, challenge_method: q.code_challenge_method || 'plain',
      };
      back.searchParams.set('code', code);
    }
    return send(res, 302, '', { location: back.toString() });
  }

  if (method === 'POST' && p === '/oauth/token') {
    const f = form || {};
    let clientId = f.client_id;
    let secret = f.client_secret;
    const basic = /^Basic\s+(.+)$/i.exec(req.headers.authorization || '');
    if (basic) [clientId, secret] = Buffer.from(basic[1], 'base64').toString().split(':').map(decodeURIComponent);
    if (clientId !== config.client_id || secret !== config.client_secret) return send(res, 401, { error: 'invalid_client' });
    const rotates = (scope) => /tweet\./.test(scope);  // X's refresh tokens work once
    if (f.grant_type === 'authorization_code') {
      const c = state.codes[f.code];
      if (!c) return send(res, 400, { error: 'invalid_grant', error_description: 'Unknown or used code' });
      delete state.codes[f.code]; // a code is good for one exchange only
      if (c.redirect_uri !== f.redirect_uri) return send(res, 400, { error: 'invalid_grant', error_description: 'redirect_uri mismatch' });
      if (c.challenge) {
        const v = f.code_verifier || '';
        const ok = c.challenge_method === 'S256' ? sha256b64url(v) === c.challenge : v === c.challenge;
        if (!ok) return send(res, 400, { error: 'invalid_grant', error_description: 'PKCE verification failed' });
      }
      return send(res, 200, tokens.issue({ scope: c.scope, ttl: config.ttl || (rotates(c.scope) ? 7200 : 3600), withRefresh: !config.no_refresh_token }));
    }
    if (f.grant_type === 'refresh_token') {
      const renewed = config.revoked ? null : tokens.renew(f.refresh_token, { rotates });
      if (!renewed) return send(res, 400, { error: 'invalid_request', error_description: 'Value passed for the token was invalid.' });
      return send(res, 200, renewed);
    }
    return send(res, 400, { error: 'unsupported_grant_type' });
  }

  // Meta's long-lived tokens: traded from a short-lived one, then extended.
  if (method === 'GET' && (p === '/oauth/access_token' || p === '/access_token' || p === '/refresh_access_token')) {
    const q = Object.fromEntries(url.searchParams);
    const grants = { '/oauth/access_token': ['fb_exchange_token'], '/access_token': ['ig_exchange_token', 'th_exchange_token'],
      '/refresh_access_token': ['ig_refresh_token', 'th_refresh_token'] };
    if (!grants[p].includes(q.grant_type)) return send(res, 400, { error: { message: 'Unsupported grant type', type: 'OAuthException', code: 100 } });
    if (p !== '/refresh_access_token' && q.client_secret !== config.client_secret) {
      return send(res, 400, { error: { message: 'Error validating client secret.', type: 'OAuthException', code: 1 } });
    }
    const short = q.fb_exchange_token || q.access_token;
    if (config.revoked || !tokens.check(short)) return send(res, 400, { error: { message: 'Error validating access token: Session has expired', type: 'OAuthException', code: 190 } });
    const long = tokens.issue({ scope: tokens.check(short).scope, ttl: 60 * 24 * 3600, withRefresh: false });
    return send(res, 200, { access_token: long.access_token, token_type: 'bearer', expires_in: long.expires_in });
  }

  // Profile endpoints, each in its network's shape.
  if (method !== 'GET') return undefined;
  const token = bearer(req) || url.searchParams.get('access_token');
  const known = tokens.check(token) || (p === '/me' && token === config.page_token);
  const profiles = ['/2/users/me', '/v2/userinfo', '/oauth2/v3/userinfo', '/me/accounts', '/me', '/v1.0/me', '/v5/user_account'];
  if (!profiles.includes(p)) return undefined;
  if (!known) return send(res, 401, { error: { message: 'Invalid OAuth access token', type: 'OAuthException', code: 190 } });
  const pic = `http://${req.headers.host}/img/profile.png`;
  switch (p) {
    case '/2/users/me': return send(res, 200, { data: { id: '1500', name: 'Lumen Pottery', username: 'lumenpottery', profile_image_url: pic } });
    case '/v2/userinfo': return send(res, 200, { sub: 'li-77', name: 'Lumen Pottery', picture: pic, email: 'owner@lumenpottery.example' });
    case '/oauth2/v3/userinfo': return send(res, 200, { sub: 'g-123', name: 'Lumen Pottery', picture: pic, email: 'owner@lumenpottery.example' });
    case '/me/accounts': {
      // Page tokens got with a long-lived sign-in do not expire; the Graph fakes accept them.
      const pages = [`page-${randomId(6)}`, `page-${randomId(6)}`];
      for (const t of pages) tokens.register(t, { scope: 'pages_manage_posts', ttl: 365 * 24 * 3600 });
      return send(res, 200, { data: [
        { id: '1029384756', name: 'Lumen Pottery', access_token: pages[0], instagram_business_account: { id: '17841400000000001', username: 'lumenpottery' } },
        { id: '1029384757', name: 'Lumen Studio', access_token: pages[1] },
      ] });
    }
    case '/me': return send(res, 200, { user_id: '17841400000000002', id: '17841400000000002', username: 'lumenpottery', profile_picture_url: pic });
    case '/v1.0/me': return send(res, 200, { id: '2600', username: 'lumenpottery', threads_profile_picture_url: pic });
    case '/v5/user_account': return send(res, 200, { username: 'lumenpottery', profile_image: pic, account_type: 'BUSINESS' });
    default: return undefined;
  }
}

module.exports = { oauth, DEFAULTS };
