// Brotli sizes of the client's entry path (template, entry chunk, style sheet, Dashboard
// chunk) and of its largest chunk, against the 150 KB targets.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const dist = process.argv[2] ?? "client/dist";
const LIMIT = 150 * 1024;
const br = (buf) => brotliCompressSync(buf, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;

const html = readFileSync(join(dist, "index.html"), "utf8");
const entry = /<script type="module"[^>]*src="\/(assets\/[^"]+\.js)"/.exec(html)?.[1];
const css = /<link rel="stylesheet"[^>]*href="\/(assets\/[^"]+\.css)"/.exec(html)?.[1];
const preloads = [...html.matchAll(/<link rel="modulepreload"[^>]*href="\/(assets\/[^"]+\.js)"/g)].map((m) => m[1]);
const assets = readdirSync(join(dist, "assets"));
const dashboard = assets.find((f) => /^Dashboard-.*\.js$/.test(f));

const parts = [
  ["index.html", br(Buffer.from(html))],
  [entry, br(readFileSync(join(dist, entry)))],
  ...preloads.map((p) => [p, br(readFileSync(join(dist, p)))]),
  [css, br(readFileSync(join(dist, css)))],
  [`assets/${dashboard}`, br(readFileSync(join(dist, "assets", dashboard)))],
];
const total = parts.reduce((s, [, n]) => s + n, 0);
console.log("entry path (Brotli, quality 11):");
for (const [name, n] of parts) console.log(`  ${name.padEnd(40)} ${String(n).padStart(8)} B`);
console.log(`  ${"total".padEnd(40)} ${String(total).padStart(8)} B  (target ≤ ${LIMIT} B) ${total <= LIMIT ? "OK" : "OVER"}`);

let largest = ["", 0];
for (const f of assets.filter((a) => /\.(js|css)$/.test(a))) {
  const n = br(readFileSync(join(dist, "assets", f)));
  if (n > largest[1]) largest = [f, n];
}
console.log(`largest chunk: ${largest[0]} ${largest[1]} B (target ≤ ${LIMIT} B) ${largest[1] <= LIMIT ? "OK" : "OVER"}`);
if (total > LIMIT || largest[1] > LIMIT) process.exitCode = 1;
