/* Zentrova service worker: an offline shell, immutable assets from the cache, and device notifications. */
const VERSION = "ztv-v31";
const CACHE = VERSION + "-static";
const SHELL = ["/", "/manifest.webmanifest", "/pwa-192.png", "/pwa-512.png", "/favicon-32.png"];
// Development-server module and hot-reload paths are never served from the cache.
const DEV_PATHS = /^\/(@vite|@id|@fs|@react-refresh|src\/|node_modules\/)|__vite/;

self.addEventListener("install", (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((c) => c.addAll(SHELL))
      .catch(() => undefined)
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((keys) => Promise.all(keys.filter((k) => !k.startsWith(VERSION)).map((k) => caches.delete(k))))
      .then(() => self.clients.claim()),
  );
});

self.addEventListener("fetch", (event) => {
  const req = event.request;
  if (req.method !== "GET") return;
  const url = new URL(req.url);
  if (url.origin !== self.location.origin) return;
  if (DEV_PATHS.test(url.pathname)) return;

  if (req.mode === "navigate") {
    event.respondWith(
      fetch(req)
        .then((res) => {
          const copy = res.clone();
          caches.open(CACHE).then((c) => c.put("/", copy)).catch(() => undefined);
          return res;
        })
        .catch(() =>
          caches.match(req).then((hit) => hit || caches.match("/")).then((hit) => hit || Response.error()),
        ),
    );
    return;
  }

  const dest = req.destination;
  if (url.pathname.startsWith("/assets/") || dest === "image" || dest === "font" || dest === "style" || dest === "script") {
    event.respondWith(
      caches.match(req).then(
        (hit) =>
          hit ||
          fetch(req).then((res) => {
            if (res.ok) {
              const copy = res.clone();
              caches.open(CACHE).then((c) => c.put(req, copy)).catch(() => undefined);
            }
            return res;
          }),
      ),
    );
  }
  // Everything else goes to the network untouched.
});

function showNotification(n) {
  n = n && typeof n === "object" ? n : {};
  return self.registration.showNotification(n.title || "Zentrova", {
    body: n.body || "",
    icon: "/pwa-192.png",
    badge: "/favicon-32.png",
    tag: n.tag || "ztv-" + Date.now(),
    data: { url: n.url || "/app" },
    renotify: false,
  });
}

self.addEventListener("message", (event) => {
  const d = event.data;
  if (d && d.type === "ztv-notify") event.waitUntil(showNotification(d.notification));
});

self.addEventListener("push", (event) => {
  let n = {};
  try {
    n = event.data ? event.data.json() : {};
  } catch (e) {
    n = {};
  }
  event.waitUntil(showNotification(n));
});

self.addEventListener("notificationclick", (event) => {
  event.notification.close();
  const target = (event.notification.data && event.notification.data.url) || "/app";
  event.waitUntil(
    self.clients.matchAll({ type: "window", includeUncontrolled: true }).then((list) => {
      for (const c of list) {
        if ("focus" in c) {
          return c.focus().then((fc) => {
            const w = fc || c;
            if ("navigate" in w) return w.navigate(target).catch(() => undefined);
          });
        }
      }
      return self.clients.openWindow(target);
    }),
  );
});
