'use strict';
// Fakes of the media sources: Unsplash's API (search, photo files, download_location), GIPHY's
// (search, trending, GIF files), Google Drive API v3 (files.get?alt=media, token revoke) and an
// S3-compatible object store that checks AWS Signature V4 on every request.

const crypto = require('node:crypto');
const { send, bearer } = require('./common');
const { png } = require('./png');

const DEFAULTS = {
  unsplash: { key: 'fake-unsplash-key' },
  giphy: { key: 'fake-giphy-key' },
  drive: {},
  s3: { access_key: 'fake-access', secret_key: 'fake-secret-key', region: 'us-east-1' },
};

const origin = (req) => `http://${req.headers.host}`;
// Two frames, 24×24, looping: a real animated GIF.
const GIF = Buffer.from('R0lGODlhGAAYAPAAAPJOKQAAACH5BAAAAAAAIf8LTkVUU0NBUEUyLjADAQAAACwAAAAAGAAYAAACFoSPqcvtD6OctNqLs968+w+G4kiWUwEAIfkEAAAAAAAsAAAAABgAGACAJWPrAAAAAhaEj6nL7Q+jnLTai7PevPsPhuJIllMBADs=', 'base64');

function unsplash({ req, res, url, config, state }) {
  const p = url.pathname;
  if (p.startsWith('/photo-files/')) {
    const [w, h] = [Number(url.searchParams.get('w') || 1200), Number(url.searchParams.get('h') || 800)];
    return send(res, 200, png(w, h, [16, 120, 90], [230, 200, 120]), { 'content-type': 'image/png' });
  }
  if ((req.headers.authorization || '') !== `Client-ID ${config.key}`) {
    return send(res, 401, { errors: ['OAuth error: The access token is invalid'] });
  }
  const dl = /^\/photos\/([\w-]+)\/download$/.exec(p);
  if (dl) {
    state.downloads = (state.downloads || 0) + 1;
    return send(res, 200, { url: `${origin(req)}/photo-files/${dl[1]}` });
  }
  if (p === '/search/photos') {
    const q = (url.searchParams.get('query') || '').trim();
    const per = Math.min(30, Number(url.searchParams.get('per_page') || 10));
    const results = q === 'nothing' ? [] : Array.from({ length: Math.min(per, 6) }, (_, i) => {
      const id = `${q.replace(/\W+/g, '-')}-${i + 1}`;
      const [w, h] = i % 2 ? [800, 1200] : [1200, 800];
      const file = `${origin(req)}/photo-files/${id}?w=${w}&h=${h}`;
      return {
        id, width: w, height: h, alt_description: `${q} photo ${i + 1}`, description: null,
        urls: { raw: file, full: file, regular: file, small: `${origin(req)}/photo-files/${id}?w=${w / 4}&h=${h / 4}`, thumb: file },
        user: { name: `Photographer ${i + 1}` },
        links: { download_location: `${origin(req)}/photos/${id}/download?ixid=fake` },
      };
    });
    return send(res, 200, { total: results.length, total_pages: 1, results });
  }
  return undefined;
}

function giphy({ res, req, url, config }) {
  const p = url.pathname;
  if (p.startsWith('/media/')) return send(res, 200, GIF, { 'content-type': 'image/gif' });
  if (p !== '/v1/gifs/search' && p !== '/v1/gifs/trending') return undefined;
  if (url.searchParams.get('api_key') !== config.key) return send(res, 401, { meta: { status: 401, msg: 'Unauthorized' } });
  const q = url.searchParams.get('q') || 'trending';
  const limit = Math.min(50, Number(url.searchParams.get('limit') || 25));
  const data = q === 'nothing' ? [] : Array.from({ length: Math.min(limit, 8) }, (_, i) => {
    const id = `${q.replace(/\W+/g, '')}${i + 1}`;
    return {
      type: 'gif', id, title: `${q} GIF ${i + 1}`, rating: url.searchParams.get('rating') || 'g',
      images: {
        original: { url: `${origin(req)}/media/${id}/giphy.gif`, width: '24', height: '24' },
        fixed_width_small: { url: `${origin(req)}/media/${id}/100w.gif` },
      },
    };
  });
  return send(res, 200, { data, meta: { status: 200, msg: 'OK' }, pagination: { count: data.length } });
}

