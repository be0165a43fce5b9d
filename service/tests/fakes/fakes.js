#!/usr/bin/env node
'use strict';
// Starts the loopback fakes of outside services and prints one JSON line naming each fake's
// port, e.g. {"site":40211,"mastodon":40212,...}; then serves until stdin closes or a signal.
//
//   node fakes.js                      every fake on an ephemeral port (tests)
//   node fakes.js --only site,ai       a subset
//   node fakes.js --port-base 18400    fixed ports: base + each fake's own offset below (demo mode)
//   node fakes.js --stay               keep running when stdin closes (scripts)
//
// Every fake records what it receives: GET /__fake/requests (DELETE clears), and takes settings
// with POST /__fake/config {json}. The relay also speaks WebSocket on its port. Tests start this program themselves and stop it by closing
// its stdin, so a crashed test leaves no fake behind.

const { startFake } = require('./common');
const site = require('./site');
const oauth = require('./oauth');
const ai = require('./ai');
const push = require('./push');
const hooks = require('./hooks');
const relay = require('./relay');

// One module per network, each exporting { handler, DEFAULTS }.
const net = (name) => require(`./${name}`);
const media = require('./media');

// [name, handler, default config, demo port offset]. Offsets are fixed per fake (never reused),
// so the demo's addresses stay put as fakes are added: 0-9 the first stand-ins, then a block of
// ten per group of fakes added later (30-49: the publishing networks).
const FAKES = [
  ['site', site.handler, {}, 0],
  ['mastodon', net('mastodon').handler, net('mastodon').DEFAULTS, 1],
  ['bluesky', net('bluesky').handler, net('bluesky').DEFAULTS, 2],
  ['oauth', oauth.oauth, oauth.DEFAULTS, 3],
  ['ai', ai.ai, ai.DEFAULTS, 4],
  ['discord', net('discord').handler, net('discord').DEFAULTS, 5],
  ['devto', net('devto').handler, net('devto').DEFAULTS, 6],
  ['reddit', net('reddit').handler, net('reddit').DEFAULTS, 7],
  ['x', net('x').handler, net('x').DEFAULTS, 30],
  ['linkedin', net('linkedin').handler, net('linkedin').DEFAULTS, 31],
  ['facebook', net('facebook').handler, net('facebook').DEFAULTS, 32],
  ['instagram', net('instagram').handler, net('instagram').DEFAULTS, 33],
  ['threads', net('threads').handler, net('threads').DEFAULTS, 34],
  ['youtube', net('youtube').handler, net('youtube').DEFAULTS, 35],
  ['google_business', net('google_business').handler, net('google_business').DEFAULTS, 36],
  ['pinterest', net('pinterest').handler, net('pinterest').DEFAULTS, 37],
  ['relay', relay.handler, relay.DEFAULTS, 38],
  ['push', push.push, push.DEFAULTS, 20],
  ['hooks', hooks.hooks, hooks.DEFAULTS, 21],
  // 10-19: media sources
  ['unsplash', media.unsplash, media.DEFAULTS.unsplash, 10],
  ['giphy', media.giphy, media.DEFAULTS.giphy, 11],
  ['drive', media.drive, media.DEFAULTS.drive, 12],
  ['s3', media.s3, media.DEFAULTS.s3, 13],
];

function arg(name) {
  const i = process.argv.indexOf(name);
  return i === -1 ? undefined : process.argv[i + 1];
}

async function main() {
  const only = arg('--only') ? new Set(arg('--only').split(',')) : null;
  const base = arg('--port-base') ? Number(arg('--port-base')) : 0;
  const host = arg('--host') || '127.0.0.1';
  const ports = {};
  const started = [];
  for (let i = 0; i < FAKES.length; i += 1) {
    const [name, handler, config, offset] = FAKES[i];
    if (only && !only.has(name)) continue;
    const fake = await startFake(name, handler, { port: base ? base + offset : 0, host, config });
    if (name === 'relay') relay.attach(fake);
    ports[name] = fake.port;
    started.push(fake);
  }
  process.stdout.write(`${JSON.stringify(ports)}\n`);
  const stop = () => { for (const f of started) f.server.close(); process.exit(0); };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  if (!process.argv.includes('--stay')) {
    process.stdin.on('end', stop);
    process.stdin.on('close', stop);
    process.stdin.resume();
  }
}

main().catch((e) => { process.stderr.write(`fakes: ${e.message}\n`); process.exit(1); });
