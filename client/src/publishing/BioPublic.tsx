// The public link-in-bio page at /bio/:slug: no sign-in; views and link clicks go to the service's
// page-view collector, and the workspace's own Google Analytics tag loads when it has one.
import { useEffect, useState } from "react";
import { useParams } from "react-router";
import { serviceOrigin } from "../desktop/buildInfo";
import { loadPublicBio, type BioLink, type PublicBioPage } from "./links/api";
import { BioPageView } from "./links/BioPageView";
import { beaconUrl, clickPath } from "./links/bioLogic";

declare global {
  interface Window {
    __ztvGA4?: boolean;
    dataLayer?: unknown[];
    gtag?: (...args: unknown[]) => void;
  }
}

/** Fire and forget: an image request whose outcome nobody waits for. */
function beacon(url: string): void {
  try {
    const img = new Image();
    img.referrerPolicy = "no-referrer-when-downgrade";
    img.src = url;
  } catch {
    /* a beacon never breaks the page */
  }
}

/** Loads the Google tag for `id` once per page. */
export function loadGa4(id: string): void {
  if (window.__ztvGA4) return;
  window.__ztvGA4 = true;
  const script = document.createElement("script");
  script.async = true;
  script.src = `https://www.googletagmanager.com/gtag/js?id=${encodeURIComponent(id)}`;
  document.head.appendChild(script);
  window.dataLayer = window.dataLayer || [];
  window.gtag = function gtag() {
    // The tag reads the arguments object itself, as its snippet pushes it.
    window.dataLayer!.push(arguments);
  };
  window.gtag("js", new Date());
  window.gtag("config", id);
}

export default function BioPublic() {
  const { slug = "" } = useParams();
  const [page, setPage] = useState<PublicBioPage | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let alive = true;
    setPage(null);
    setFailed(false);
    loadPublicBio(slug).then(
      (p) => {
        if (!alive) return;
        setPage({ ...p, links: p.links ?? [] });
        if (p.analytics_key) {
          beacon(beaconUrl(serviceOrigin(), { k: p.analytics_key, p: `/bio/${p.slug || slug}`, r: document.referrer || "", s: "linkinbio", t: Date.now() }));
        }
        if (p.ga4_id) loadGa4(p.ga4_id);
      },
      () => alive && setFailed(true),
    );
    return () => {
      alive = false;
    };
  }, [slug]);

  useEffect(() => {
    if (page?.title) document.title = page.title;
  }, [page?.title]);

  if (failed) {
    return (
      <main className="flex min-h-dvh items-center justify-center bg-bg p-6 text-center">
        <p className="text-lg font-semibold">This page doesn't exist.</p>
      </main>
    );
  }
  if (!page) {
    return (
      <main className="flex min-h-dvh items-center justify-center bg-bg text-muted" role="status">
        Loading…
      </main>
    );
  }
  const key = page.analytics_key;
  const onLinkClick = (link: BioLink) => {
    if (!key) return;
    beacon(beaconUrl(serviceOrigin(), { k: key, p: clickPath(page.slug || slug, link), r: window.location.href, s: "linkinbio-click", t: Date.now() }));
  };
  return (
    <main className="min-h-dvh">
      <BioPageView page={page} publicPage onLinkClick={onLinkClick} footerHref={`${serviceOrigin()}/`} className="min-h-dvh" />
    </main>
  );
}
