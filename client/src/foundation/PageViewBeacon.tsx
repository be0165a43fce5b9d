// Reports public page views to the service's own cookieless counter.
import { useEffect, useRef } from "react";
import { useLocation } from "react-router";
import { reportPageView } from "./api/publicPages";

export function shouldReportView(path: string, last: string | null): boolean {
  return !path.startsWith("/app") && !path.startsWith("/bio/") && path !== last;
}

export function PageViewBeacon() {
  const { pathname } = useLocation();
  const last = useRef<string | null>(null);
  useEffect(() => {
    if (!shouldReportView(pathname, last.current)) return;
    last.current = pathname;
    let tz = "";
    try {
      tz = Intl.DateTimeFormat().resolvedOptions().timeZone || "";
    } catch {
      tz = "";
    }
    reportPageView({ path: pathname, referrer: document.referrer || "", lang: navigator.language || "", tz }).catch(
      () => undefined,
    );
  }, [pathname]);
  return null;
}
