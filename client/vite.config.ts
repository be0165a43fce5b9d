/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { rmSync } from "node:fs";
import { resolve } from "node:path";
import { prerenderPublicRoutes } from "./build/prerender.ts";
import { routeChunkPreload } from "./build/routePreload.ts";
import { GA_MEASUREMENT_ID, PUBLIC_ORIGIN, SITE_KEY } from "./build/settings.ts";

// One code base, two builds:
//   hosted (default): served by the service; talks to its own page origin.
//   native: the desktop shell's embedded copy, written to the repository's dist/.
// The native build's service origin is a build setting (ZTV_SERVICE_ORIGIN).
export default defineConfig(({ mode }) => {
  const native = mode === "native";
  const outDir = native ? resolve(import.meta.dirname, "../dist") : resolve(import.meta.dirname, "dist");
  const serviceOrigin = native ? process.env.ZTV_SERVICE_ORIGIN || "https://localhost:8443" : "";
  return {
    plugins: [
      react(),
      tailwindcss(),
      {
        // dist/ at the repository root also holds the companion packages, so only our
        // own output is cleared before a native build.
        name: "ztv-clean-assets",
        apply: "build",
        buildStart() {
          rmSync(resolve(outDir, "assets"), { recursive: true, force: true });
        },
      },
      {
        // Settings written into the page template.
        name: "ztv-template-settings",
        transformIndexHtml: {
          order: "pre",
          handler(html: string) {
            const values: Record<string, string> = {
              ZTV_PUBLIC_ORIGIN: PUBLIC_ORIGIN,
              ZTV_PROD_HOST: new URL(PUBLIC_ORIGIN).hostname,
              ZTV_GA_ID: GA_MEASUREMENT_ID,
              ZTV_SITE_KEY: SITE_KEY,
              // The hosted page's own origin is the service origin.
              ZTV_TRACKER_SRC: `${serviceOrigin}/ztv-analytics.js`,
            };
            return html.replace(/%(ZTV_[A-Z_]+)%/g, (m, k: string) => values[k] ?? m);
          },
        },
      },
      routeChunkPreload("/"),
      prerenderPublicRoutes({ outDir, enabled: !native }),
    ],
    define: {
      __ZTV_NATIVE_BUILD__: JSON.stringify(native),
      __ZTV_BUILD_TARGET__: JSON.stringify(process.env.ZTV_BUILD_TARGET || "desktop"),
      __ZTV_CLIENT_VERSION__: JSON.stringify("1.2.2"),
      __ZTV_SERVICE_ORIGIN__: JSON.stringify(serviceOrigin),
    },
    build: {
      outDir,
      emptyOutDir: !native,
      target: "es2022",
      chunkSizeWarningLimit: 400,
      rolldownOptions: {
        output: {
          // Few files on the way to the first page: each costs a round trip, and a browser fetches
          // only six at a time from one HTTP/1.1 origin. Everything else splits per page.
          codeSplitting: {
            groups: [
              // The libraries every page runs.
              {
                name: "vendor",
                test: /node_modules[\\/](react|react-dom|scheduler|react-router|axios|cookie|set-cookie-parser)[\\/]|^\0rolldown[\\/]runtime/,
                priority: 3,
              },
              // Small pieces that several pages share (the kit, icons, build constants) in one file
              // rather than a dozen tiny ones.
              {
                name: "kit",
                test: /src[\\/]components[\\/]|node_modules[\\/]lucide-react[\\/]|src[\\/]desktop[\\/]buildInfo|src[\\/]foundation[\\/]storage/,
                minShareCount: 2,
                priority: 2,
              },
              // What the entry itself needs and later pages share (the bridge, the preload helper).
              { name: "kit", tags: ["$initial"], priority: 1 },
            ],
          },
        },
      },
    },
    test: {
      environment: "jsdom",
      globals: true,
      setupFiles: ["./src/test/setup.ts"],
      include: ["src/**/*.test.{ts,tsx}"],
    },
  };
});
