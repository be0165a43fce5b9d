// Starts fetching the page chunk of the address being opened while the shared library
// chunks are still arriving, instead of after the entry has run and the router has decided.
import type { OutputBundle, OutputChunk } from "rolldown";
import type { Plugin } from "vite";

/** Address prefix → module whose chunk that address needs first. */
const ROUTE_CHUNKS: Array<[string, string]> = [
  ["/app", "Dashboard"],
  ["/login", "Login"],
  ["/signup", "Signup"],
];

function chunkFiles(bundle: OutputBundle, name: string, skip: Set<string>): string[] {
  const chunks = Object.values(bundle).filter((c): c is OutputChunk => c.type === "chunk");
  const start = chunks.find((c) => c.isDynamicEntry && c.name === name);
  if (!start) return [];
  const out: string[] = [];
  const visit = (file: string) => {
    if (skip.has(file) || out.includes(file)) return;
    out.push(file);
    const c = bundle[file];
    if (c?.type === "chunk") c.imports.forEach(visit);
  };
  visit(start.fileName);
  return out;
}

export function routeChunkPreload(base: string): Plugin {
  return {
    name: "ztv-route-preload",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        const bundle = ctx.bundle;
        if (!bundle) return html;
        const entry = Object.values(bundle).find((c): c is OutputChunk => c.type === "chunk" && c.isEntry);
        const skip = new Set<string>(entry ? [entry.fileName, ...entry.imports] : []);
        const table: Record<string, string[]> = {};
        for (const [prefix, name] of ROUTE_CHUNKS) {
          const files = chunkFiles(bundle, name, skip);
          if (files.length) table[prefix] = files.map((f) => base + f);
        }
        const script =
          `<script>(function(t){try{var p=location.pathname;for(var k in t){if(p===k||p.indexOf(k+"/")===0){` +
          `t[k].forEach(function(h){var l=document.createElement("link");l.rel="modulepreload";l.href=h;document.head.appendChild(l)});break}}}catch(e){}})(` +
          `${JSON.stringify(table)})</script>`;
        // Both early in the head: the browser asks for files in the order it meets them, and the
        // frame the template draws and the first render both wait for the sheet. The script goes
        // first, since an inline script waits for every style sheet above it.
        const sheets: string[] = [];
        const rest = html.replace(/\s*<link rel="stylesheet" crossorigin href="[^"]+\.css">/g, (tag) => {
          sheets.push(tag.trim());
          return "";
        });
        const early = [script, ...sheets].join("\n    ");
        return rest.replace(/(<meta charset="UTF-8" \/>)/i, `$1\n    ${early}`);
      },
    },
  };
}
