// Sends links to other sites out of the app window into the user's browser.
import { isMobileHost, isNativeHost, mobileOpen, shellOpen } from "./bridge";
import { serviceHost } from "./buildInfo";

export type LinkDecision = "keep" | "desktop" | "mobile";

/**
 * What a click on a link written as `href` should do. Only absolute http(s) links to a
 * host other than the service (or its subdomains) leave the window.
 */
export function decideLink(
  href: string,
  pageUrl: string,
  ownHost: string,
  hostKind: "desktop" | "mobile" | "browser",
): LinkDecision {
  if (!/^https?:\/\//i.test(href)) return "keep";
  let linkHost: string;
  try {
    linkHost = new URL(href, pageUrl).host;
  } catch {
    return "keep";
  }
  if (!linkHost) return "keep";
  const own = ownHost.toLowerCase();
  const h = linkHost.toLowerCase();
  if (own && (h === own || h.endsWith("." + own))) return "keep";
  if (hostKind === "desktop") return "desktop";
  if (hostKind === "mobile") return "mobile";
  return "keep";
}

function onClick(e: MouseEvent) {
  const target = e.target as Element | null;
  const a = target?.closest?.("a[href]");
  if (!a) return;
  const href = a.getAttribute("href") ?? "";
  const kind = isNativeHost() ? "desktop" : isMobileHost() ? "mobile" : "browser";
  const decision = decideLink(href, window.location.href, serviceHost(), kind);
  if (decision === "keep") return;
  e.preventDefault();
  if (decision === "desktop") shellOpen(href).catch(() => undefined);
  else mobileOpen(href);
}

/** Listens in the capturing phase so it runs before any page handler; returns the remover. */
export function interceptExternalLinks(): () => void {
  document.addEventListener("click", onClick, true);
  return () => document.removeEventListener("click", onClick, true);
}
