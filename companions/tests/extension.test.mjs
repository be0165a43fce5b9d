// The extension's pure rules as tables, and its packages: deterministic, a CRX3 whose signature
// and id check out against its key and updates.xml, and a Firefox zip that web-ext accepts.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash, createPublicKey, verify } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { extensionId, pack } from '../pack.mjs';

const require = createRequire(import.meta.url);
const QP = require('../extension/quickpost.js');
const run = promisify(execFile);

describe('quick-post rules', () => {
  test('short link replaces the page address only where it stands as a whole link', () => {
    const url = 'https://shop.test/p?id=1';
    const cases = [
      ['two mentions', `${url} and again ${url}`, 'S and again S'],
      ['sentence end', `Read it: ${url}.`, 'Read it: S.'],
      ['in brackets', `(${url})`, '(S)'],
      ['longer address left alone', `${url}&ref=x and ${url}`, `${url}&ref=x and S`],
      ['glued before', `x${url}`, `x${url}`],
      ['not there', 'nothing here', 'nothing here'],
    ];
    for (const [name, caption, want] of cases) assert.equal(QP.replaceWholeLink(caption, url, 'S'), want, name);
    assert.equal(QP.trackedTarget('https://a.test/x'), 'https://a.test/x?utm_source=social&utm_medium=zentrova');
    assert.equal(QP.trackedTarget(url), `${url}&utm_source=social&utm_medium=zentrova`);
  });

  test('topic and starting caption', () => {
    const page = { url: 'https://a.test/', title: 'Spring sale', desc: 'All shoes 20% off', image: '' };
    const topics = [
      [page, '', '', 'Spring sale. All shoes 20% off'],
      [{ ...page, desc: '' }, '', 'witty', 'Spring sale (write in a witty tone)'],
      [{ ...page, title: '', desc: '' }, 'x'.repeat(250), '', 'x'.repeat(200)],
      [{ ...page, title: '', desc: '' }, '', '', 'https://a.test/'],
    ];
    for (const [p, caption, tone, want] of topics) assert.equal(QP.topicFor(p, caption, tone), want);
    assert.equal(QP.defaultCaption('picked text', page), 'picked text');
    assert.equal(QP.defaultCaption('', page), 'Spring sale\n\nhttps://a.test/');
    assert.equal(QP.defaultCaption('', { ...page, title: '' }), 'https://a.test/');
    assert.deepEqual(QP.pendingStash({ selectionText: 'quote', pageUrl: 'https://a.test/' }, { title: 'T' }),
      { text: 'quote', url: 'https://a.test/', image: '' });
    assert.deepEqual(QP.pendingStash({ linkUrl: 'https://b.test/', srcUrl: 'https://i.test/a.png', mediaType: 'image' },
      { title: 'T', url: 'https://a.test/' }), { text: 'T\n\nhttps://b.test/', url: 'https://b.test/', image: 'https://i.test/a.png' });
    assert.deepEqual(QP.counter('a'.repeat(281)), { text: '281 chars', warn: true });
    assert.equal(QP.appendHashtags('Hi', ['#one', 'two']), 'Hi\n\n#one #two');
  });

  test('networks offered by an account list', () => {
    const cases = [
      [[{ platform: 'x', status: 'connected' }, { platform: 'mastodon', status: 'connected' }, { platform: 'x', status: 'connected' }], ['x', 'mastodon']],
      [[{ platform: 'x', status: 'expired' }, { platform: 'google_drive', status: 'connected' }], []],
      [null, []],
    ];
    for (const [accounts, want] of cases) assert.deepEqual(QP.networksOf(accounts), want);
    assert.equal(QP.networkLabel('x'), 'X');
    assert.deepEqual(QP.mediaImages([{ kind: 'image/png', url: '/media/a.png' }, { kind: 'video', url: '/v.mp4' }], 'https://z.test'),
      ['https://z.test/media/a.png']);
  });

  test('answer rule of every call', () => {
    const cases = [
      [401, { detail: 'Nope' }, {}, { signOut: true, message: 'Session expired — sign in again.' }],
      [401, { detail: 'Wrong e-mail or password.' }, { signIn: true }, { signOut: false, message: 'Wrong e-mail or password.' }],
      [401, null, { signIn: true }, { signOut: false, message: 'Invalid credentials' }],
      [422, { detail: 'caption is required.' }, {}, { signOut: false, message: 'caption is required.' }],
      [500, null, {}, { signOut: false, message: 'Request failed (500)' }],
    ];
    for (const [status, body, opts, want] of cases) assert.deepEqual(QP.answerError(status, body, opts), want);
  });

  test('wall-clock time in the workspace zone', () => {
    const cases = [
      ['2026-03-10T09:30', 'Asia/Kolkata', '2026-03-10T04:00:00.000Z'],
      ['2026-07-01T09:00', 'America/New_York', '2026-07-01T13:00:00.000Z'],
      ['2026-01-15T09:00', 'Europe/London', '2026-01-15T09:00:00.000Z'],
      ['', 'Asia/Kolkata', ''],
    ];
    for (const [value, zone, want] of cases) assert.equal(QP.wallClockToUtc(value, zone), want, `${value} ${zone}`);
    assert.equal(QP.zoneLabel('Asia/Kolkata'), 'Kolkata (GMT+5:30)');
    assert.equal(QP.zoneLabel(''), 'local time');
  });

  test('post body', () => {
    const common = { caption: 'c'.repeat(70), brandId: 4, networks: ['x', 'mastodon'], image: 'https://i.test/a.png' };
    const scheduled = QP.postBody({ ...common, mode: 'schedule', scheduledAt: '2026-01-01T00:00:00.000Z' });
    assert.equal(scheduled.concept.length, 60);
    assert.equal(scheduled.source, 'extension');
    assert.equal(scheduled.status, 'scheduled');
    assert.deepEqual(scheduled.variants[1], { platform: 'mastodon', caption: common.caption, image_url: common.image, images: [common.image] });
    assert.equal(QP.postBody({ ...common, image: '', mode: 'draft' }).variants[0].images, undefined);
    assert.deepEqual(QP.doneText('now', 1), { title: 'Published! 🎉', section: 'published', line: 'Posted to 1 network.' });
  });
});

