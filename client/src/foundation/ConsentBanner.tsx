// Cookie consent for analytics on the public site.
import { useEffect, useState } from "react";
import { Link, useLocation } from "react-router";
import { Cookie, X } from "lucide-react";
import { Button } from "../components/Button";
import { local } from "./storage";

declare global {
  interface Window {
    __loadGA?: () => void;
  }
}

export function ConsentBanner() {
  const { pathname } = useLocation();
  const [open, setOpen] = useState(
    () => !local.get("cookie-consent") && !pathname.startsWith("/app") && !pathname.startsWith("/admin"),
  );

  useEffect(() => {
    const show = () => setOpen(true);
    window.addEventListener("open-cookie-settings", show);
    return () => window.removeEventListener("open-cookie-settings", show);
  }, []);

  if (!open) return null;
  const choose = (value: "granted" | "denied") => {
    local.set("cookie-consent", value);
    if (value === "granted") {
      try {
        window.__loadGA?.();
      } catch {
        /* analytics is optional */
      }
    }
    setOpen(false);
  };
  return (
    <div
      role="dialog"
      aria-label="Cookie consent"
      className="fixed bottom-4 left-4 right-4 z-50 mx-auto max-w-xl rounded-2xl border border-line bg-surface p-5 shadow-2xl sm:right-auto"
    >
      <button
        type="button"
        aria-label="Decline and close"
        title="Decline and close"
        onClick={() => choose("denied")}
        className="absolute right-3 top-3 rounded-lg p-1 text-muted hover:bg-surface-2 hover:text-fg cursor-pointer"
      >
        <X size={16} aria-hidden />
      </button>
      <div className="flex gap-3">
        <Cookie className="mt-0.5 shrink-0 text-accent" size={20} aria-hidden />
        <div>
          <h2 className="text-base font-semibold">A couple of cookies</h2>
          <p className="mt-1 text-sm text-muted">
            Essential ones keep you signed in. With your OK, we also use Google Analytics to see how the site is used —
            nothing more.{" "}
            <Link to="/privacy" className="font-medium text-accent underline-offset-2 hover:underline">
              Privacy Policy
            </Link>
          </p>
          <div className="mt-4 flex gap-2">
            <Button size="sm" onClick={() => choose("granted")}>
              Accept
            </Button>
            <Button size="sm" variant="secondary" onClick={() => choose("denied")}>
              Only essential
            </Button>
          </div>
        </div>
      </div>
    </div>
  );
}
