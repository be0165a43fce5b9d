'use strict';
// Fake X API v2 with OAuth 2.0 user tokens (from the fake provider): POST /2/tweets (text weighed
// like X: links 23, wide characters 2; media ids must be uploaded and processed; replies must name
// an existing post; the same text twice is a duplicate), DELETE and GET /2/tweets/:id, the image
// upload (/2/media/upload), the chunked upload (initialize, append, finalize) with STATUS polling
// until processed, and alt text (/2/media/metadata). Each post has its page under
// /{username}/status/{id}. config: processing_polls (STATUS answers before a video is done),
// media_forbidden (403 on uploads), credits_depleted (402), plus the common knobs.

const { send, bearer, page } = require('./common');
const tokens = require('./tokens');

const DEFAULTS = { processing_polls: 1, media_forbidden: false, credits_depleted: false, username: 'lumenpottery' };

// X's weighing: a link counts 23; a character of the light ranges 1; anything else (CJK, an emoji
// with its modifiers) 2.
function weighted(text) {
  let n = 0;
  const rest = text.replace(/https?:\/\/\S+/g, () => { n += 23; return ''; });
  for (const { segment } of new Intl.Segmenter().segment(rest)) {
    const cps = [...segment];
    const cp = cps[0].codePointAt(0);
    const light = cp <= 0x10ff || (cp >= 0x2000 && cp <= 0x200d) || (cp >= 0x2010 && cp <= 0x201f) || (cp >= 0x2032 && cp <= 0x2037);
    n += light ? cps.length : 2;
  }
  return n;
}

