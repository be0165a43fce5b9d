'use strict';
// Fake social networks speaking the networks' own wire formats: Mastodon's REST API, Bluesky's
// XRPC, Discord webhooks, the Dev.to API and Reddit's password-grant OAuth and submit API,
// including each one's call to delete what was posted.
// The credentials each one accepts are in `config` (defaults below) so tests can also make a
// network reject them.

const { send, bearer, randomId } = require('./common');

const DEFAULTS = {
  mastodon: { token: 'good-token', username: 'lumen', max_chars: 500 },
  bluesky: { app_password: 'abcd-efgh-ijkl-mnop', max_graphemes: 300 },
  discord: { webhook_id: '112233445566778899', webhook_token: 'good-webhook-token' },
  devto: { api_key: 'good-key', username: 'lumen_dev' },
  reddit: { client_id: 'good-client', client_secret: 'good-secret', password: 'good-password' },
};

function mastodon({ req, res, url, json, form, multipart, config, state, req: { method } }) {
  const origin = `http://${req.headers.host}`;
  const authed = bearer(req) === config.token;
  const account = {
    id: '109876', username: config.username, acct: config.username, display_name: 'Lumen Pottery',
    avatar: `${origin}/avatars/lumen.png`, url: `${origin}/@${config.username}`, followers_count: 42,
  };
  if (url.pathname === '/api/v1/instance' || url.pathname === '/api/v2/instance') {
    return send(res, 200, { uri: req.headers.host, domain: req.headers.host, title: 'Fake Mastodon', version: '4.2.0' });
  }
  if (!url.pathname.startsWith('/api/')) return undefined;
  if (!authed) return send(res, 401, { error: 'The access token is invalid' });
  if (method === 'GET' && url.pathname === '/api/v1/accounts/verify_credentials') return send(res, 200, account);
  if (method === 'POST' && url.pathname === '/api/v2/media') {
    const file = multipart?.files?.file;
    if (!file || file.data.length === 0) return send(res, 422, { error: 'Validation failed: File can\'t be blank' });
    state.media = state.media || {};
    const id = String(Object.keys(state.media).length + 1000);
    state.media[id] = { type: file.type, size: file.data.length, description: multipart.fields.description || null };
    const type = file.type.startsWith('video/') ? 'video' : 'image';
    return send(res, 200, { id, type, url: `${origin}/media/${id}`, description: state.media[id].description });
  }
  if (method === 'POST' && url.pathname === '/api/v1/statuses') {
    const body = json || form || {};
    const text = body.status || '';
    const mediaIds = body.media_ids || body['media_ids[]'] || [];
    const ids = Array.isArray(mediaIds) ? mediaIds : [mediaIds];
    if (!text && ids.length === 0) return send(res, 422, { error: 'Validation failed: Text can\'t be blank' });
    if ([...text].length > config.max_chars) {
      return send(res, 422, { error: `Validation failed: Text character limit of ${config.max_chars} exceeded` });
    }
    for (const id of ids) if (!state.media || !state.media[id]) return send(res, 422, { error: 'Validation failed: Media not found' });
    state.statuses = (state.statuses || 0) + 1;
    const id = String(110000000000000000n + BigInt(state.statuses));
    (state.live = state.live || new Set()).add(id);
    return send(res, 200, {
      id, created_at: new Date().toISOString(), content: `<p>${text}</p>`, visibility: body.visibility || 'public',
      url: `${origin}/@${config.username}/${id}`, uri: `${origin}/users/${config.username}/statuses/${id}`,
      account, media_attachments: ids.map((m) => ({ id: m, type: 'image' })),
    });
  }
  const del = /^\/api\/v1\/statuses\/([^/]+)$/.exec(url.pathname);
  if (method === 'DELETE' && del) {
    if (!state.live || !state.live.delete(del[1])) return send(res, 404, { error: 'Record not found' });
    return send(res, 200, { id: del[1], text: '', account });
  }
  return undefined;
}

