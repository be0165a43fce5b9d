'use strict';
// Fake AI provider with two faces: the OpenAI-compatible API (/v1/chat/completions,
// /v1/images/generations) and the Gemini API (/v1beta/models/{model}:generateContent).
// Answers are deterministic: plain text echoes what was asked, and a request for structured
// output gets an object built from the JSON schema it sent (names and the site title from the
// prompt fill the strings; arrays hold three items within the schema's minItems / maxItems).
// config.api_key is the key it accepts; config.status forces an error.

const { send, bearer } = require('./common');
const { png } = require('./png');

const DEFAULTS = { api_key: 'fake-ai-key', model: 'fake-model-1', status: 0 };

function subjectOf(prompt) {
  const m = /Site title:\s*([^\n]+)/i.exec(prompt) || /Brand:\s*([^\n]+)/i.exec(prompt);
  return m ? m[1].trim().split(/\s+[—|-]\s+/)[0] : 'the brand';
}

// Builds a value that satisfies a JSON schema (OpenAI's JSON Schema or Gemini's OpenAPI subset).
function fromSchema(schema, name, subject) {
  const type = String(schema && schema.type || 'string').toLowerCase();
  if (type === 'object') {
    const out = {};
    for (const [k, s] of Object.entries(schema.properties || {})) out[k] = fromSchema(s, k, subject);
    return out;
  }
  if (type === 'array') {
    // Three items unless the schema bounds the count, as a real model asked for exactly n does.
    const min = Number.isInteger(schema.minItems) ? schema.minItems : 0;
    const max = Number.isInteger(schema.maxItems) ? schema.maxItems : Infinity;
    const n = Math.max(min, Math.min(max, 3));
    return Array.from({ length: n }, (_, i) => fromSchema(schema.items || {}, `${name} ${i + 1}`, subject));
  }
  if (type === 'integer' || type === 'number') return 3;
  if (type === 'boolean') return true;
  if (schema && Array.isArray(schema.enum) && schema.enum.length) return schema.enum[0];
  if (/^brand_name$|^name$/.test(name)) return subject;
  if (name === 'tone') return 'warm, crafted, honest';
  return `${name.replace(/_/g, ' ')} for ${subject}`;
}

function promptText(messages) {
  return (messages || []).map((m) => (typeof m.content === 'string' ? m.content
    : (m.content || []).map((p) => p.text || '').join('\n'))).join('\n');
}

function ai({ req, res, url, json, config, req: { method } }) {
  const p = url.pathname;
  const forced = Number(config.status || 0);
  if (method === 'POST' && p === '/v1/chat/completions') {
    if (bearer(req) !== config.api_key) {
      return send(res, 401, { error: { message: 'Incorrect API key provided.', type: 'invalid_request_error', param: null, code: 'invalid_api_key' } });
    }
    if (forced) return send(res, forced, { error: { message: 'The server had an error while processing your request.', type: 'server_error' } }, forced === 429 ? { 'retry-after': '0' } : {});
    if (!json || !Array.isArray(json.messages)) return send(res, 400, { error: { message: "'messages' is a required property", type: 'invalid_request_error' } });
    const prompt = promptText(json.messages);
    const subject = subjectOf(prompt);
    const rf = json.response_format || {};
    let content;
    if (rf.type === 'json_schema') content = JSON.stringify(fromSchema(rf.json_schema && rf.json_schema.schema, 'root', subject));
    else if (rf.type === 'json_object') content = JSON.stringify({ answer: `About ${subject}` });
    else content = `Fake answer about ${subject}.`;
    return send(res, 200, {
      id: 'chatcmpl-fake', object: 'chat.completion', created: 1700000000, model: json.model || config.model,
      choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }],
      usage: { prompt_tokens: prompt.length >> 2, completion_tokens: content.length >> 2, total_tokens: (prompt.length + content.length) >> 2 },
    });
  }
  if (method === 'POST' && p === '/v1/images/generations') {
    if (bearer(req) !== config.api_key) return send(res, 401, { error: { message: 'Incorrect API key provided.', type: 'invalid_request_error', code: 'invalid_api_key' } });
    if (forced) return send(res, forced, { error: { message: 'The server had an error while processing your request.', type: 'server_error' } });
    const n = Math.max(1, Math.min(4, Number(json && json.n) || 1));
    // A real picture of the asked size ("1024x1536"), as the images API answers.
    const m = /^(\d+)x(\d+)$/.exec(String((json && json.size) || '1024x1024'));
    if (!m) return send(res, 400, { error: { message: `Invalid size '${json && json.size}'.`, type: 'invalid_request_error' } });
    const b64 = png(Number(m[1]), Number(m[2])).toString('base64');
    return send(res, 200, { created: 1700000000, data: Array.from({ length: n }, () => ({ b64_json: b64, revised_prompt: json && json.prompt })) });
  }
  const g = /^\/v1beta\/models\/([^/:]+):generateContent$/.exec(p);
  if (method === 'POST' && g) {
    const key = req.headers['x-goog-api-key'] || url.searchParams.get('key');
    if (key !== config.api_key) {
      return send(res, 400, { error: { code: 400, message: 'API key not valid. Please pass a valid API key.', status: 'INVALID_ARGUMENT' } });
    }
    if (forced) return send(res, forced, { error: { code: forced, message: 'The model is overloaded. Please try again later.', status: 'UNAVAILABLE' } });
    const contents = (json && json.contents) || [];
    const prompt = [json && json.systemInstruction, ...contents].filter(Boolean)
      .map((c) => (c.parts || []).map((x) => x.text || '').join('\n')).join('\n');
    const subject = subjectOf(prompt);
    const gc = (json && json.generationConfig) || {};
    const text = gc.responseMimeType === 'application/json'
      ? JSON.stringify(gc.responseSchema ? fromSchema(gc.responseSchema, 'root', subject) : { answer: `About ${subject}` })
      : `Fake answer about ${subject}.`;
    return send(res, 200, {
      candidates: [{ content: { parts: [{ text }], role: 'model' }, finishReason: 'STOP', index: 0 }],
      usageMetadata: { promptTokenCount: prompt.length >> 2, candidatesTokenCount: text.length >> 2, totalTokenCount: (prompt.length + text.length) >> 2 },
      modelVersion: g[1],
    });
  }
  return undefined;
}

module.exports = { ai, DEFAULTS };
