// Writes one copy of the page template per public route with that route's metadata
// already in place, for link unfurlers and crawlers that run no scripts.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Plugin } from "vite";
import { composeTitle, ROBOTS_INDEX, ROBOTS_NOINDEX, ROUTE_META, TOOL_SLUGS, type RouteMeta } from "../src/foundation/routeMeta.ts";
import { PUBLIC_ORIGIN } from "./settings.ts";

function escapeAttr(s: string): string {
  return s.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");
}

function setMeta(html: string, attr: "name" | "property", key: string, value: string): string {
  const re = new RegExp(`(<meta\\s+${attr}="${key.replace(/[:]/g, "\\:")}"\\s+content=")[^"]*(")`);
  return html.replace(re, `$1${escapeAttr(value)}$2`);
}

export function renderRoute(template: string, path: string, meta: RouteMeta): string {
  const title = composeTitle(meta.title);
  const url = PUBLIC_ORIGIN + path;
  let html = template.replace(/<title>[^<]*<\/title>/, `<title>${escapeAttr(title)}</title>`);
  html = html.replace(/(<link rel="canonical" href=")[^"]*(")/, `$1${url}$2`);
  html = setMeta(html, "property", "og:url", url);
  html = setMeta(html, "property", "og:title", title);
  html = setMeta(html, "name", "twitter:title", title);
  if (meta.description) {
    html = setMeta(html, "name", "description", meta.description);
    html = setMeta(html, "property", "og:description", meta.description);
    html = setMeta(html, "name", "twitter:description", meta.description);
  }
  html = setMeta(html, "name", "robots", meta.noindex ? ROBOTS_NOINDEX : ROBOTS_INDEX);
  return html;
}

export function prerenderPublicRoutes({ outDir, enabled }: { outDir: string; enabled: boolean }): Plugin {
  return {
    name: "ztv-prerender",
    apply: "build",
    closeBundle() {
      if (!enabled) return;
      const template = readFileSync(join(outDir, "index.html"), "utf8");
      const pages: Array<[string, RouteMeta]> = Object.entries(ROUTE_META).filter(
        ([p]) => p !== "/" && p !== "/admin",
      );
      for (const slug of TOOL_SLUGS) {
        const name = slug.replace(/-/g, " ").replace(/^./, (c) => c.toUpperCase());
        pages.push([`/tools/${slug}`, { title: `${name} — free tool`, description: `${name}: free, no sign-up.` }]);
      }
      for (const [path, meta] of pages) {
        const dir = join(outDir, path);
        mkdirSync(dir, { recursive: true });
        writeFileSync(join(dir, "index.html"), renderRoute(template, path, meta));
      }
    },
  };
}
