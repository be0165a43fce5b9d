// Small pieces the composer's steps share.
import { useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { cx } from "../../components/cx";
import { PlatformIcon } from "../../engagement/PlatformIcon";
import { netName, type ComposerBrand, type ComposerState } from "./model";

/** A brand's mark: favicon, else logo, else its initial on its accent colour. */
export function BrandIcon({ brand, size = 20 }: { brand: ComposerBrand; size?: number }) {
  const sources = [brand.favicon_url, brand.logo_url].filter(Boolean) as string[];
  const [failed, setFailed] = useState(0);
  const src = sources[failed];
  if (src) {
    return (
      <img
        src={src}
        alt=""
        width={size}
        height={size}
        onError={() => setFailed((f) => f + 1)}
        className="shrink-0 rounded object-cover"
        style={{ width: size, height: size }}
      />
    );
  }
  return (
    <span
      aria-hidden
      className="flex shrink-0 items-center justify-center rounded font-bold text-white"
      style={{ width: size, height: size, fontSize: size * 0.5, background: brand.accent_color || "var(--color-accent, #6366f1)" }}
    >
      {brand.name.slice(0, 1).toUpperCase()}
    </span>
  );
}

/** A network's round badge with its name as tooltip. */
export function NetBadge({ network, size = 12, title }: { network: string; size?: number; title?: string }) {
  return <PlatformIcon platform={network} variant="badge" size={size} title={title ?? netName(network)} />;
}

/** Closes a pop-over on a press outside `box` or on Escape. */
export function useDismiss(open: boolean, box: RefObject<HTMLElement | null>, close: () => void) {
  const latest = useRef(close);
  latest.current = close;
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (!box.current?.contains(e.target as Node)) latest.current();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopPropagation();
        latest.current();
      }
    };
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open, box]);
}

export function Section({ title, aside, children, className }: { title: ReactNode; aside?: ReactNode; children: ReactNode; className?: string }) {
  return (
    <section className={cx("space-y-3", className)}>
      <div className="flex flex-wrap items-baseline gap-x-2 gap-y-1">
        <h3 className="text-sm font-semibold text-fg">{title}</h3>
        {aside ? <span className="text-xs text-muted">{aside}</span> : null}
      </div>
      {children}
    </section>
  );
}


/** The props every step gets: the state and the one way to change it. */
export interface StepProps {
  s: ComposerState;
  patch: (p: Partial<ComposerState>) => void;
}