function drive({ req, res, url, state }) {
  const p = url.pathname;
  if (p === '/revoke' && req.method === 'POST') {
    state.revoked = (state.revoked || 0) + 1;
    return send(res, 200, {});
  }
  const m = /^\/drive\/v3\/files\/([\w-]+)$/.exec(p);
  if (!m) return undefined;
  if (!bearer(req)) return send(res, 401, { error: { code: 401, message: 'Request is missing required authentication credential.' } });
  if (url.searchParams.get('alt') !== 'media') return send(res, 200, { id: m[1], name: `${m[1]}.png`, mimeType: 'image/png' });
  if (m[1] === 'missing') return send(res, 404, { error: { code: 404, message: `File not found: ${m[1]}.` } });
  return send(res, 200, png(640, 480, [40, 90, 200], [250, 250, 250]), { 'content-type': 'image/png' });
}

// ---- S3 with Signature V4 ----
const hmac = (key, text) => crypto.createHmac('sha256', key).update(text).digest();
const sha256hex = (data) => crypto.createHash('sha256').update(data).digest('hex');

function signatureProblem(req, url, body, config) {
  const auth = req.headers.authorization || '';
  const m = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/s3\/aws4_request,\s*SignedHeaders=([^,]+),\s*Signature=([0-9a-f]{64})$/.exec(auth);
  if (!m) return 'AccessDenied';
  const [, access, date, region, signedHeaders, signature] = m;
  if (access !== config.access_key) return 'InvalidAccessKeyId';
  const amzDate = req.headers['x-amz-date'] || '';
  const declared = req.headers['x-amz-content-sha256'];
  const payload = declared || sha256hex(body);
  if (declared && declared !== 'UNSIGNED-PAYLOAD' && declared !== sha256hex(body)) return 'XAmzContentSHA256Mismatch';
  const query = [...url.searchParams.entries()]
    .map(([k, v]) => [encodeURIComponent(k), encodeURIComponent(v)]).sort()
    .map(([k, v]) => `${k}=${v}`).join('&');
  const names = signedHeaders.split(';');
  const headers = names.map((n) => `${n}:${String(req.headers[n] ?? '').trim().replace(/\s+/g, ' ')}\n`).join('');
  const rawPath = req.url.split('?')[0];
  const canonical = [req.method, rawPath, query, headers, signedHeaders, payload].join('\n');
  const scope = `${date}/${region}/s3/aws4_request`;
  const toSign = ['AWS4-HMAC-SHA256', amzDate, scope, sha256hex(canonical)].join('\n');
  const key = hmac(hmac(hmac(hmac(`AWS4${config.secret_key}`, date), region), 's3'), 'aws4_request');
  const expected = crypto.createHmac('sha256', key).update(toSign).digest('hex');
  return expected === signature ? '' : 'SignatureDoesNotMatch';
}

function s3xml(res, status, code) {
  return send(res, status, `<?xml version="1.0" encoding="UTF-8"?><Error><Code>${code}</Code><Message>${code}</Message></Error>`,
    { 'content-type': 'application/xml' });
}

function s3({ req, res, url, body, config, state }) {
  const problem = signatureProblem(req, url, body, config);
  state.objects = state.objects || new Map();
  if (problem) {
    state.refused = (state.refused || 0) + 1;
    return s3xml(res, problem === 'XAmzContentSHA256Mismatch' ? 400 : 403, problem);
  }
  const key = decodeURIComponent(url.pathname);
  const obj = state.objects.get(key);
  switch (req.method) {
    case 'PUT':
      state.objects.set(key, { data: body, type: req.headers['content-type'] || 'application/octet-stream' });
      return send(res, 200, '', { etag: `"${crypto.createHash('md5').update(body).digest('hex')}"` });
    case 'GET':
      if (!obj) return s3xml(res, 404, 'NoSuchKey');
      return send(res, 200, obj.data, { 'content-type': obj.type });
    case 'HEAD':
      if (!obj) return send(res, 404, '');
      return send(res, 200, '', { 'content-type': obj.type, 'content-length': String(obj.data.length) });
    case 'DELETE':
      state.objects.delete(key);
      return send(res, 204, '');
    default:
      return s3xml(res, 405, 'MethodNotAllowed');
  }
}

module.exports = { unsplash, giphy, drive, s3, DEFAULTS };
