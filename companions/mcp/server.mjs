#!/usr/bin/env node
// Zentrova assistant tool server: an MCP server whose seven tools each make one request to a
// workspace's public API with the workspace API key. Standard input and output by default, or
// Streamable HTTP at /mcp with --http.
//
//   ZTV_API_KEY=ztv_… node server.mjs                       (an agent client starts it)
//   ZTV_API_KEY=ztv_… node server.mjs --http --port 8000    (a remote connector, behind HTTPS)
import { createServer } from 'node:http';
import { parseArgs } from 'node:util';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { z } from 'zod';

// The service this copy was packed for; ZTV_API_BASE points it elsewhere.
const DEFAULT_ORIGIN = 'https://localhost:8443';
const VERSION = '1.4.1';
const READ_TIMEOUT_MS = 60_000;
const WRITE_TIMEOUT_MS = 90_000;

function settings(argv, env) {
  const { values } = parseArgs({
    args: argv,
    options: { http: { type: 'boolean', default: false }, host: { type: 'string' }, port: { type: 'string' } },
    strict: true,
  });
  const base = (env.ZTV_API_BASE || `${DEFAULT_ORIGIN}/api/v1`).replace(/\/$/, '');
  const port = Number(values.port ?? env.PORT ?? 8000);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`Not a port: ${values.port ?? env.PORT}`);
  return { base, key: env.ZTV_API_KEY || '', http: values.http, host: values.host || '127.0.0.1', port };
}

