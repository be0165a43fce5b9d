'use strict';
// Fake Discord webhook: GET (the webhook object), execute (JSON or multipart with files; ?wait=true
// answers the message), and message deletion. config: webhook_id, webhook_token.

const { send, randomId, page } = require('./common');

const DEFAULTS = { webhook_id: '112233445566778899', webhook_token: 'good-webhook-token' };

function handler({ res, url, json, multipart, config, state, req: { method } }) {
  state.messages = state.messages || {};
  if (method === 'GET' && url.pathname === '/') return page(res, 'Lumen announcements', Object.values(state.messages).map((m) => m.content));
  const m = /^\/api\/webhooks\/(\d+)\/([\w-]+)(?:\/messages\/(\w+))?$/.exec(url.pathname);
  if (!m) return undefined;
  if (m[1] !== config.webhook_id || m[2] !== config.webhook_token) return send(res, 401, { message: 'Invalid Webhook Token', code: 50027 });
  const hook = { id: m[1], type: 1, guild_id: '998877', channel_id: '554433', name: 'Lumen announcements', avatar: null, application_id: null, token: m[2] };
  if (m[3]) {
    if (method !== 'DELETE') return undefined;
    if (!state.messages[m[3]]) return send(res, 404, { message: 'Unknown Message', code: 10008 });
    delete state.messages[m[3]];
    res.writeHead(204);
    return res.end();
  }
  if (method === 'GET') return send(res, 200, hook);
  if (method === 'POST') {
    const payload = multipart ? JSON.parse(multipart.fields.payload_json || '{}') : json;
    const files = multipart ? Object.keys(multipart.files).length : 0;
    if (!payload || (!payload.content && !(payload.embeds || []).length && !files)) return send(res, 400, { message: 'Cannot send an empty message', code: 50006 });
    if ((payload.content || '').length > 2000) return send(res, 400, { message: 'Invalid Form Body', code: 50035 });
    const id = randomId(9);
    state.messages[id] = { id, content: payload.content || '', files };
    if (url.searchParams.get('wait') === 'true') return send(res, 200, { id, channel_id: hook.channel_id, content: payload.content, attachments: files });
    res.writeHead(204);
    return res.end();
  }
  return undefined;
}

module.exports = { handler, DEFAULTS };
