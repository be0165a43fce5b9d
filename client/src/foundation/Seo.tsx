// Writes the document's title and social-card metadata; renders nothing visible.
import { useEffect } from "react";
import { useLocation } from "react-router";
import { serviceOrigin } from "../desktop/buildInfo";
import { absoluteImage, composeTitle, metaForPath, ROBOTS_INDEX, ROBOTS_NOINDEX } from "./routeMeta";

export interface SeoProps {
  title?: string;
  description?: string;
  image?: string;
  noindex?: boolean;
  jsonLd?: Record<string, unknown>;
}

function setMeta(attr: "name" | "property", key: string, content: string) {
  let el = document.head.querySelector<HTMLMetaElement>(`meta[${attr}="${key}"]`);
  if (!el) {
    el = document.createElement("meta");
    el.setAttribute(attr, key);
    document.head.appendChild(el);
  }
  el.setAttribute("content", content);
}

export function applySeo(path: string, { title, description, image, noindex = false }: SeoProps): void {
  const origin = serviceOrigin();
  const fullTitle = composeTitle(title);
  const url = origin + (path || "/");
  const img = absoluteImage(origin, image);
  document.title = fullTitle;
  let canonical = document.head.querySelector<HTMLLinkElement>('link[rel="canonical"]');
  if (!canonical) {
    canonical = document.createElement("link");
    canonical.rel = "canonical";
    document.head.appendChild(canonical);
  }
  canonical.href = url;
  if (description) {
    setMeta("name", "description", description);
    setMeta("property", "og:description", description);
    setMeta("name", "twitter:description", description);
  }
  setMeta("property", "og:title", fullTitle);
  setMeta("name", "twitter:title", fullTitle);
  setMeta("property", "og:url", url);
  setMeta("property", "og:image", img);
  setMeta("name", "twitter:image", img);
  setMeta("name", "robots", noindex ? ROBOTS_NOINDEX : ROBOTS_INDEX);
}

export function Seo(props: SeoProps) {
  const { pathname } = useLocation();
  const { title, description, image, noindex, jsonLd } = props;
  useEffect(() => {
    applySeo(pathname, { title, description, image, noindex });
  }, [pathname, title, description, image, noindex]);

  const ld = jsonLd ? JSON.stringify(jsonLd) : "";
  useEffect(() => {
    if (!ld) return;
    const el = document.createElement("script");
    el.type = "application/ld+json";
    el.textContent = ld;
    document.head.appendChild(el);
    return () => el.remove();
  }, [ld]);
  return null;
}

/** The route layer: metadata from the table for the current path, when it has any. */
export function RouteSeo() {
  const { pathname } = useLocation();
  const meta = metaForPath(pathname);
  if (!meta) return null;
  return <Seo title={meta.title || undefined} description={meta.description} noindex={meta.noindex} jsonLd={meta.jsonLd} />;
}
