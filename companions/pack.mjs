#!/usr/bin/env node
// Packs the companion packages for one service origin, byte for byte the same on every run:
//
//   zentrova-extension-edge.zip      Chrome / Edge, loaded unpacked (1.4.0, service worker, README)
//   zentrova-extension-firefox.zip   Firefox (1.4.0, background scripts, gecko id, README)
//   zentrova-quickpost.crx           self-hosted CRX3 signed with the RSA key (1.4.1, key, update_url)
//   updates.xml                      the update manifest naming that CRX
//   zentrova-mcp.zip                 the tool server: program, package.json, README
//
//   node companions/pack.mjs --origin https://localhost:8443 --out dist --key var/extension-key/key.pem
//        [--unpacked DIR]   also write the Chrome tree (with the key, so its id is fixed) for --load-extension
//
// The key file is made (RSA-2048, PKCS#8 PEM, mode 0600) when it does not exist yet.
import { createHash, createPrivateKey, createPublicKey, generateKeyPairSync, sign } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import yazl from 'yazl';

const here = dirname(fileURLToPath(import.meta.url));
const EXT = join(here, 'extension');
const MCP = join(here, 'mcp');
const VERSION = '1.4.0';
const CRX_VERSION = '1.4.1';
const GECKO_ID = 'quickpost@zentrova.com';
// Every entry gets this time, so the archives do not depend on when the files were checked out.
const FIXED_TIME = new Date(Date.UTC(2024, 0, 1));
const EXT_FILES = ['background.js', 'content.js', 'popup.css', 'popup.html', 'popup.js', 'quickpost.js',
  'icons/icon-16.png', 'icons/icon-48.png', 'icons/icon-128.png'];

export function zipBuffer(entries) {
  return new Promise((resolve, reject) => {
    const zip = new yazl.ZipFile();
    for (const [name, data] of [...entries].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) {
      zip.addBuffer(Buffer.from(data), name, { mtime: FIXED_TIME, mode: 0o100644, compress: true });
    }
    zip.end();
    const chunks = [];
    zip.outputStream.on('data', (c) => chunks.push(c)).on('end', () => resolve(Buffer.concat(chunks))).on('error', reject);
  });
}

function manifestFor(kind, origin, publicKeyB64) {
  const m = JSON.parse(readFileSync(join(EXT, 'manifest.json'), 'utf8'));
  m.version = kind === 'crx' ? CRX_VERSION : VERSION;
  m.host_permissions = [`${origin}/*`];
  m.content_scripts[0].matches = [`${origin}/*`];
  if (kind === 'firefox') {
    m.background = { scripts: ['quickpost.js', 'background.js'] };
    m.browser_specific_settings = { gecko: { id: GECKO_ID, strict_min_version: '115.0' } };
  }
  if (kind === 'crx' || kind === 'unpacked') m.key = publicKeyB64;
  if (kind === 'crx') m.update_url = `${origin}/updates.xml`;
  return `${JSON.stringify(m, null, 2)}\n`;
}

function extensionEntries(kind, origin, publicKeyB64) {
  const entries = new Map(EXT_FILES.map((f) => [f, readFileSync(join(EXT, f))]));
  entries.set('manifest.json', manifestFor(kind, origin, publicKeyB64));
  if (kind === 'edge' || kind === 'firefox') entries.set('README.md', readFileSync(join(EXT, 'README.md')));
  return entries;
}

export function loadOrMakeKey(file) {
  if (!existsSync(file)) {
    mkdirSync(dirname(file), { recursive: true });
    const { privateKey } = generateKeyPairSync('rsa', { modulusLength: 2048 });
    writeFileSync(file, privateKey.export({ type: 'pkcs8', format: 'pem' }), { mode: 0o600 });
  }
  const privateKey = createPrivateKey(readFileSync(file));
  const spki = createPublicKey(privateKey).export({ type: 'spki', format: 'der' });
  return { privateKey, spki };
}

// The browser's id for a key: the first 16 bytes of SHA-256 of the key, hex digits 0-f as a-p.
export function extensionId(spki) {
  const hex = createHash('sha256').update(spki).digest('hex').slice(0, 32);
  return [...hex].map((c) => String.fromCharCode(97 + parseInt(c, 16))).join('');
}