describe('packages', () => {
  const dir = mkdtempSync(join(tmpdir(), 'ztv-pack-'));
  after(() => rmSync(dir, { recursive: true, force: true }));
  const key = join(dir, 'key.pem');
  const origin = 'https://zentrova.test:8443';

  test('two packings are byte-identical', async () => {
    await pack({ origin, out: join(dir, 'a'), key });
    await pack({ origin, out: join(dir, 'b'), key });
    for (const f of ['zentrova-extension-edge.zip', 'zentrova-extension-firefox.zip', 'zentrova-quickpost.crx',
      'updates.xml', 'zentrova-mcp.zip']) {
      assert.ok(readFileSync(join(dir, 'a', f)).equals(readFileSync(join(dir, 'b', f))), f);
    }
  });

  test('the CRX3 is signed by its key and named by it in updates.xml', () => {
    const crx = readFileSync(join(dir, 'a', 'zentrova-quickpost.crx'));
    assert.equal(crx.subarray(0, 4).toString(), 'Cr24');
    assert.equal(crx.readUInt32LE(4), 3);
    const headerSize = crx.readUInt32LE(8);
    const header = crx.subarray(12, 12 + headerSize);
    const zip = crx.subarray(12 + headerSize);
    const fields = protobuf(header);
    const proof = protobuf(fields.get(2)[0]);
    const spki = proof.get(1)[0];
    const signature = proof.get(2)[0];
    const signedData = fields.get(10000)[0];
    assert.equal(spki.length, 294);
    const crxId = protobuf(signedData).get(1)[0];
    assert.ok(crxId.equals(createHash('sha256').update(spki).digest().subarray(0, 16)));
    const len = Buffer.alloc(4);
    len.writeUInt32LE(signedData.length);
    const message = Buffer.concat([Buffer.from('CRX3 SignedData\x00', 'binary'), len, signedData, zip]);
    assert.ok(verify('sha256', message, createPublicKey({ key: spki, format: 'der', type: 'spki' }), signature));

    const id = extensionId(spki);
    assert.match(id, /^[a-p]{32}$/);
    const xml = readFileSync(join(dir, 'a', 'updates.xml'), 'utf8');
    assert.match(xml, new RegExp(`<app appid='${id}'>`));
    assert.match(xml, new RegExp(`codebase='${origin}/zentrova-quickpost.crx' version='1.4.1'`));
    const manifest = JSON.parse(unzipEntry(zip, 'manifest.json'));
    assert.equal(manifest.key, spki.toString('base64'));
    assert.equal(manifest.key.length, 392);
    assert.equal(manifest.update_url, `${origin}/updates.xml`);
    assert.equal(manifest.version, '1.4.1');
    assert.deepEqual(manifest.host_permissions, [`${origin}/*`]);
  });

  test('web-ext lint accepts the Firefox package', async () => {
    const zip = join(dir, 'a', 'zentrova-extension-firefox.zip');
    const bin = join(import.meta.dirname, '..', 'node_modules', '.bin', 'web-ext');
    let out;
    try {
      ({ stdout: out } = await run(bin, ['lint', '--source-dir', zip, '--output', 'json', '--no-config-discovery'], { maxBuffer: 1 << 24 }));
    } catch (e) {
      out = e.stdout;
    }
    const report = JSON.parse(out);
    assert.deepEqual(report.errors, [], JSON.stringify(report.errors, null, 1));
    const manifest = JSON.parse(unzipEntry(readFileSync(zip), 'manifest.json'));
    assert.deepEqual(manifest.background, { scripts: ['quickpost.js', 'background.js'] });
    assert.equal(manifest.browser_specific_settings.gecko.strict_min_version, '115.0');
  });
});

