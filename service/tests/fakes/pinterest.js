'use strict';
// Fake Pinterest API v5: the account's boards, Pins (board, title of at most 100 characters,
// description of at most 500, link, alt text, an image by address), DELETE of a Pin, and a page
// per Pin. config: no_boards.

const { send, bearer, randomId, page } = require('./common');
const tokens = require('./tokens');

const DEFAULTS = { no_boards: false };

function handler({ req, res, url, json, config, state, req: { method } }) {
  state.pins = state.pins || {};
  const p = url.pathname;
  const pinPage = /^\/pin\/(\w+)\/?$/.exec(p);
  if (method === 'GET' && pinPage) {
    const pin = state.pins[pinPage[1]];
    return pin ? page(res, pin.title || 'Pin', [pin.description]) : send(res, 404, 'Not found', { 'content-type': 'text/plain' });
  }
  if (method === 'GET' && p === '/') return page(res, 'Lumen Pottery', Object.values(state.pins).map((x) => x.title));
  if (!p.startsWith('/v5/')) return undefined;
  const bad = (status, code, message) => send(res, status, { code, message });
  if (!tokens.check(bearer(req))) return bad(401, 2, 'Authentication failed.');
  if (method === 'GET' && p === '/v5/boards') {
    return send(res, 200, { items: config.no_boards ? [] : [{ id: '549755885175', name: 'Lumen Pottery', privacy: 'PUBLIC' }], bookmark: null });
  }
  if (method === 'POST' && p === '/v5/pins') {
    const b = json || {};
    if (b.board_id !== '549755885175') return bad(404, 2, 'Board not found.');
    const src = b.media_source || {};
    if (src.source_type !== 'image_url' || !src.url) return bad(400, 1, 'media_source must be an image_url with a url.');
    if ([...(b.title || '')].length > 100) return bad(400, 1, 'title must be at most 100 characters.');
    if ([...(b.description || '')].length > 500) return bad(400, 1, 'description must be at most 500 characters.');
    const id = String(1000000000 + Object.keys(state.pins).length + 1) + randomId(1).replace(/\D/g, '');
    state.pins[id] = { id, board_id: b.board_id, title: b.title || '', description: b.description || '', link: b.link || null, alt_text: b.alt_text || null };
    return send(res, 201, { id, ...state.pins[id], created_at: new Date().toISOString() });
  }
  const one = /^\/v5\/pins\/(\w+)$/.exec(p);
  if (method === 'DELETE' && one) {
    if (!state.pins[one[1]]) return bad(404, 50, 'Pin not found.');
    delete state.pins[one[1]];
    res.writeHead(204);
    return res.end();
  }
  return undefined;
}

module.exports = { handler, DEFAULTS };