function varint(n) {
  const out = [];
  while (n > 0x7f) {
    out.push((n & 0x7f) | 0x80);
    n >>>= 7;
  }
  out.push(n);
  return Buffer.from(out);
}
const field = (number, bytes) => Buffer.concat([varint((number << 3) | 2), varint(bytes.length), bytes]);
const u32 = (n) => {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(n);
  return b;
};

// CRX3: "Cr24", version 3, the header (a CrxFileHeader message: the key with its RSA-SHA256
// signature, and the signed data holding the id), then the zip.
export function crx3(zip, privateKey, spki) {
  const crxId = createHash('sha256').update(spki).digest().subarray(0, 16);
  const signedData = field(1, crxId);
  const signature = sign('sha256', Buffer.concat([Buffer.from('CRX3 SignedData\x00', 'binary'), u32(signedData.length),
    signedData, zip]), privateKey);
  const header = Buffer.concat([field(2, Buffer.concat([field(1, spki), field(2, signature)])), field(10000, signedData)]);
  return Buffer.concat([Buffer.from('Cr24'), u32(3), u32(header.length), header, zip]);
}

function updatesXml(origin, id) {
  return `<?xml version='1.0' encoding='UTF-8'?>
<gupdate xmlns='http://www.google.com/update2/response' protocol='2.0'>
  <app appid='${id}'>
    <updatecheck codebase='${origin}/zentrova-quickpost.crx' version='${CRX_VERSION}' />
  </app>
</gupdate>
`;
}

function mcpEntries(origin) {
  const pkg = JSON.parse(readFileSync(join(MCP, 'package.json'), 'utf8'));
  const shipped = { ...pkg };
  delete shipped.devDependencies;
  const program = readFileSync(join(MCP, 'server.mjs'), 'utf8').replace(
    /^const DEFAULT_ORIGIN = '[^']*';$/m, `const DEFAULT_ORIGIN = '${origin}';`);
  return new Map([
    ['zentrova-mcp/server.mjs', program],
    ['zentrova-mcp/package.json', `${JSON.stringify(shipped, null, 2)}\n`],
    ['zentrova-mcp/README.md', readFileSync(join(MCP, 'README.md'), 'utf8').replaceAll('https://localhost:8443', origin)],
  ]);
}

export async function pack({ origin, out, key, unpacked }) {
  if (!/^https?:\/\/[^/]+$/.test(origin)) throw new Error(`--origin must be an origin like https://host:port, not ${origin}`);
  const { privateKey, spki } = loadOrMakeKey(key);
  const publicKeyB64 = spki.toString('base64');
  const id = extensionId(spki);
  mkdirSync(out, { recursive: true });
  const edge = await zipBuffer(extensionEntries('edge', origin, publicKeyB64));
  const firefox = await zipBuffer(extensionEntries('firefox', origin, publicKeyB64));
  const crxZip = await zipBuffer(extensionEntries('crx', origin, publicKeyB64));
  writeFileSync(join(out, 'zentrova-extension-edge.zip'), edge);
  writeFileSync(join(out, 'zentrova-extension-firefox.zip'), firefox);
  writeFileSync(join(out, 'zentrova-quickpost.crx'), crx3(crxZip, privateKey, spki));
  writeFileSync(join(out, 'updates.xml'), updatesXml(origin, id));
  writeFileSync(join(out, 'zentrova-mcp.zip'), await zipBuffer(mcpEntries(origin)));
  if (unpacked) {
    rmSync(unpacked, { recursive: true, force: true });
    for (const [name, data] of extensionEntries('unpacked', origin, publicKeyB64)) {
      mkdirSync(dirname(join(unpacked, name)), { recursive: true });
      writeFileSync(join(unpacked, name), data);
    }
  }
  return { id };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const { values } = parseArgs({
    options: { origin: { type: 'string' }, out: { type: 'string' }, key: { type: 'string' }, unpacked: { type: 'string' } },
  });
  if (!values.origin || !values.out || !values.key) {
    process.stderr.write('usage: pack.mjs --origin URL --out DIR --key FILE [--unpacked DIR]\n');
    process.exit(2);
  }
  const { id } = await pack(values);
  process.stdout.write(`packed for ${values.origin} into ${relative(process.cwd(), values.out) || '.'} (extension id ${id})\n`);
}
