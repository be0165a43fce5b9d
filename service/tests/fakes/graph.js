'use strict';
// What the fake Graph APIs (Facebook Pages, Instagram, Threads) share: the token of a call (form
// body, query or Authorization header), Graph's error shape, and the profile reads of a pasted token.

const { send, bearer } = require('./common');
const tokens = require('./tokens');

function tokenOf(req, url, form) {
  return (form && form.access_token) || url.searchParams.get('access_token') || bearer(req);
}

function authorized(req, url, form, config) {
  const t = tokenOf(req, url, form);
  return Boolean(t && (tokens.check(t) || t === config.page_token));
}

function graphError(res, status, message, code, subcode, userMsg) {
  const error = { message, type: 'OAuthException', code, fbtrace_id: 'AbCdEfGh' };
  if (subcode) error.error_subcode = subcode;
  if (userMsg) error.error_user_msg = userMsg;
  return send(res, status, { error });
}

function invalidToken(res) {
  return graphError(res, 400, 'Invalid OAuth access token - Cannot parse access token', 190);
}

function profile(req, id) {
  const pic = `http://${req.headers.host}/img/profile.png`;
  return { id, name: 'Lumen Pottery', username: 'lumenpottery', picture: { data: { url: pic } }, profile_picture_url: pic, threads_profile_picture_url: pic };
}

module.exports = { tokenOf, authorized, graphError, invalidToken, profile };
