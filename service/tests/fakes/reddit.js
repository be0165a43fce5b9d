'use strict';
// Fake Reddit: the script app's password grant, /api/v1/me, /api/submit, /api/comment, /api/del,
// and a page per post. config: client_id, client_secret, password.

const { send, bearer, randomId, page } = require('./common');

const DEFAULTS = { client_id: 'good-client', client_secret: 'good-secret', password: 'good-password' };

function handler({ req, res, url, form, config, state, req: { method } }) {
  state.tokens = state.tokens || {};
  state.things = state.things || {};
  const origin = `http://${req.headers.host}`;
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
  const post = /^\/r\/[^/]+\/comments\/(\w+)$/.exec(url.pathname);
  if (method === 'GET' && post) {
    const t = state.things[`t3_${post[1]}`];
    return t ? page(res, t.title, [t.text]) : send(res, 404, 'Not found', { 'content-type': 'text/plain' });
  }
  const user = state.tokens[bearer(req)];
  if (url.pathname.startsWith('/api/') && !user) return send(res, 401, { message: 'Unauthorized', error: 401 });
  if (method === 'GET' && url.pathname === '/api/v1/me') {
    return send(res, 200, { name: user, id: 't2_abc', icon_img: `${origin}/img/${user}.png`, total_karma: 12 });
  }
  if (method === 'POST' && url.pathname === '/api/submit') {
    if (!form || !form.title) return send(res, 200, { json: { errors: [['NO_TEXT', 'we need something here', 'title']] } });
    const id = randomId(3);
    const name = `t3_${id}`;
    state.things[name] = { name, title: form.title, text: form.text || form.url || '' };
    return send(res, 200, { json: { errors: [], data: { url: `${origin}/r/${form.sr}/comments/${id}`, id, name } } });
  }
  if (method === 'POST' && url.pathname === '/api/comment') {
    if (!form || !state.things[form.thing_id]) return send(res, 200, { json: { errors: [['INVALID_THING', 'that thing does not exist', 'thing_id']] } });
    const name = `t1_${randomId(3)}`;
    state.things[name] = { name, parent: form.thing_id, text: form.text };
    return send(res, 200, { json: { errors: [], data: { things: [{ kind: 't1', data: { name, id: name.slice(3), body: form.text, permalink: `/comments/${name}` } }] } } });
  }
  if (method === 'POST' && url.pathname === '/api/del') {
    delete state.things[form && form.id];
    return send(res, 200, {});
  }
  return undefined;
}

module.exports = { handler, DEFAULTS };
