'use strict';
// Fake Bluesky server speaking XRPC: createSession, getProfile, uploadBlob, createRecord (with
// the 300-grapheme limit and reply references that must name an existing record), deleteRecord,
// and a page per post under /profile/{handle}/post/{rkey} (the demo's live post).
// config: app_password, max_graphemes.

const { send, bearer, randomId, page } = require('./common');

const DEFAULTS = { app_password: 'abcd-efgh-ijkl-mnop', max_graphemes: 300 };

function handler({ req, res, url, json, body, config, state, req: { method } }) {
  const origin = `http://${req.headers.host}`;
  state.sessions = state.sessions || {};
  state.records = state.records || {};
  const xerr = (status, error, message) => send(res, status, { error, message });
  const postPage = /^\/profile\/([^/]+)\/post\/([^/]+)$/.exec(url.pathname);
  if (method === 'GET' && postPage) {
    const r = Object.values(state.records).find((x) => x.rkey === postPage[2]);
    return r ? page(res, `@${postPage[1]}`, [r.record.text]) : send(res, 404, 'Not found', { 'content-type': 'text/plain' });
  }
  if (method === 'GET' && url.pathname === '/') return page(res, 'Posts', Object.values(state.records).map((r) => r.record.text));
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
  const session = state.sessions[bearer(req)];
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
    if (rec.reply) {
      for (const part of ['root', 'parent']) {
        const ref = rec.reply[part] || {};
        const target = state.records[ref.uri];
        if (!target || target.cid !== ref.cid) return xerr(400, 'InvalidRequest', `Invalid app.bsky.feed.post record: Record/reply/${part} must be a strong reference`);
      }
    }
    const rkey = `3k${randomId(5)}`;
    const uri = `at://${session.did}/app.bsky.feed.post/${rkey}`;
    const cid = `bafyrei${randomId(16)}`;
    state.records[uri] = { uri, cid, rkey, did: session.did, record: rec };
    return send(res, 200, { uri, cid });
  }
  if (nsid === 'com.atproto.repo.deleteRecord' && method === 'POST') {
    if (!json || json.repo !== session.did) return xerr(400, 'InvalidRequest', 'Input/repo must be the authenticated DID');
    delete state.records[`at://${session.did}/${json.collection}/${json.rkey}`];
    return send(res, 200, {});
  }
  return xerr(501, 'MethodNotImplemented', 'Method Not Implemented');
}

module.exports = { handler, DEFAULTS };