function handler({ req, res, url, json, multipart, config, state, req: { method } }) {
  state.tweets = state.tweets || {};
  state.media = state.media || {};
  const p = url.pathname;
  const statusPage = /^\/([^/]+)\/status\/(\d+)$/.exec(p);
  if (method === 'GET' && statusPage) {
    const t = state.tweets[statusPage[2]];
    return t ? page(res, `@${statusPage[1]}`, [t.text]) : send(res, 404, 'Not found', { 'content-type': 'text/plain' });
  }
  if (method === 'GET' && p === '/') return page(res, `@${config.username}`, Object.values(state.tweets).map((t) => t.text));
  if (!p.startsWith('/2/')) return undefined;
  const problem = (status, title, detail) => send(res, status, { title, detail, type: `https://api.x.com/2/problems/${title.toLowerCase()}`, status });
  if (!tokens.check(bearer(req))) return problem(401, 'Unauthorized', 'Unauthorized');
  if (config.credits_depleted) {
    return problem(402, 'CreditsDepleted', 'Your enrolled account does not have any credits to fulfill this request.');
  }

  if (p.startsWith('/2/media')) {
    if (config.media_forbidden) return problem(403, 'Forbidden', 'You are not permitted to perform this action.');
    if (method === 'POST' && p === '/2/media/upload') {
      const file = multipart && multipart.files.media;
      if (!file || !file.data.length) return send(res, 400, { errors: [{ message: 'media is required' }] });
      const id = `${Date.now()}${Math.floor(Math.random() * 1000)}`;
      state.media[id] = { id, type: file.type, size: file.data.length, state: 'succeeded', category: multipart.fields.media_category };
      return send(res, 200, { data: { id, media_key: `3_${id}`, size: file.data.length, expires_after_secs: 86400 } });
    }
    if (method === 'POST' && p === '/2/media/upload/initialize') {
      if (!json || !json.total_bytes || !json.media_type) return send(res, 400, { errors: [{ message: 'total_bytes and media_type are required' }] });
      const id = `${Date.now()}${Math.floor(Math.random() * 1000)}`;
      state.media[id] = { id, type: json.media_type, total: json.total_bytes, size: 0, segments: {}, state: 'uploading', polls: config.processing_polls };
      return send(res, 200, { data: { id, media_key: `7_${id}`, expires_after_secs: 86400 } });
    }
    const chunk = /^\/2\/media\/upload\/(\d+)\/(append|finalize)$/.exec(p);
    if (method === 'POST' && chunk) {
      const m = state.media[chunk[1]];
      if (!m) return send(res, 400, { errors: [{ message: 'Invalid media_id' }] });
      if (chunk[2] === 'append') {
        const file = multipart && multipart.files.media;
        const seg = multipart && multipart.fields.segment_index;
        if (!file || seg === undefined) return send(res, 400, { errors: [{ message: 'media and segment_index are required' }] });
        m.segments[seg] = file.data.length;
        return send(res, 200, { data: { expires_at: Math.floor(Date.now() / 1000) + 86400 } });
      }
      m.size = Object.values(m.segments).reduce((a, b) => a + b, 0);
      if (m.size !== m.total) return send(res, 400, { errors: [{ message: `File size mismatch: got ${m.size} of ${m.total} bytes` }] });
      m.state = m.polls > 0 ? 'pending' : 'succeeded';
      return send(res, 200, { data: { id: m.id, media_key: `7_${m.id}`, size: m.size, processing_info: { state: m.state, check_after_secs: 1 } } });
    }
    if (method === 'GET' && p === '/2/media/upload' && url.searchParams.get('command') === 'STATUS') {
      const m = state.media[url.searchParams.get('media_id')];
      if (!m) return send(res, 400, { errors: [{ message: 'Invalid media_id' }] });
      if (m.state !== 'succeeded') {
        m.polls -= 1;
        m.state = m.polls > 0 ? 'in_progress' : 'succeeded';
      }
      const info = m.state === 'succeeded' ? { state: 'succeeded', progress_percent: 100 } : { state: m.state, check_after_secs: 1, progress_percent: 50 };
      return send(res, 200, { data: { id: m.id, processing_info: info } });
    }
    if (method === 'POST' && p === '/2/media/metadata') {
      const m = json && state.media[json.id];
      const alt = json && json.metadata && json.metadata.alt_text && json.metadata.alt_text.text;
      if (!m || typeof alt !== 'string' || [...alt].length > 1000) return send(res, 400, { errors: [{ message: 'Invalid alt text request' }] });
      m.alt = alt;
      return send(res, 200, { data: { associated_metadata: true, alt_text: { text: alt } } });
    }
    return undefined;
  }

  if (method === 'POST' && p === '/2/tweets') {
    if (!json || typeof json.text !== 'string') return problem(400, 'Invalid Request', 'One or more parameters to your request was invalid.');
    if (weighted(json.text) > 280) return problem(400, 'Invalid Request', 'The Tweet text is too long.');
    for (const id of (json.media && json.media.media_ids) || []) {
      const m = state.media[id];
      if (!m) return problem(400, 'Invalid Request', `Your media IDs are invalid: ${id}`);
      if (m.state !== 'succeeded') return problem(400, 'Invalid Request', 'Your media is still being processed.');
    }
    const reply = json.reply && json.reply.in_reply_to_tweet_id;
    if (reply && !state.tweets[reply]) return problem(400, 'Invalid Request', 'The post you are replying to does not exist.');
    if (Object.values(state.tweets).some((t) => t.text === json.text)) {
      return problem(403, 'Forbidden', 'You are not allowed to create a Tweet with duplicate content.');
    }
    const id = String(1800000000000000000n + BigInt(Object.keys(state.tweets).length + 1) * 7n + BigInt(Math.floor(Math.random() * 7)));
    state.tweets[id] = { id, text: json.text, media: (json.media && json.media.media_ids) || [], reply_to: reply || null };
    return send(res, 201, { data: { id, text: json.text, edit_history_tweet_ids: [id] } });
  }
  const one = /^\/2\/tweets\/(\d+)$/.exec(p);
  if (one && (method === 'GET' || method === 'DELETE')) {
    const t = state.tweets[one[1]];
    if (!t) return problem(404, 'Not Found Error', `Could not find tweet with id: [${one[1]}].`);
    if (method === 'GET') return send(res, 200, { data: { id: t.id, text: t.text } });
    delete state.tweets[one[1]];
    return send(res, 200, { data: { deleted: true } });
  }
  return undefined;
}

module.exports = { handler, DEFAULTS, weighted };
