// The two scripts served as-is from public/: the site tracker and the service worker.
import { readFileSync } from "node:fs";
import { join } from "node:path";

const publicDir = join(import.meta.dirname, "../../public");

describe("site tracker", () => {
  const source = readFileSync(join(publicDir, "ztv-analytics.js"), "utf8");
  let hits: string[];
  const RealImage = window.Image;

  beforeEach(() => {
    hits = [];
    window.Image = class {
      set src(v: string) {
        hits.push(v);
      }
    } as unknown as typeof Image;
  });
  afterEach(() => {
    window.Image = RealImage;
    document.querySelectorAll("script[data-ztv]").forEach((s) => s.remove());
  });

  function install(attrs: Record<string, string>) {
    const el = document.createElement("script");
    for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
    document.body.appendChild(el);
    new Function(source)();
  }

  it("sends one hit per path, to the collector on the script's origin, and none for a repeated path", async () => {
    window.history.replaceState(null, "", "/pricing");
    install({ "data-ztv": "ztv_0123456789abcdef01234567", "data-source": "docs", src: "https://stats.example.com/ztv-analytics.js" });
    expect(hits).toHaveLength(1);
    const first = new URL(hits[0]);
    expect(first.origin + first.pathname).toBe("https://stats.example.com/api/px.gif");
    expect(Object.fromEntries(first.searchParams)).toMatchObject({ k: "ztv_0123456789abcdef01234567", p: "/pricing", r: "", s: "docs" });
    window.history.pushState(null, "", "/about");
    window.history.replaceState(null, "", "/about");
    await new Promise((r) => setTimeout(r, 5));
    expect(hits.map((h) => new URL(h).searchParams.get("p"))).toEqual(["/pricing", "/about"]);
  });

  it("stays silent without a site key", () => {
    install({ "data-ztv": "", src: "/ztv-analytics.js" });
    expect(hits).toEqual([]);
  });
});

describe("service worker", () => {
  const source = readFileSync(join(publicDir, "sw.js"), "utf8");

  function boot(network: (req: { url: string }) => Response | Promise<Response>) {
    const handlers: Record<string, (e: unknown) => void> = {};
    const stores = new Map<string, Map<string, Response>>();
    const key = (r: string | { url: string }) => {
      const u = new URL(typeof r === "string" ? r : r.url, "https://app.test");
      return u.pathname + u.search;
    };
    const caches = {
      open: async (name: string) => {
        if (!stores.has(name)) stores.set(name, new Map());
        const m = stores.get(name)!;
        return {
          put: async (r: string | { url: string }, res: Response) => void m.set(key(r), res),
          addAll: async (list: string[]) => list.forEach((p) => m.set(p, new Response("shell"))),
        };
      },
      match: async (r: string | { url: string }) => {
        for (const m of stores.values()) if (m.has(key(r))) return m.get(key(r))!.clone();
        return undefined;
      },
      keys: async () => [...stores.keys()],
      delete: async (name: string) => stores.delete(name),
    };
    const self = {
      location: new URL("https://app.test/sw.js"),
      addEventListener: (type: string, fn: (e: unknown) => void) => (handlers[type] = fn),
      skipWaiting: () => Promise.resolve(),
      clients: { claim: () => Promise.resolve() },
    };
    new Function("self", "caches", "fetch", source)(self, caches, async (req: { url: string }) => network(req));
    const fire = async (req: { url: string; method?: string; mode?: string; destination?: string }) => {
      let answer: Promise<Response> | undefined;
      handlers.fetch({ request: { method: "GET", mode: "cors", destination: "", ...req }, respondWith: (p: Promise<Response>) => (answer = p) });
      const res = answer ? await answer : undefined;
      await new Promise((r) => setTimeout(r, 0));
      return res;
    };
    return { handlers, stores, fire };
  }

  it("caches every navigation under / whatever its status, and serves it offline", async () => {
    let online = true;
    const sw = boot(() => {
      if (!online) throw new TypeError("offline");
      return new Response("missing", { status: 404 });
    });
    const res = await sw.fire({ url: "https://app.test/pricing", mode: "navigate" });
    expect(res?.status).toBe(404);
    expect([...sw.stores.get("ztv-v31-static")!.keys()]).toEqual(["/"]);
    online = false;
    const offline = await sw.fire({ url: "https://app.test/app", mode: "navigate" });
    expect(await offline?.text()).toBe("missing");
  });

  it("keeps only successful asset answers and leaves other origins and methods to the network", async () => {
    const sw = boot((req) => new Response("x", { status: req.url.includes("bad") ? 500 : 200 }));
    await sw.fire({ url: "https://app.test/assets/good-1.js" });
    await sw.fire({ url: "https://app.test/assets/bad-1.js" });
    expect([...sw.stores.get("ztv-v31-static")!.keys()]).toEqual(["/assets/good-1.js"]);
    expect(await sw.fire({ url: "https://fonts.example/css" })).toBeUndefined();
    expect(await sw.fire({ url: "https://app.test/assets/x.js", method: "POST" })).toBeUndefined();
    expect(await sw.fire({ url: "https://app.test/api/workspaces" })).toBeUndefined();
  });

  it("drops caches of other versions on activation", async () => {
    const sw = boot(() => new Response(""));
    sw.stores.set("ztv-v30-static", new Map());
    sw.stores.set("ztv-v31-static", new Map());
    let done: Promise<unknown> = Promise.resolve();
    sw.handlers.activate({ waitUntil: (p: Promise<unknown>) => (done = p) });
    await done;
    expect([...sw.stores.keys()]).toEqual(["ztv-v31-static"]);
  });
});