// Length-delimited fields of a protobuf message, by field number (all this header holds).
function protobuf(buf) {
  const fields = new Map();
  let i = 0;
  const varint = () => {
    let n = 0;
    let shift = 0;
    for (;;) {
      const b = buf[i++];
      n += (b & 0x7f) * 2 ** shift;
      if (b < 0x80) return n;
      shift += 7;
    }
  };
  while (i < buf.length) {
    const tag = varint();
    assert.equal(tag & 7, 2, 'only length-delimited fields');
    const len = varint();
    const number = Math.floor(tag / 8);
    if (!fields.has(number)) fields.set(number, []);
    fields.get(number).push(buf.subarray(i, i + len));
    i += len;
  }
  return fields;
}

// One stored or deflated entry of a zip, by name, read from its central directory.
function unzipEntry(zip, name) {
  const { inflateRawSync } = require('node:zlib');
  const end = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  let at = zip.readUInt32LE(end + 16);
  for (let n = zip.readUInt16LE(end + 10); n > 0; n -= 1) {
    const nameLen = zip.readUInt16LE(at + 28);
    const entry = zip.subarray(at + 46, at + 46 + nameLen).toString();
    const local = zip.readUInt32LE(at + 42);
    const size = zip.readUInt32LE(at + 20);
    const method = zip.readUInt16LE(at + 10);
    if (entry === name) {
      const start = local + 30 + zip.readUInt16LE(local + 26) + zip.readUInt16LE(local + 28);
      const data = zip.subarray(start, start + size);
      return (method === 8 ? inflateRawSync(data) : data).toString();
    }
    at += 46 + nameLen + zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
  }
  throw new Error(`${name} is not in the zip`);
}
