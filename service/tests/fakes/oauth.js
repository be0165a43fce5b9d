'use strict';
// Fake OAuth 2.0 provider: the authorization-code flow with PKCE (RFC 6749, RFC 7636) plus the
// profile endpoints the networks' adapters read after the exchange (X, LinkedIn, Google, Meta,
// Instagram, Threads, Pinterest shapes). It approves at once, like a user who is already signed
// in and clicks "Allow"; config.deny makes it answer access_denied instead.
// config.client_id / config.client_secret: the one client it knows (defaults below).
// It also answers the Graph API's object reads (GET /{id}?fields=…, GET /me) for a token pasted
// by hand, config.page_token, the way Facebook, Instagram and Threads answer them.

const { send, bearer, sha256b64url, randomId } = require('./common');

const DEFAULTS = { client_id: 'fake-client', client_secret: 'fake-secret', deny: false, page_token: 'good-page-token' };

function oauth({ req, res, url, form, config, state, req: { method } }) {
  state.codes = state.codes || {};
  state.tokens = state.tokens || {};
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
    const issue = (scope) => {
      const access = `at-${randomId(10)}`;
      const refresh = `rt-${randomId(10)}`;
      state.tokens[access] = { scope };
      state.refresh = state.refresh || {};
      state.refresh[refresh] = { scope };
      return send(res, 200, { access_token: access, refresh_token: refresh, token_type: 'bearer', expires_in: 3600, scope });
    };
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
      return issue(c.scope);
    }
    if (f.grant_type === 'refresh_token' && state.refresh && state.refresh[f.refresh_token]) {
      return issue(state.refresh[f.refresh_token].scope);
    }
    return send(res, 400, { error: 'unsupported_grant_type' });
  }

  // Profile endpoints, each in its network's shape.
  if (method !== 'GET') return undefined;
  const token = bearer(req) || url.searchParams.get('access_token');
  const graphObject = /^\/(\d+)$/.exec(p);
  if (graphObject) {
    if (token !== config.page_token) {
      return send(res, 400, { error: { message: 'Invalid OAuth access token - Cannot parse access token', type: 'OAuthException', code: 190 } });
    }
    return send(res, 200, {
      id: graphObject[1], name: 'Lumen Pottery', username: 'lumenpottery',
      picture: { data: { url: `http://${req.headers.host}/img/profile.png` } },
      profile_picture_url: `http://${req.headers.host}/img/profile.png`,
    });
  }
  const known = state.tokens[token] || (p === '/me' && token === config.page_token);
  const profiles = ['/2/users/me', '/v2/userinfo', '/oauth2/v3/userinfo', '/me/accounts', '/me', '/v1.0/me', '/v5/user_account'];
  if (!profiles.includes(p)) return undefined;
  if (!known) return send(res, 401, { error: { message: 'Invalid OAuth access token', type: 'OAuthException', code: 190 } });
  const pic = `http://${req.headers.host}/img/profile.png`;
  switch (p) {
    case '/2/users/me': return send(res, 200, { data: { id: '1500', name: 'Lumen Pottery', username: 'lumenpottery', profile_image_url: pic } });
    case '/v2/userinfo': return send(res, 200, { sub: 'li-77', name: 'Lumen Pottery', picture: pic, email: 'owner@lumenpottery.example' });
    case '/oauth2/v3/userinfo': return send(res, 200, { sub: 'g-123', name: 'Lumen Pottery', picture: pic, email: 'owner@lumenpottery.example' });
    case '/me/accounts': return send(res, 200, { data: [
      { id: '1029384756', name: 'Lumen Pottery', access_token: `page-${randomId(6)}`, instagram_business_account: { id: '17841400000000001', username: 'lumenpottery' } },
      { id: '1029384757', name: 'Lumen Studio', access_token: `page-${randomId(6)}` },
    ] });
    case '/me': return send(res, 200, { user_id: '17841400000000002', id: '17841400000000002', username: 'lumenpottery', profile_picture_url: pic });
    case '/v1.0/me': return send(res, 200, { id: '2600', username: 'lumenpottery', threads_profile_picture_url: pic });
    case '/v5/user_account': return send(res, 200, { username: 'lumenpottery', profile_image: pic, account_type: 'BUSINESS' });
    default: return undefined;
  }
}

module.exports = { oauth, DEFAULTS };
