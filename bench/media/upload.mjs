// Uploads files to POST /library/upload over TLS, `concurrency` at a time on keep-alive
// connections, streaming each file inside a multipart body; prints JSON {files, seconds, failed}.
//   node upload.mjs BASE TOKEN WORKSPACE CONCURRENCY FILE…
import { createReadStream, statSync } from "node:fs";
import { request, Agent } from "node:https";
import { basename } from "node:path";

const [base, token, workspace, conc, ...files] = process.argv.slice(2);
const agent = new Agent({ keepAlive: true, rejectUnauthorized: false, maxSockets: Number(conc) });
const boundary = "benchboundary7d2";

function upload(path) {
  return new Promise((resolve) => {
    const head = Buffer.from(
      `--${boundary}\r\nContent-Disposition: form-data; name="title"\r\n\r\n${basename(path)}\r\n` +
        `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${basename(path)}"\r\n` +
        "Content-Type: application/octet-stream\r\n\r\n",
    );
    const tail = Buffer.from(`\r\n--${boundary}--\r\n`);
    const size = statSync(path).size;
    const req = request(
      `${base}/api/library/upload?workspace_id=${workspace}`,
      {
        method: "POST",
        agent,
        headers: {
          authorization: `Bearer ${token}`,
          "content-type": `multipart/form-data; boundary=${boundary}`,
          "content-length": head.length + size + tail.length,
        },
      },
      (res) => {
        res.resume();
        res.on("end", () => resolve(res.statusCode === 201));
      },
    );
    req.on("error", () => resolve(false));
    req.write(head);
    const body = createReadStream(path, { highWaterMark: 1 << 20 });
    body.pipe(req, { end: false });
    body.on("end", () => req.end(tail));
  });
}

const queue = [...files];
let failed = 0;
const start = process.hrtime.bigint();
await Promise.all(
  Array.from({ length: Number(conc) }, async () => {
    for (let f = queue.shift(); f; f = queue.shift()) if (!(await upload(f))) failed += 1;
  }),
);
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
agent.destroy();
console.log(JSON.stringify({ files: files.length, seconds, failed }));
