'use strict';
// Fake Instagram content publishing, answered on graph.facebook.com (Facebook login) and
// graph.instagram.com (Instagram login) alike: containers (image_url, REELS, STORIES, CAROUSEL of
// up to 10 children; images must be JPEG, which the fake checks by fetching the address),
// GET /{container}?fields=status_code (IN_PROGRESS while it was read config.processing_polls times or fewer, then
// FINISHED; ERROR with config.container_error), media_publish (a container publishes once; the
// daily cap with config.daily_limit_reached), permalinks, the account's newest media, comments,
// and a page per post under /p/{code}/. Published media cannot be deleted.

const { send, randomId, page, probe } = require('./common');
const { authorized, graphError, invalidToken } = require('./graph');

const DEFAULTS = { page_token: 'good-page-token', processing_polls: 0, container_error: false, daily_limit_reached: false };

// One store for both hosts, as both reach the same accounts.
const store = { containers: {}, media: {}, order: [] };

async function handler({ req, res, url, form, config, req: { method } }) {
  const origin = `http://${req.headers.host}`;
  const p = url.pathname;
  const pageOf = /^\/p\/(\w+)\/?$/.exec(p);
  if (method === 'GET' && pageOf) {
    const m = Object.values(store.media).find((x) => x.code === pageOf[1]);
    return m ? page(res, 'Instagram post', [m.caption, ...m.comments]) : send(res, 404, 'Not found', { 'content-type': 'text/plain' });
  }
  if (method === 'GET' && p === '/') return page(res, 'lumenpottery', store.order.map((id) => store.media[id].caption));
  return handleGraph({ req, res, url, form, config, method, origin });
}

// The Graph paths of Instagram; `null` when the path is not Instagram's (the Facebook fake then
// answers it).
async function handleGraph({ req, res, url, form, config, method, origin }) {
  const p = url.pathname;
  const f = form || {};
  const userMedia = /^\/(\d+)\/media$/.exec(p);
  const publish = /^\/(\d+)\/media_publish$/.exec(p);
  const container = /^\/(cont-\w+)$/.exec(p);
  const media = /^\/(ig-\w+)$/.exec(p);
  const comments = /^\/(ig-\w+)\/comments$/.exec(p);
  if (!(userMedia || publish || container || media || comments)) return null;
  if (!authorized(req, url, form, config)) return invalidToken(res);
  const field = (q) => url.searchParams.get(q);

  if (method === 'POST' && userMedia) {
    const type = f.media_type || (f.image_url ? 'IMAGE' : '');
    if (type === 'CAROUSEL') {
      const kids = String(f.children || '').split(',').filter(Boolean);
      if (kids.length < 2 || kids.length > 10) return graphError(res, 400, 'A carousel needs 2 to 10 items', 100, 2207023);
      if (kids.some((k) => !store.containers[k] || !store.containers[k].child)) return graphError(res, 400, 'Invalid children', 100, 2207025);
    } else {
      const address = f.image_url || f.video_url;
      if (!address) return graphError(res, 400, 'Only photo or video can be accepted as media type.', 9004, 2207052, 'The media could not be fetched.');
      const got = await probe(address);
      if (!got.ok) return graphError(res, 400, 'Media download has failed. The media URI doesn\'t meet our requirements.', 9004, 2207052, 'The media could not be fetched from the address.');
      if (f.image_url && got.type !== 'image/jpeg') {
        return graphError(res, 400, 'The image format is not supported.', 36003, 2207009, 'Only JPEG images are supported.');
      }
      if (f.video_url && !got.type.startsWith('video/')) return graphError(res, 400, 'The video format is not supported.', 36003, 2207026);
    }
    const id = `cont-${randomId(6)}`;
    store.containers[id] = {
      id, user: userMedia[1], type, caption: f.caption || '', child: f.is_carousel_item === 'true', children: f.children || '',
      alt: f.alt_text || '', reads: 0, status: 'IN_PROGRESS', error: config.container_error,
    };
    return send(res, 200, { id });
  }
  if (method === 'GET' && container) {
    const c = store.containers[container[1]];
    if (!c) return graphError(res, 400, 'Unsupported get request.', 100, 33);
    if (c.status === 'IN_PROGRESS') {
      c.reads += 1;
      if (c.error) c.status = 'ERROR';
      else if (c.reads > config.processing_polls) c.status = 'FINISHED';
    }
    const out = { id: c.id, status_code: c.status };
    if (c.status === 'ERROR') out.status = 'Error: Media upload has failed with error code 2207026';
    return send(res, 200, out);
  }
  if (method === 'POST' && publish) {
    if (config.daily_limit_reached) return graphError(res, 400, 'Application request limit reached', 9, 2207042, 'You reached the maximum number of posts that is allowed to be published by Content Publishing API.');
    const c = store.containers[f.creation_id];
    if (!c || c.user !== publish[1]) return graphError(res, 400, 'Invalid creation_id', 100, 2207006);
    if (c.status === 'PUBLISHED') return graphError(res, 400, 'The media has already been published', 9007, 2207027);
    if (c.status !== 'FINISHED') return graphError(res, 400, 'Media ID is not available', 9007, 2207027, 'The media is not ready for publishing, please wait for a moment.');
    c.status = 'PUBLISHED';
    const id = `ig-${randomId(6)}`;
    store.media[id] = { id, user: c.user, caption: c.caption, type: c.type, code: randomId(5), comments: [] };
    store.order.push(id);
    return send(res, 200, { id });
  }
  if (method === 'GET' && userMedia) {
    const mine = store.order.filter((id) => store.media[id].user === userMedia[1]).reverse();
    const limit = Number(field('limit') || 25);
    return send(res, 200, { data: mine.slice(0, limit).map((id) => ({ id, permalink: `${origin}/p/${store.media[id].code}/` })) });
  }
  if (media && method === 'GET') {
    const m = store.media[media[1]];
    if (!m) return graphError(res, 400, 'Unsupported get request.', 100, 33);
    return send(res, 200, { id: m.id, permalink: `${origin}/p/${m.code}/`, caption: m.caption });
  }
  if (media && method === 'DELETE') return graphError(res, 400, 'Unsupported delete request.', 100, 33);
  if (method === 'POST' && comments) {
    const m = store.media[comments[1]];
    if (!m) return graphError(res, 400, 'Unsupported post request.', 100, 33);
    if (!f.message) return graphError(res, 400, 'The parameter message is required', 100);
    m.comments.push(f.message);
    return send(res, 200, { id: `igc-${randomId(6)}` });
  }
  return null;
}

module.exports = { handler, handleGraph, DEFAULTS, store };
