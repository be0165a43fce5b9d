// The public API's OpenAPI document against the route table and the answers it describes, and the
// assistant tools: the package over standard input and output and over HTTP, and the service's
// own connector, all driven by the MCP SDK's own client against the real service.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import Ajv2020 from 'ajv/dist/2020.js';
import addFormats from 'ajv-formats';
import { Validator } from '@seriousme/openapi-schema-validator';
import {
  BASE, SDK, SERVER, SERVICE_BIN, api, connectMastodon, makeKey, mastodonStatuses, needsService, signUp,
  startHttpServer,
} from './lib.mjs';

const run = promisify(execFile);
const sdk = (p) => import(pathToFileURL(join(SDK, p)).href);

describe('OpenAPI document', needsService, () => {
  let doc;
  let user;
  let key;
  before(async () => {
    const r = await api('/api/v1/openapi.json');
    assert.equal(r.status, 200);
    assert.match(r.headers.get('content-type'), /application\/json/);
    doc = r.json;
    user = await signUp('Docs');
    key = await makeKey(user);
  });

  test('is valid OpenAPI 3.1 and holds exactly the keyed /api/v1 routes', async () => {
    const result = await new Validator().validate(doc);
    assert.equal(result.valid, true, JSON.stringify(result.errors));
    assert.equal(doc.openapi, '3.1.0');
    const data = mkdtempSync(join(tmpdir(), 'ztv-routes-'));
    const { stdout } = await run(SERVICE_BIN, ['--routes', '--data', data, '--plain-http', '--listen', '127.0.0.1:0'], {
      env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' },
    }).finally(() => rmSync(data, { recursive: true, force: true }));
    const routes = stdout
      .split('\n')
      .filter((l) => / \/api\/v1\//.test(l))
      .map((l) => l.replace(' /api/v1', ' '))
      .filter((l) => l !== 'GET /openapi.json')
      .sort();
    const documented = Object.entries(doc.paths)
      .flatMap(([path, ops]) => Object.keys(ops).map((m) => `${m.toUpperCase()} ${path}`))
      .sort();
    assert.ok(routes.length > 0, `no routes printed: ${stdout}`);
    assert.deepEqual(documented, routes);
  });

  test('answers validate against their documented schemas', async () => {
    const ajv = new Ajv2020({ strict: false });
    addFormats(ajv);
    ajv.addSchema({ $id: 'doc', components: doc.components });
    const schemaOf = (path, method, status) => {
      const content = doc.paths[path][method].responses[String(status)].content['application/json'].schema;
      return JSON.parse(JSON.stringify(content).replaceAll('"#/components', '"doc#/components'));
    };
    const created = await api('/api/v1/posts', {
      method: 'POST', key, body: { caption: 'Schema check', platforms: ['mastodon'] },
    });
    assert.equal(created.status, 201, created.text);
    const cases = [
      ['/me', '/me', 'get', 200, null],
      ['/stats', '/stats', 'get', 200, null],
      ['/accounts', '/accounts', 'get', 200, null],
      ['/brands', '/brands', 'get', 200, null],
      ['/posts?limit=5', '/posts', 'get', 200, null],
      [`/posts/${created.json.id}`, '/posts/{postId}', 'get', 200, null],
      ['/scheduled', '/scheduled', 'get', 200, null],
      ['/posts?limit=0', '/posts', 'get', 422, null],
      ['/posts/999999999', '/posts/{postId}', 'get', 404, null],
    ];
    for (const [url, path, method, status] of cases) {
      const r = await api(`/api/v1${url}`, { key });
      assert.equal(r.status, status, `${url}: ${r.text}`);
      const validate = ajv.compile(schemaOf(path, method, status));
      assert.ok(validate(r.json), `${url}: ${JSON.stringify(validate.errors)}`);
    }
    const validate = ajv.compile(schemaOf('/posts', 'post', 201));
    assert.ok(validate(created.json), JSON.stringify(validate.errors));
  });
});

describe('assistant tools', needsService, () => {
  let Client;
  let StdioClientTransport;
  let StreamableHTTPClientTransport;
  let user;
  let key;
  const stops = [];
  before(async () => {
    ({ Client } = await sdk('client/index.js'));
    ({ StdioClientTransport } = await sdk('client/stdio.js'));
    ({ StreamableHTTPClientTransport } = await sdk('client/streamableHttp.js'));
    user = await signUp('Tools');
    key = await makeKey(user);
    await connectMastodon(user);
  });
  after(async () => {
    for (const stop of stops) await stop();
  });

  async function connect(transport) {
    const client = new Client({ name: 'tests', version: '1.0.0' });
    await client.connect(transport);
    stops.push(() => client.close());
    return client;
  }
  const stdio = (base = `${BASE}/api/v1`) =>
    connect(new StdioClientTransport({
      command: process.execPath, args: [SERVER], env: { ...process.env, ZTV_API_KEY: key, ZTV_API_BASE: base }, stderr: 'ignore',
    }));
  const connector = () => connect(new StreamableHTTPClientTransport(new URL(`${BASE}/api/mcp?key=${key}`)));
  const text = (r) => r.content.map((c) => c.text).join('');

  test('the package (stdio and HTTP) and the connector offer the same tools', async () => {
    const http = await startHttpServer({ ZTV_API_KEY: key, ZTV_API_BASE: `${BASE}/api/v1` });
    stops.push(http.stop);
    const lists = [];
    for (const client of [await stdio(), await connect(new StreamableHTTPClientTransport(new URL(http.url))), await connector()]) {
      const { tools } = await client.listTools();
      lists.push(tools.map(({ name, description, inputSchema }) => ({
        name, description, params: Object.keys(inputSchema.properties ?? {}).sort(), required: (inputSchema.required ?? []).sort(),
      })).sort((a, b) => a.name.localeCompare(b.name)));
    }
    assert.equal(lists[0].length, 7);
    assert.deepEqual(lists[1], lists[0]);
    assert.deepEqual(lists[2], lists[0]);
    assert.equal((await (await connector()).getServerVersion()).name, 'Zentrova');
  });

  test('a base address with a trailing slash works, and errors carry the service detail', async () => {
    const client = await stdio(`${BASE}/api/v1/`);
    const me = JSON.parse(text(await client.callTool({ name: 'whoami', arguments: {} })));
    assert.equal(me.workspace?.id ?? me.workspace_id ?? me.id, user.workspaceId);
    for (const c of [client, await connector()]) {
      const bad = await c.callTool({ name: 'create_post', arguments: { caption: 'x', platforms: ['nowhere'] } });
      assert.equal(bad.isError, true);
      assert.match(text(bad), /platforms/);
      assert.doesNotMatch(text(bad), /^\s*\{/, 'detail sentence, not a JSON body');
    }
  });

  test('a post published through the connector reaches the network once; a retry is refused', async () => {
    const client = await connector();
    const caption = `Tool post ${Date.now()}`;
    const args = { caption, platforms: ['mastodon'], publish: true };
    const first = await client.callTool({ name: 'create_post', arguments: args });
    assert.notEqual(first.isError, true, text(first));
    const again = await client.callTool({ name: 'create_post', arguments: args });
    assert.equal(again.isError, true);
    const deadline = Date.now() + 15_000;
    let seen = [];
    while (Date.now() < deadline) {
      seen = await mastodonStatuses(caption);
      const post = await api(`/api/v1/posts/${JSON.parse(text(first)).id}`, { key });
      if (post.json?.status === 'published') break;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(seen.length, 1);
  });

  test('the connector and the HTTP package refuse what they must', async () => {
    const cases = [
      ['GET', `${BASE}/api/mcp?key=${key}`, {}, 405],
      ['POST', `${BASE}/api/mcp`, {}, 401],
      ['POST', `${BASE}/api/mcp?key=${key}`, { 'MCP-Protocol-Version': '1999-01-01' }, 400],
      ['POST', `${BASE}/api/mcp?key=${key}`, { Origin: 'https://evil.test' }, 403],
    ];
    const body = JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' });
    for (const [method, url, headers, status] of cases) {
      const r = await fetch(url, {
        method, headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream', ...headers },
        body: method === 'POST' ? body : undefined,
      });
      assert.equal(r.status, status, `${method} ${JSON.stringify(headers)}: ${await r.text()}`);
    }
    const http = await startHttpServer({ ZTV_API_KEY: key, ZTV_API_BASE: `${BASE}/api/v1` });
    stops.push(http.stop);
    const port = new URL(http.url).port;
    const foreign = await new Promise((resolve, reject) => {
      // fetch cannot set Host: a raw request stands in for a rebinding attacker's page.
      import('node:http').then(({ request }) => {
        const req = request({
          host: '127.0.0.1', port, path: '/mcp', method: 'POST',
          headers: { Host: `evil.test:${port}`, 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' },
        }, (res) => { res.resume(); resolve(res.statusCode); });
        req.on('error', reject);
        req.end(body);
      });
    });
    assert.equal(foreign, 403);
  });
});

test('the packed companions are served with their types', needsService, async () => {
  const cases = [
    ['/updates.xml', 'application/xml'],
    ['/zentrova-quickpost.crx', 'application/x-chrome-extension'],
    ['/zentrova-extension-edge.zip', 'application/zip'],
    ['/zentrova-extension-firefox.zip', 'application/zip'],
    ['/zentrova-mcp.zip', 'application/zip'],
  ];
  for (const [path, type] of cases) {
    const r = await fetch(`${BASE}${path}`);
    assert.equal(r.status, 200, path);
    assert.equal(r.headers.get('content-type').split(';')[0], type, path);
    assert.ok((await r.arrayBuffer()).byteLength > 0, path);
  }
});
