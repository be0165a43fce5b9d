'use strict';
// Fake Mastodon instance: verify_credentials, v2 media (202 while "processing", then GET
// /api/v1/media/:id answers 206 until done), statuses with replies and Idempotency-Key, status
// deletion, the instance document, and a page per status (the demo's live post).
// config: token, username, max_chars, processing (polls a media stays in processing).

const { send, bearer, page } = require('./common');

const DEFAULTS = { token: 'good-token', username: 'lumen', max_chars: 500, processing: 0 };

function handler({ req, res, url, json, form, multipart, config, state, req: { method } }) {
  const origin = `http://${req.headers.host}`;
  state.statuses = state.statuses || {};
  state.keys = state.keys || {};
  state.media = state.media || {};
  const account = {
    id: '109876', username: config.username, acct: config.username, display_name: 'Lumen Pottery',
    avatar: `${origin}/avatars/lumen.png`, url: `${origin}/@${config.username}`, followers_count: 42,
  };
  const p = url.pathname;
  const statusPage = /^\/@[^/]+\/(\d+)$/.exec(p);
  if (method === 'GET' && statusPage) {
    const s = state.statuses[statusPage[1]];
    return s ? page(res, `Status ${s.id}`, [s.text]) : send(res, 404, 'Not found', { 'content-type': 'text/plain' });
  }
  if (method === 'GET' && (p === '/' || p === `/@${config.username}`)) {
    return page(res, `@${config.username}`, Object.values(state.statuses).map((s) => s.text));
  }
  if (p === '/api/v1/instance' || p === '/api/v2/instance') {
    return send(res, 200, { uri: req.headers.host, domain: req.headers.host, title: 'Fake Mastodon', version: '4.2.0' });
  }
  if (!p.startsWith('/api/')) return undefined;
  if (bearer(req) !== config.token) return send(res, 401, { error: 'The access token is invalid' });
  if (method === 'GET' && p === '/api/v1/accounts/verify_credentials') return send(res, 200, account);
  if (method === 'POST' && p === '/api/v2/media') {
    const file = multipart?.files?.file;
    if (!file || file.data.length === 0) return send(res, 422, { error: 'Validation failed: File can\'t be blank' });
    const id = String(Object.keys(state.media).length + 1000);
    state.media[id] = { type: file.type, size: file.data.length, description: multipart.fields.description || null, polls: config.processing };
    const type = file.type.startsWith('video/') ? 'video' : 'image';
    const processing = state.media[id].polls > 0;
    return send(res, processing ? 202 : 200, { id, type, url: processing ? null : `${origin}/media/${id}`, description: state.media[id].description });
  }
  const media = /^\/api\/v1\/media\/(\d+)$/.exec(p);
  if (method === 'GET' && media) {
    const m = state.media[media[1]];
    if (!m) return send(res, 404, { error: 'Record not found' });
    if (m.polls > 0) { m.polls -= 1; return send(res, 206, { id: media[1], url: null }); }
    return send(res, 200, { id: media[1], url: `${origin}/media/${media[1]}` });
  }
  const one = /^\/api\/v1\/statuses\/(\d+)$/.exec(p);
  if (one && (method === 'GET' || method === 'DELETE')) {
    const s = state.statuses[one[1]];
    if (!s) return send(res, 404, { error: 'Record not found' });
    if (method === 'DELETE') delete state.statuses[one[1]];
    return send(res, 200, s.json);
  }
  if (method === 'POST' && p === '/api/v1/statuses') {
    const key = req.headers['idempotency-key'];
    if (key && state.keys[key]) return send(res, 200, state.statuses[state.keys[key]]?.json || {});
    const body = json || form || {};
    const text = body.status || '';
    const mediaIds = body.media_ids || body['media_ids[]'] || [];
    const ids = Array.isArray(mediaIds) ? mediaIds : [mediaIds];
    if (!text && ids.length === 0) return send(res, 422, { error: 'Validation failed: Text can\'t be blank' });
    if ([...text].length > config.max_chars) {
      return send(res, 422, { error: `Validation failed: Text character limit of ${config.max_chars} exceeded` });
    }
    for (const id of ids) if (!state.media[id]) return send(res, 422, { error: 'Validation failed: Media not found' });
    if (body.in_reply_to_id && !state.statuses[body.in_reply_to_id]) return send(res, 404, { error: 'Record not found' });
    state.count = (state.count || 0) + 1;
    const id = String(110000000000000000n + BigInt(state.count));
    const json_ = {
      id, created_at: new Date().toISOString(), content: `<p>${text}</p>`, visibility: body.visibility || 'public',
      in_reply_to_id: body.in_reply_to_id || null,
      url: `${origin}/@${config.username}/${id}`, uri: `${origin}/users/${config.username}/statuses/${id}`,
      account, media_attachments: ids.map((m) => ({ id: m, type: 'image' })),
    };
    state.statuses[id] = { id, text, json: json_ };
    if (key) state.keys[key] = id;
    return send(res, 200, json_);
  }
  return undefined;
}

module.exports = { handler, DEFAULTS };
