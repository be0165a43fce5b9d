'use strict';
// Fake Threads API (graph.threads.net): containers POST /{user}/threads (TEXT, IMAGE, VIDEO,
// CAROUSEL with children, reply_to_id), GET /{container}?fields=status (IN_PROGRESS for
// config.processing_polls reads, then FINISHED), threads_publish, permalinks, the account's newest
// posts, DELETE, the profile reads of a pasted token (/me, /{id}), and a page per post.

const { send, randomId, page, probe } = require('./common');
const { authorized, graphError, invalidToken, profile } = require('./graph');

const DEFAULTS = { page_token: 'good-page-token', processing_polls: 0, user_id: '2600' };

async function handler({ req, res, url, form, config, state, req: { method } }) {
  state.containers = state.containers || {};
  state.posts = state.posts || {};
  state.order = state.order || [];
  const origin = `http://${req.headers.host}`;
  const p = url.pathname;
  const f = form || {};
  const pageOf = /^\/@[^/]+\/post\/(\w+)$/.exec(p);
  if (method === 'GET' && pageOf) {
    const post = Object.values(state.posts).find((x) => x.code === pageOf[1]);
    return post ? page(res, 'Threads post', [post.text, ...post.replies]) : send(res, 404, 'Not found', { 'content-type': 'text/plain' });
  }
  if (method === 'GET' && p === '/') return page(res, '@lumenpottery', state.order.map((id) => state.posts[id].text));
  if (!authorized(req, url, form, config)) return invalidToken(res);
  const user = (id) => (id === 'me' ? config.user_id : id);
  const create = /^\/(\w+)\/threads$/.exec(p);
  const publish = /^\/(\w+)\/threads_publish$/.exec(p);
  if (method === 'POST' && create) {
    const type = f.media_type;
    if (!['TEXT', 'IMAGE', 'VIDEO', 'CAROUSEL'].includes(type)) return graphError(res, 400, 'Invalid media_type', 100);
    if ([...(f.text || '')].length > 500) return graphError(res, 400, 'The text is longer than 500 characters', 100, 2207050);
    if (type === 'IMAGE' || type === 'VIDEO') {
      const got = await probe(f.image_url || f.video_url || '');
      if (!got.ok) return graphError(res, 400, 'Media download has failed.', 100, 2207052);
    }
    if (type === 'CAROUSEL') {
      const kids = String(f.children || '').split(',').filter(Boolean);
      if (kids.length < 2 || kids.some((k) => !state.containers[k])) return graphError(res, 400, 'Invalid children', 100);
    }
    if (f.reply_to_id && !state.posts[f.reply_to_id]) return graphError(res, 400, 'The post being replied to does not exist', 100);
    const id = `thc-${randomId(6)}`;
    state.containers[id] = { id, user: user(create[1]), text: f.text || '', reply_to: f.reply_to_id || null, text_only: type === 'TEXT', reads: 0, status: 'IN_PROGRESS' };
    return send(res, 200, { id });
  }
  if (method === 'POST' && publish) {
    const c = state.containers[f.creation_id];
    if (!c || c.user !== user(publish[1])) return graphError(res, 400, 'Invalid creation_id', 100);
    if (c.status === 'IN_PROGRESS' && (c.text_only || c.reads > config.processing_polls)) c.status = 'FINISHED';
    if (c.status !== 'FINISHED') return graphError(res, 400, 'The media is not ready to be published', 24, 4279009);
    c.status = 'PUBLISHED';
    const id = `th-${randomId(6)}`;
    state.posts[id] = { id, text: c.text, code: randomId(5), replies: [] };
    if (c.reply_to) state.posts[c.reply_to].replies.push(c.text);
    else state.order.push(id);
    return send(res, 200, { id });
  }
  const list = /^\/(\w+)\/threads$/.exec(p);
  if (method === 'GET' && list) {
    const ids = [...state.order].reverse().slice(0, Number(url.searchParams.get('limit') || 25));
    return send(res, 200, { data: ids.map((id) => ({ id, permalink: `${origin}/@lumenpottery/post/${state.posts[id].code}` })) });
  }
  const one = /^\/([\w-]+)$/.exec(p);
  if (one && method === 'GET') {
    const c = state.containers[one[1]];
    if (c) {
      if (c.status === 'IN_PROGRESS') {
        c.reads += 1;
        if (c.text_only || c.reads > config.processing_polls) c.status = 'FINISHED';
      }
      return send(res, 200, { id: c.id, status: c.status });
    }
    const post = state.posts[one[1]];
    if (post) return send(res, 200, { id: post.id, permalink: `${origin}/@lumenpottery/post/${post.code}`, text: post.text });
    return send(res, 200, profile(req, user(one[1])));
  }
  if (one && method === 'DELETE') {
    if (!state.posts[one[1]]) return graphError(res, 400, 'Object does not exist', 100, 33);
    delete state.posts[one[1]];
    state.order = state.order.filter((x) => x !== one[1]);
    return send(res, 200, { success: true, deleted_id: one[1] });
  }
  return undefined;
}

module.exports = { handler, DEFAULTS };
