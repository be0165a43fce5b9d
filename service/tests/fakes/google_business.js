'use strict';
// Fake Google Business Profile APIs on one host: the account list (Account Management v1), the
// first account's locations (Business Information v1, readMask required), local posts (My Business
// v4: summary of at most 1,500 characters, a photo by address, a call-to-action whose CALL has no
// url and whose other types need one), their deletion, and a page per post.

const { send, bearer, randomId, page } = require('./common');
const tokens = require('./tokens');

const DEFAULTS = { account: 'accounts/1080', location: 'locations/2090' };
const ACTIONS = new Set(['BOOK', 'ORDER', 'SHOP', 'LEARN_MORE', 'SIGN_UP', 'CALL']);

function handler({ req, res, url, json, config, state, req: { method } }) {
  state.posts = state.posts || {};
  const origin = `http://${req.headers.host}`;
  const p = url.pathname;
  const bad = (message) => send(res, 400, { error: { code: 400, message, status: 'INVALID_ARGUMENT' } });
  const postPage = /^\/posts\/(\w+)$/.exec(p);
  if (method === 'GET' && postPage) {
    const post = Object.values(state.posts).find((x) => x.id === postPage[1]);
    return post ? page(res, 'Lumen Pottery Porto — update', [post.summary]) : send(res, 404, 'Not found', { 'content-type': 'text/plain' });
  }
  if (method === 'GET' && p === '/') return page(res, 'Lumen Pottery Porto', Object.values(state.posts).map((x) => x.summary));
  if (!p.startsWith('/v1/') && !p.startsWith('/v4/')) return undefined;
  if (!tokens.check(bearer(req))) return send(res, 401, { error: { code: 401, message: 'Request had invalid authentication credentials.', status: 'UNAUTHENTICATED' } });
  if (method === 'GET' && p === '/v1/accounts') {
    return send(res, 200, { accounts: [{ name: config.account, accountName: 'Lumen Pottery', type: 'LOCATION_GROUP', verificationState: 'VERIFIED' }] });
  }
  if (method === 'GET' && p === `/v1/${config.account}/locations`) {
    if (!url.searchParams.get('readMask')) return bad('Request must contain a readMask.');
    return send(res, 200, { locations: [{ name: config.location, title: 'Lumen Pottery Porto' }] });
  }
  if (method === 'POST' && p === `/v4/${config.account}/${config.location}/localPosts`) {
    const b = json || {};
    if (!b.summary && !(b.media || []).length) return bad('A local post needs a summary or media.');
    if ([...(b.summary || '')].length > 1500) return bad('summary must be at most 1500 characters.');
    const cta = b.callToAction;
    if (cta) {
      if (!ACTIONS.has(cta.actionType)) return bad(`Unknown actionType ${cta.actionType}.`);
      if (cta.actionType === 'CALL' && cta.url) return bad('A CALL action takes no url; it calls the location\'s phone.');
      if (cta.actionType !== 'CALL' && !cta.url) return bad(`A ${cta.actionType} action needs a url.`);
    }
    for (const m of b.media || []) if (m.mediaFormat !== 'PHOTO' || !m.sourceUrl) return bad('media must be PHOTO items with a sourceUrl.');
    const id = randomId(6);
    const name = `${config.account}/${config.location}/localPosts/${id}`;
    state.posts[name] = { id, name, summary: b.summary || '', callToAction: cta || null };
    return send(res, 200, { name, languageCode: b.languageCode, summary: b.summary, state: 'LIVE', topicType: b.topicType,
      callToAction: cta, searchUrl: `${origin}/posts/${id}`, createTime: new Date().toISOString() });
  }
  const one = /^\/v4\/(accounts\/\w+\/locations\/\w+\/localPosts\/\w+)$/.exec(p);
  if (method === 'DELETE' && one) {
    if (!state.posts[one[1]]) return send(res, 404, { error: { code: 404, message: 'Requested entity was not found.', status: 'NOT_FOUND' } });
    delete state.posts[one[1]];
    return send(res, 200, {});
  }
  return undefined;
}

module.exports = { handler, DEFAULTS };
