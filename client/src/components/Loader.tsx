import { TriangleExclamationPoint, RotateCw } from "lucide-react";
import { cx } from "./cx";

/** Inline spinner sized to the surrounding text. */
export function Spinner({ label = "Loading", className }: { label?: string; className?: string }) {
  return (
    <svg
      role="status"
      aria-label={label}
      viewBox="0 0 24 24"
      className={cx("ztv-spin inline-block h-[1em] w-[1em] shrink-0", className)}
      fill="none"
    >
      <circle cx="12" cy="12" r="9" stroke="currentColor" strokeOpacity="0.2" strokeWidth="3" />
      <path d="M21 12a9 9 0 0 0-9-9" stroke="currentColor" strokeWidth="3" strokeLinecap="round" />
    </svg>
  );
}

/** Block loading indicator; announced as "Loading" or the label. */
export function Loader({ label = "", size = "md", className }: { label?: string; size?: "md" | "sm"; className?: string }) {
  return (
    <div
      role="status"
      aria-live="polite"
      aria-label={label || "Loading"}
      className={cx("flex flex-col items-center justify-center gap-3 text-muted", size === "md" ? "py-10" : "py-3", className)}
    >
      <Spinner label={label || "Loading"} className={cx("text-accent", size === "md" ? "text-3xl" : "text-lg")} />
      {label ? <span className="text-sm">{label}</span> : null}
    </div>
  );
}

/** Full-screen centred loader used while a page's code arrives. */
export function PageLoader() {
  return (
    <div className="flex min-h-dvh items-center justify-center">
      <Loader />
    </div>
  );
}

export const LOAD_ERROR_TEXT = "Couldn't load this — check your connection and try again.";

/** Shown when a page's first data request fails. */
export function LoadError({ onRetry, message = LOAD_ERROR_TEXT }: { onRetry?: () => void; message?: string }) {
  return (
    <div role="alert" className="mx-auto my-8 flex max-w-md flex-col items-center gap-3 rounded-2xl border border-line bg-surface p-6 text-center">
      <span className="flex h-11 w-11 items-center justify-center rounded-full bg-danger-soft text-danger">
        <TriangleExclamationPoint size={20} aria-hidden />
      </span>
      <h3 className="text-base font-semibold">Something went wrong</h3>
      <p className="text-sm text-muted">{message}</p>
      {onRetry ? (
        <button
          type="button"
          onClick={onRetry}
          className="mt-1 inline-flex h-9 items-center gap-2 rounded-lg border border-line bg-surface px-4 text-sm font-medium hover:bg-surface-2 cursor-pointer"
        >
          <RotateCw size={15} aria-hidden /> Retry
        </button>
      ) : null}
    </div>
  );
}
