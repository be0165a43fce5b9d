'use strict';
// Fake YouTube Data API: the resumable upload (POST opens a session and answers its address in
// Location; PUT with Content-Range sends bytes, 308 with Range until the last byte, then the video;
// "bytes */total" asks where a session stands), commentThreads.insert, DELETE of a video, and a
// watch page. config: force_private (the privacy an unaudited app gets), quota_exceeded,
// break_after_chunks (drop the connection once after that many chunks), plus the common knobs.

const { send, bearer, randomId, page } = require('./common');
const tokens = require('./tokens');

const DEFAULTS = { force_private: false, quota_exceeded: false, break_after_chunks: 0 };

function apiError(res, status, reason, message) {
  return send(res, status, { error: { code: status, message, errors: [{ message, domain: 'youtube', reason }] } });
}

function handler({ req, res, url, json, body, config, state, req: { method } }) {
  state.sessions = state.sessions || {};
  state.videos = state.videos || {};
  const origin = `http://${req.headers.host}`;
  const p = url.pathname;
  if (method === 'GET' && p === '/watch') {
    const v = state.videos[url.searchParams.get('v')];
    return v ? page(res, v.snippet.title, [v.snippet.description, ...v.comments]) : send(res, 404, 'Not found', { 'content-type': 'text/plain' });
  }
  if (method === 'GET' && p === '/') return page(res, 'Lumen Pottery', Object.values(state.videos).map((v) => v.snippet.title));
  if (!p.startsWith('/upload/') && !p.startsWith('/youtube/')) return undefined;
  if (!tokens.check(bearer(req))) return apiError(res, 401, 'authError', 'Invalid Credentials');
  if (config.quota_exceeded) return apiError(res, 403, 'quotaExceeded', 'The request cannot be completed because you have exceeded your quota.');

  if (method === 'POST' && p === '/upload/youtube/v3/videos' && url.searchParams.get('uploadType') === 'resumable') {
    const total = Number(req.headers['x-upload-content-length']);
    const type = req.headers['x-upload-content-type'] || '';
    const title = json && json.snippet && json.snippet.title;
    if (!total || !type.startsWith('video/')) return apiError(res, 400, 'invalidVideoMetadata', 'X-Upload-Content-Length and a video X-Upload-Content-Type are required.');
    if (!title || [...title].length > 100 || /[<>]/.test(title)) return apiError(res, 400, 'invalidTitle', 'The request metadata specifies an invalid video title.');
    const id = randomId(8);
    state.sessions[id] = { id, total, received: 0, chunks: 0, snippet: json.snippet, status: json.status || {}, video: null };
    res.writeHead(200, { location: `${origin}/upload/youtube/v3/videos?uploadType=resumable&upload_id=${id}` });
    return res.end();
  }
  if (method === 'PUT' && p === '/upload/youtube/v3/videos') {
    const s = state.sessions[url.searchParams.get('upload_id')];
    if (!s) return apiError(res, 404, 'notFound', 'The upload session does not exist.');
    const range = req.headers['content-range'] || '';
    const ask = /^bytes \*\/(\d+)$/.exec(range);
    const part = /^bytes (\d+)-(\d+)\/(\d+)$/.exec(range);
    const answer = () => {
      if (s.video) return send(res, 201, s.video);
      const headers = s.received > 0 ? { range: `bytes=0-${s.received - 1}` } : {};
      res.writeHead(308, headers);
      return res.end();
    };
    if (ask) return answer();
    if (!part || Number(part[3]) !== s.total) return apiError(res, 400, 'badRequest', 'Invalid Content-Range');
    const start = Number(part[1]);
    const end = Number(part[2]);
    if (start !== s.received || end - start + 1 !== body.length) return apiError(res, 400, 'badRequest', 'The chunk does not continue the upload');
    if (config.break_after_chunks && s.chunks >= config.break_after_chunks && !s.broken) {
      // A connection lost mid-chunk: nothing of this chunk was kept.
      s.broken = true;
      return req.socket.destroy();
    }
    s.received += body.length;
    s.chunks += 1;
    if (s.received === s.total) {
      const vid = randomId(6);
      const privacy = config.force_private ? 'private' : (s.status.privacyStatus || 'public');
      state.videos[vid] = { id: vid, snippet: s.snippet, privacy, comments: [] };
      s.video = { kind: 'youtube#video', id: vid, snippet: s.snippet, status: { uploadStatus: 'uploaded', privacyStatus: privacy } };
    }
    return answer();
  }
  if (method === 'POST' && p === '/youtube/v3/commentThreads') {
    const sn = json && json.snippet;
    const v = sn && state.videos[sn.videoId];
    if (!v) return apiError(res, 404, 'videoNotFound', 'The video identified by the videoId parameter could not be found.');
    const text = sn.topLevelComment && sn.topLevelComment.snippet && sn.topLevelComment.snippet.textOriginal;
    if (!text) return apiError(res, 400, 'commentTextRequired', 'The comment must contain text.');
    v.comments.push(text);
    return send(res, 200, { kind: 'youtube#commentThread', id: randomId(8), snippet: { videoId: v.id } });
  }
  if (method === 'DELETE' && p === '/youtube/v3/videos') {
    const id = url.searchParams.get('id');
    if (!state.videos[id]) return apiError(res, 404, 'videoNotFound', 'The video that you are trying to delete cannot be found.');
    delete state.videos[id];
    res.writeHead(204);
    return res.end();
  }
  return undefined;
}

module.exports = { handler, DEFAULTS };
