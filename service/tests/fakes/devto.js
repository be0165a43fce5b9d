'use strict';
// Fake Dev.to (Forem API): the user, articles (create, and unpublish with PUT), and each article's
// page. config: api_key, username.

const { send, page } = require('./common');

const DEFAULTS = { api_key: 'good-key', username: 'lumen_dev' };

function handler({ req, res, url, json, config, state, req: { method } }) {
  state.articles = state.articles || {};
  const origin = `http://${req.headers.host}`;
  if (method === 'GET' && !url.pathname.startsWith('/api/')) {
    const a = Object.values(state.articles).find((x) => new URL(x.url).pathname === url.pathname && x.published);
    if (a) return page(res, a.title, [a.body_markdown]);
    if (url.pathname === '/') return page(res, config.username, Object.values(state.articles).filter((x) => x.published).map((x) => x.title));
    return undefined;
  }
  if (!url.pathname.startsWith('/api/')) return undefined;
  if (req.headers['api-key'] !== config.api_key) return send(res, 401, { error: 'unauthorized', status: 401 });
  if (method === 'GET' && url.pathname === '/api/users/me') {
    return send(res, 200, { type_of: 'user', id: 4242, username: config.username, name: 'Lumen Pottery', profile_image: `${origin}/img/lumen.png` });
  }
  if (method === 'POST' && url.pathname === '/api/articles') {
    const a = json && json.article;
    if (!a || !a.title) return send(res, 422, { error: "Title can't be blank", status: 422 });
    state.count = (state.count || 900000) + 1;
    const article = { id: state.count, title: a.title, body_markdown: a.body_markdown || '', published: !!a.published,
      url: `${origin}/${config.username}/${a.title.toLowerCase().replace(/\W+/g, '-')}-${state.count}` };
    state.articles[article.id] = article;
    return send(res, 201, article);
  }
  const one = /^\/api\/articles\/(\d+)$/.exec(url.pathname);
  if (one && method === 'PUT') {
    const a = state.articles[one[1]];
    if (!a) return send(res, 404, { error: 'not found', status: 404 });
    if (json && json.article && json.article.published === false) a.published = false;
    return send(res, 200, a);
  }
  return undefined;
}

module.exports = { handler, DEFAULTS };