function bluesky({ req, res, url, json, body, config, state, req: { method } }) {
  const origin = `http://${req.headers.host}`;
  state.sessions = state.sessions || {};
  const xerr = (status, error, message) => send(res, status, { error, message });
  const nsid = url.pathname.startsWith('/xrpc/') ? url.pathname.slice(6) : null;
  if (!nsid) return undefined;
  if (nsid === 'com.atproto.server.createSession' && method === 'POST') {
    const id = (json && json.identifier || '').replace(/^@/, '').toLowerCase();
    if (!id || !json.password) return xerr(400, 'InvalidRequest', 'Input must have the property "identifier"');
    if (json.password !== config.app_password) return xerr(401, 'AuthenticationRequired', 'Invalid identifier or password');
    const did = `did:plc:${Buffer.from(id).toString('hex').slice(0, 24)}`;
    const accessJwt = `access.${randomId(8)}`;
    state.sessions[accessJwt] = { did, handle: id };
    return send(res, 200, { did, handle: id, email: `${id.split('.')[0]}@example.invalid`, accessJwt, refreshJwt: `refresh.${randomId(8)}`, active: true });
  }
  const token = bearer(req);
  const session = state.sessions[token];
  if (!session) return xerr(401, 'ExpiredToken', 'Token has expired');
  if (nsid === 'app.bsky.actor.getProfile' && method === 'GET') {
    return send(res, 200, { did: session.did, handle: session.handle, displayName: 'Lumen Pottery', avatar: `${origin}/img/avatar/${session.did}.jpg`, followersCount: 7 });
  }
  if (nsid === 'com.atproto.repo.uploadBlob' && method === 'POST') {
    if (body.length === 0) return xerr(400, 'InvalidRequest', 'Request body is empty');
    if (body.length > 1000000) return xerr(400, 'BlobTooLarge', 'This file is too large. It is 1.00MB but the maximum size is 976.56KB.');
    return send(res, 200, { blob: { $type: 'blob', ref: { $link: `bafkrei${randomId(16)}` }, mimeType: req.headers['content-type'] || 'application/octet-stream', size: body.length } });
  }
  if (nsid === 'com.atproto.repo.createRecord' && method === 'POST') {
    if (!json || json.repo !== session.did) return xerr(400, 'InvalidRequest', 'Input/repo must be the authenticated DID');
    const rec = json.record || {};
    if (json.collection !== 'app.bsky.feed.post' || rec.$type !== 'app.bsky.feed.post') return xerr(400, 'InvalidRequest', 'Invalid collection');
    const len = [...new Intl.Segmenter().segment(rec.text || '')].length;
    if (len > config.max_graphemes) return xerr(400, 'InvalidRequest', `Invalid app.bsky.feed.post record: Record/text must not be longer than ${config.max_graphemes} graphemes`);
    if (!rec.createdAt) return xerr(400, 'InvalidRequest', 'Record/createdAt must be a valid datetime');
    const rkey = `3k${randomId(5)}`;
    (state.records = state.records || new Set()).add(`${session.did}/${rkey}`);
    return send(res, 200, { uri: `at://${session.did}/app.bsky.feed.post/${rkey}`, cid: `bafyrei${randomId(16)}` });
  }
  if (nsid === 'com.atproto.repo.deleteRecord' && method === 'POST') {
    if (!json || json.repo !== session.did) return xerr(400, 'InvalidRequest', 'Input/repo must be the authenticated DID');
    if (json.collection !== 'app.bsky.feed.post' || !json.rkey) return xerr(400, 'InvalidRequest', 'Input must have the property "rkey"');
    state.records?.delete(`${session.did}/${json.rkey}`); // deleting what is not there succeeds, as on the network
    return send(res, 200, {});
  }
  return xerr(501, 'MethodNotImplemented', 'Method Not Implemented');
}

