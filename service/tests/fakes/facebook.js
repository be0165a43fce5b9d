'use strict';
// Fake Graph API for Facebook Pages (and, on the same host, Instagram accounts that signed in
// through Facebook; instagram.js answers those paths): /{page}/feed (message, link,
// attached_media), /{page}/photos (by address, published or not; the fake fetches the address like
// Facebook does), /{page}/videos (file_url), /{post}/comments, DELETE of a post, the profile reads
// of a pasted token, and a page per post under /{page}/posts/{id}.

const { send, randomId, page, probe } = require('./common');
const { authorized, graphError, invalidToken, profile } = require('./graph');
const instagram = require('./instagram');

// Instagram's knobs too: its accounts signed in through Facebook are answered here.
const DEFAULTS = { ...instagram.DEFAULTS, page_token: 'good-page-token' };

async function handler(ctx) {
  const { req, res, url, form, config, state } = ctx;
  const { method } = req;
  state.posts = state.posts || {};
  state.photos = state.photos || {};
  const p = url.pathname;
  const f = form || {};
  const postPage = /^\/(\d+)\/(?:posts|videos)\/(\w+)$/.exec(p);
  if (method === 'GET' && postPage) {
    const post = state.posts[`${postPage[1]}_${postPage[2]}`] || state.posts[postPage[2]];
    return post ? page(res, 'Facebook post', [post.message, ...post.comments]) : send(res, 404, 'Not found', { 'content-type': 'text/plain' });
  }
  if (method === 'GET' && p === '/') return page(res, 'Lumen Pottery', Object.values(state.posts).map((x) => x.message));
  if (method === 'GET' && /^\/p\/\w+\/?$/.test(p)) return instagram.handler(ctx);
  const ig = await instagram.handleGraph({ req, res, url, form, config, method, origin: `http://${req.headers.host}` });
  if (ig !== null) return ig;
  if (!authorized(req, url, form, config)) return invalidToken(res);
  const edge = /^\/(\d+)\/(feed|photos|videos)$/.exec(p);
  if (method === 'POST' && edge) {
    const [, pageId, kind] = edge;
    const newPost = (message, extra = {}) => {
      const id = `${pageId}_${Date.now()}${randomId(2).replace(/\D/g, '')}`;
      state.posts[id] = { id, message: message || '', comments: [], ...extra };
      return id;
    };
    if (kind === 'feed') {
      const attached = Object.keys(f).filter((k) => /^attached_media\[\d+\]$/.test(k)).map((k) => JSON.parse(f[k]).media_fbid);
      if (!f.message && !f.link && !attached.length) return graphError(res, 400, '(#100) Missing message or attachment', 100);
      for (const a of attached) {
        if (!state.photos[a] || state.photos[a].published) return graphError(res, 400, '(#100) attached_media must be unpublished photos of this Page', 100);
        state.photos[a].published = true;
      }
      return send(res, 200, { id: newPost(f.message, { link: f.link || null, photos: attached }) });
    }
    const address = kind === 'photos' ? f.url : f.file_url;
    const got = await probe(address || '');
    if (!got.ok || !got.type.startsWith(kind === 'photos' ? 'image/' : 'video/')) {
      return graphError(res, 400, kind === 'photos' ? '(#324) Missing or invalid image file' : '(#352) The video file you selected is in a format that we don\'t support.', kind === 'photos' ? 324 : 352);
    }
    const photo = `${Date.now()}${randomId(2).replace(/\D/g, '')}`;
    if (kind === 'photos' && f.published === 'false') {
      state.photos[photo] = { id: photo, published: false };
      return send(res, 200, { id: photo });
    }
    if (kind === 'videos') {
      state.posts[photo] = { id: photo, message: f.description || '', comments: [] };
      return send(res, 200, { id: photo });
    }
    return send(res, 200, { id: photo, post_id: newPost(f.caption) });
  }
  const comments = /^\/([\d_]+)\/comments$/.exec(p);
  if (method === 'POST' && comments) {
    const post = state.posts[comments[1]];
    if (!post) return graphError(res, 400, 'Unsupported post request. Object does not exist', 100, 33);
    if (!f.message) return graphError(res, 400, '(#100) Missing message', 100);
    post.comments.push(f.message);
    return send(res, 200, { id: `${comments[1]}_${randomId(3)}` });
  }
  const one = /^\/([\d_]+)$/.exec(p);
  if (one && method === 'DELETE') {
    if (!state.posts[one[1]]) return graphError(res, 400, 'Unsupported delete request. Object does not exist', 100, 33);
    delete state.posts[one[1]];
    return send(res, 200, { success: true });
  }
  if (one && method === 'GET') return send(res, 200, profile(req, one[1]));
  return undefined;
}

module.exports = { handler, DEFAULTS };