// One public API request. Reads fail on any non-success status; writes fail with the service's
// `detail` (JSON answers) or the answer's text.
async function call(cfg, method, path, body) {
  const url = `${cfg.base}${path}`;
  const res = await fetch(url, {
    method,
    headers: { 'X-API-Key': cfg.key, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(method === 'GET' ? READ_TIMEOUT_MS : WRITE_TIMEOUT_MS),
  });
  if (method === 'GET' && !res.ok) {
    throw new Error(`${res.status} ${res.statusText || 'error'} for ${method} ${url}`);
  }
  if (method !== 'GET' && res.status >= 400) {
    const text = await res.text();
    if ((res.headers.get('content-type') || '').startsWith('application/json')) {
      let detail;
      try {
        detail = JSON.parse(text).detail;
      } catch {
        detail = undefined;
      }
      throw new Error(typeof detail === 'string' ? detail : text);
    }
    throw new Error(text);
  }
  return res.status === 204 ? null : res.json();
}

const result = (data) => ({ content: [{ type: 'text', text: JSON.stringify(data) }] });

function buildServer(cfg) {
  const server = new McpServer({ name: 'Zentrova', version: VERSION });
  const read = (path) => async () => result(await call(cfg, 'GET', path));

  server.registerTool('whoami', { description: 'Confirm the API key works and show the workspace + plan.' }, read('/me'));
  server.registerTool(
    'list_brands',
    { description: 'List the brands in the workspace (id, name, domain) — use a brand_id when creating posts.' },
    read('/brands'),
  );
  server.registerTool(
    'list_accounts',
    { description: 'List connected social accounts (platform + handle + status).' },
    read('/accounts'),
  );
  server.registerTool(
    'get_stats',
    { description: 'At-a-glance analytics: post counts by status, number of accounts and brands.' },
    read('/stats'),
  );
  server.registerTool(
    'list_posts',
    {
      description: 'Recent posts, newest first. Optional status filter (published/scheduled/draft/failed).',
      inputSchema: { status: z.string().default(''), limit: z.number().int().default(20) },
    },
    async ({ status, limit }) => {
      const query = status ? `status=${encodeURIComponent(status)}` : `limit=${limit}`;
      return result(await call(cfg, 'GET', `/posts?${query}`));
    },
  );
  server.registerTool(
    'create_post',
    {
      description: [
        'Create a social post.',
        'caption: the post text.',
        'platforms: networks such as x, linkedin, bluesky.',
        'brand_id: optional brand scope (0 = whole workspace).',
        'publish: true publishes now, otherwise a draft.',
        'image_url: an optional public image address to attach.',
        'scheduled_at: an optional ISO date-time to schedule instead of publishing now.',
      ].join('\n'),
      inputSchema: {
        caption: z.string(),
        platforms: z.array(z.string()),
        brand_id: z.number().int().default(0),
        publish: z.boolean().default(false),
        image_url: z.string().default(''),
        scheduled_at: z.string().default(''),
      },
    },
    async ({ caption, platforms, brand_id, publish, image_url, scheduled_at }) => {
      const body = { caption, platforms, publish };
      if (brand_id !== 0) body.brand_id = brand_id;
      if (image_url) body.image_url = image_url;
      if (scheduled_at) body.scheduled_at = scheduled_at;
      return result(await call(cfg, 'POST', '/posts', body));
    },
  );
  server.registerTool(
    'publish_post',
    {
      description: 'Publish an existing draft or scheduled post now, by its id.',
      inputSchema: { post_id: z.number().int() },
    },
    async ({ post_id }) => result(await call(cfg, 'POST', `/posts/${post_id}/publish`, {})),
  );
  return server;
}

// Hosts a browser may reach this server under; any other Host (a rebinding attack's domain name)
// and any foreign Origin are refused. A reverse proxy's public name is added with
// ZTV_ALLOWED_HOSTS, a browser client's origin with ZTV_ALLOWED_ORIGINS.
function allowed(cfg, port, env) {
  const names = cfg.host === '127.0.0.1' || cfg.host === 'localhost' || cfg.host === '::1'
    ? ['127.0.0.1', 'localhost', '[::1]']
    : [cfg.host.includes(':') ? `[${cfg.host}]` : cfg.host];
  const list = (v) => (v || '').split(',').map((s) => s.trim()).filter(Boolean);
  const hosts = [...names.map((n) => `${n}:${port}`), ...list(env.ZTV_ALLOWED_HOSTS)];
  const origins = [...names.map((n) => `http://${n}:${port}`), ...list(env.ZTV_ALLOWED_ORIGINS)];
  return { hosts, origins };
}

function serveHttp(cfg, env) {
  let guard = { hosts: [], origins: [] };
  const http = createServer(async (req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    if (path !== '/mcp') {
      res.writeHead(404, { 'Content-Type': 'application/json' }).end(JSON.stringify({ detail: 'Not found: use /mcp.' }));
      return;
    }
    if (req.method !== 'POST') {
      // Stateless: no stream to resume and no session to end.
      res.writeHead(405, { Allow: 'POST', 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ jsonrpc: '2.0', error: { code: -32000, message: 'Method not allowed.' }, id: null }));
      return;
    }
    const server = buildServer(cfg);
    const transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: undefined,
      enableJsonResponse: true,
      enableDnsRebindingProtection: true,
      allowedHosts: guard.hosts,
      allowedOrigins: guard.origins,
    });
    res.on('close', () => {
      transport.close();
      server.close();
    });
    try {
      await server.connect(transport);
      await transport.handleRequest(req, res);
    } catch (e) {
      if (!res.headersSent) {
        res.writeHead(500, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ jsonrpc: '2.0', error: { code: -32603, message: 'Internal error' }, id: null }));
      }
      process.stderr.write(`zentrova-mcp: ${e.message}\n`);
    }
  });
  http.listen(cfg.port, cfg.host, () => {
    const { port } = http.address();
    guard = allowed(cfg, port, env);
    process.stderr.write(`Zentrova MCP server on http://${cfg.host.includes(':') ? `[${cfg.host}]` : cfg.host}:${port}/mcp\n`);
  });
  return http;
}

async function main() {
  let cfg;
  try {
    cfg = settings(process.argv.slice(2), process.env);
  } catch (e) {
    process.stderr.write(`${e.message}\n`);
    process.exit(2);
  }
  if (!cfg.key) {
    process.stderr.write('Set ZTV_API_KEY (from Settings → API & Integrations).\n');
    process.exit(1);
  }
  if (cfg.http) {
    serveHttp(cfg, process.env);
  } else {
    await buildServer(cfg).connect(new StdioServerTransport());
  }
}

main();
