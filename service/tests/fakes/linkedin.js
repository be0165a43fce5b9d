'use strict';
// Fake LinkedIn versioned REST API: every call needs a provider token, a LinkedIn-Version header
// (YYYYMM) and X-Restli-Protocol-Version 2.0.0. Images: initializeUpload, then PUT of the bytes to
// the given address. Posts: POST /rest/posts (author must be the token's member; commentary must
// escape little text's reserved characters; media must be uploaded images, multiImage 2-20) with
// the id in the x-restli-id header; comments under /rest/socialActions/{urn}/comments; DELETE of a
// post; a page per post under /feed/update/{urn}. config: member (the sub of the fake's profile).

const { send, bearer, randomId, page } = require('./common');
const tokens = require('./tokens');

const DEFAULTS = { member: 'li-77' };
const RESERVED = new Set('|{}@[]()<>#\\*_~');

// True when every reserved character is escaped or part of a {hashtag|\#|tag} template.
function littleTextOk(text) {
  const s = text.replace(/\{hashtag\|\\#\|(?:[^{}\\]|\\.)*\}/g, '');
  for (let i = 0; i < s.length; i += 1) {
    if (s[i] === '\\') { i += 1; continue; }
    if (RESERVED.has(s[i])) return false;
  }
  return true;
}

function handler({ req, res, url, json, body, config, state, req: { method } }) {
  state.images = state.images || {};
  state.posts = state.posts || {};
  const origin = `http://${req.headers.host}`;
  const p = url.pathname;
  const feed = /^\/feed\/update\/(.+)$/.exec(p);
  if (method === 'GET' && feed) {
    const post = state.posts[decodeURIComponent(feed[1])];
    return post ? page(res, 'LinkedIn post', [post.commentary]) : send(res, 404, 'Not found', { 'content-type': 'text/plain' });
  }
  if (method === 'GET' && p === '/') return page(res, 'Lumen Pottery', Object.values(state.posts).map((x) => x.commentary));
  const upload = /^\/dms-uploads\/(\w+)$/.exec(p);
  if (method === 'PUT' && upload) {
    const img = state.images[upload[1]];
    if (!tokens.check(bearer(req)) || !img) return send(res, 401, { message: 'Unauthorized' });
    img.size = body.length;
    img.status = body.length > 0 ? 'AVAILABLE' : 'PROCESSING_FAILED';
    return send(res, 201, '');
  }
  if (!p.startsWith('/rest/')) return undefined;
  const fail = (status, message, code) => send(res, status, { status, serviceErrorCode: code || 0, code: code ? String(code) : 'ERROR', message });
  if (!tokens.check(bearer(req))) return fail(401, 'Invalid access token', 65600);
  if (!/^\d{6}$/.test(req.headers['linkedin-version'] || '')) return fail(426, 'A valid LinkedIn-Version header is required (YYYYMM).', 0);
  if (req.headers['x-restli-protocol-version'] !== '2.0.0') return fail(400, 'X-Restli-Protocol-Version 2.0.0 is required.', 0);
  const author = `urn:li:person:${config.member}`;
  if (method === 'POST' && p === '/rest/images' && url.searchParams.get('action') === 'initializeUpload') {
    const owner = json && json.initializeUploadRequest && json.initializeUploadRequest.owner;
    if (owner !== author) return fail(403, 'Not enough permissions to act as this owner.', 100);
    const id = `D4E${randomId(6)}`;
    state.images[id] = { id, status: 'WAITING_UPLOAD' };
    return send(res, 200, { value: { uploadUrlExpiresAt: Date.now() + 3600000, uploadUrl: `${origin}/dms-uploads/${id}`, image: `urn:li:image:${id}` } });
  }
  if (method === 'POST' && p === '/rest/posts') {
    if (!json || json.author !== author) return fail(403, `Author must be ${author}.`, 100);
    if (json.lifecycleState !== 'PUBLISHED' || !json.distribution || json.visibility !== 'PUBLIC') return fail(422, 'lifecycleState, distribution and visibility are required.', 0);
    const text = json.commentary || '';
    if (!littleTextOk(text)) return fail(422, 'commentary holds an unescaped reserved character', 0);
    if ([...text].length > 3000) return fail(422, 'commentary is longer than 3000 characters', 0);
    const content = json.content || {};
    const ids = content.media ? [content.media.id] : content.multiImage ? content.multiImage.images.map((i) => i.id) : [];
    if (content.multiImage && (ids.length < 2 || ids.length > 20)) return fail(422, 'multiImage takes 2 to 20 images', 0);
    for (const urn of ids) {
      const img = state.images[String(urn).replace('urn:li:image:', '')];
      if (!img || img.status !== 'AVAILABLE') return fail(422, `Image ${urn} is not available`, 0);
    }
    if (Object.values(state.posts).some((x) => x.commentary === text)) return fail(422, 'Content is a duplicate of a recent post', 0);
    const urn = `urn:li:share:${7000000000000000000n + BigInt(Object.keys(state.posts).length + 1)}`;
    state.posts[urn] = { urn, commentary: text, images: ids, comments: [] };
    res.writeHead(201, { 'x-restli-id': urn, 'x-linkedin-id': urn });
    return res.end();
  }
  const comments = /^\/rest\/socialActions\/([^/]+)\/comments$/.exec(p);
  if (method === 'POST' && comments) {
    const urn = decodeURIComponent(comments[1]);
    const post = state.posts[urn];
    if (!post) return fail(404, 'Not Found', 0);
    if (!json || json.actor !== author || json.object !== urn || !json.message || !json.message.text) return fail(422, 'actor, object and message are required', 0);
    const id = `urn:li:comment:(${urn},${randomId(4)})`;
    post.comments.push(json.message.text);
    res.writeHead(201, { 'x-restli-id': id, 'content-type': 'application/json' });
    return res.end(JSON.stringify({ id, message: json.message }));
  }
  const one = /^\/rest\/posts\/([^/]+)$/.exec(p);
  if (method === 'DELETE' && one) {
    const urn = decodeURIComponent(one[1]);
    if (!state.posts[urn]) return fail(404, 'Not Found', 0);
    delete state.posts[urn];
    res.writeHead(204);
    return res.end();
  }
  return undefined;
}

module.exports = { handler, DEFAULTS, littleTextOk };