function discord({ res, url, json, config, state, req: { method } }) {
  const m = /^\/api\/webhooks\/(\d+)\/([\w-]+)(?:\/messages\/(\d+))?$/.exec(url.pathname);
  if (!m) return undefined;
  if (m[1] !== config.webhook_id || m[2] !== config.webhook_token) return send(res, 401, { message: 'Invalid Webhook Token', code: 50027 });
  const hook = { id: m[1], type: 1, guild_id: '998877', channel_id: '554433', name: 'Lumen announcements', avatar: null, application_id: null, token: m[2] };
  if (m[3]) {
    if (method !== 'DELETE') return undefined;
    if (!state.messages || !state.messages.delete(m[3])) return send(res, 404, { message: 'Unknown Message', code: 10008 });
    res.writeHead(204); return res.end();
  }
  if (method === 'GET') return send(res, 200, hook);
  if (method === 'POST') {
    if (!json || (!json.content && !(json.embeds || []).length)) return send(res, 400, { message: 'Cannot send an empty message', code: 50006 });
    if ((json.content || '').length > 2000) return send(res, 400, { message: 'Invalid Form Body', code: 50035 });
    if (url.searchParams.get('wait') === 'true') {
      const id = String(1200000000000000000n + BigInt((state.sent = (state.sent || 0) + 1)));
      (state.messages = state.messages || new Set()).add(id);
      return send(res, 200, { id, channel_id: hook.channel_id, content: json.content });
    }
    res.writeHead(204); return res.end();
  }
  return undefined;
}

function devto({ req, res, url, json, config, req: { method } }) {
  if (!url.pathname.startsWith('/api/')) return undefined;
  if (req.headers['api-key'] !== config.api_key) return send(res, 401, { error: 'unauthorized', status: 401 });
  if (method === 'GET' && url.pathname === '/api/users/me') {
    return send(res, 200, { type_of: 'user', id: 4242, username: config.username, name: 'Lumen Pottery', profile_image: `http://${req.headers.host}/img/lumen.png` });
  }
  if (method === 'POST' && url.pathname === '/api/articles') {
    const a = json && json.article;
    if (!a || !a.title) return send(res, 422, { error: "Title can't be blank", status: 422 });
    return send(res, 201, { id: 900001, title: a.title, url: `http://${req.headers.host}/${config.username}/${a.title.toLowerCase().replace(/\W+/g, '-')}` });
  }
  return undefined;
}

function reddit({ req, res, url, form, config, state, req: { method } }) {
  state.tokens = state.tokens || {};
  if (method === 'POST' && url.pathname === '/api/v1/access_token') {
    const basic = (req.headers.authorization || '').replace(/^Basic\s+/i, '');
    const [id, secret] = Buffer.from(basic, 'base64').toString().split(':');
    if (id !== config.client_id || secret !== config.client_secret) return send(res, 401, { message: 'Unauthorized', error: 401 });
    if (!form || form.grant_type !== 'password' || form.password !== config.password || !form.username) {
      return send(res, 200, { error: 'invalid_grant' }); // Reddit answers a bad login with 200 and this body
    }
    const token = `rd-${randomId(8)}`;
    state.tokens[token] = form.username;
    return send(res, 200, { access_token: token, token_type: 'bearer', expires_in: 86400, scope: '*' });
  }
  const user = state.tokens[bearer(req)];
  if (url.pathname.startsWith('/api/') && !user) return send(res, 401, { message: 'Unauthorized', error: 401 });
  if (method === 'GET' && url.pathname === '/api/v1/me') {
    return send(res, 200, { name: user, id: 't2_abc', icon_img: `http://${req.headers.host}/img/${user}.png`, total_karma: 12 });
  }
  if (method === 'POST' && url.pathname === '/api/submit') {
    if (!form || !form.title) return send(res, 200, { json: { errors: [['NO_TEXT', 'we need something here', 'title']] } });
    return send(res, 200, { json: { errors: [], data: { url: `https://reddit.example/${form.sr}/comments/abc`, id: 'abc', name: 't3_abc' } } });
  }
  if (method === 'POST' && url.pathname === '/api/del') return send(res, 200, {}); // Reddit answers {} whatever the id
  return undefined;
}

module.exports = { mastodon, bluesky, discord, devto, reddit, DEFAULTS };
