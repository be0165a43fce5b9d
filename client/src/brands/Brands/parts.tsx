// Small pieces shared by the brand list and the brand page.
import { useEffect, useRef, useState } from "react";
import { PlatformIcon, networkLabel } from "../../engagement/PlatformIcon";
import { cx } from "../../components/cx";
import type { Brand } from "./api";
import { channelsOf, serviceFavicon } from "./logic";

/**
 * The brand's icon: its own favicon, else the public favicon service for its domain, else its
 * logo; when every source fails the image is left out.
 */
export function BrandIcon({ brand, size = 40, className }: { brand: Brand; size?: number; className?: string }) {
  const sources = [brand.favicon_url, brand.domain ? serviceFavicon(brand.domain, 128) : undefined, brand.logo_url].filter(
    (s): s is string => !!s,
  );
  const key = sources.join("|");
  const [index, setIndex] = useState(0);
  useEffect(() => setIndex(0), [key]);
  if (index >= sources.length) return null;
  return (
    <img
      src={sources[index]}
      alt=""
      width={size}
      height={size}
      onError={() => setIndex((i) => i + 1)}
      className={cx("shrink-0 rounded-xl border border-line bg-surface object-contain p-1", className)}
      style={{ width: size, height: size }}
    />
  );
}

/** Up to `max` network badges and "+N" for the rest. */
export function ChannelBadges({ brand, max = 8, size = 12 }: { brand: Brand; max?: number; size?: number }) {
  const channels = channelsOf(brand);
  if (channels.length === 0) return null;
  const shown = channels.slice(0, max);
  const rest = channels.length - shown.length;
  return (
    <div className="flex flex-wrap items-center gap-1">
      {shown.map((c, i) => {
        const title = networkLabel(c.platform) + (c.handle ? ` · @${c.handle}` : "");
        return <PlatformIcon key={`${c.platform}-${i}`} platform={c.platform} variant="badge" size={size} title={title} />;
      })}
      {rest > 0 ? <span className="text-xs font-semibold text-muted">+{rest}</span> : null}
    </div>
  );
}

/**
 * Calls `tick` every `ms` while `active` and the document is visible. A tick never overlaps
 * the previous one, and coming back to a hidden tab does not replay the missed ticks. A tick
 * that answers false ends the polling at once, before the page has drawn its answer.
 */
export function useVisiblePolling(tick: () => Promise<boolean | void> | void, ms: number, active: boolean) {
  const ref = useRef(tick);
  ref.current = tick;
  useEffect(() => {
    if (!active) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = () => {
      if (stopped) return;
      clearTimeout(timer);
      timer = setTimeout(run, ms);
    };
    const run = async () => {
      if (stopped) return;
      if (document.visibilityState !== "visible") return; // resumed by the visibility listener
      try {
        if ((await ref.current()) === false) return;
      } catch {
        /* polling failures are silent */
      }
      schedule();
    };
    const onVisible = () => {
      if (document.visibilityState === "visible") schedule();
      else clearTimeout(timer);
    };
    document.addEventListener("visibilitychange", onVisible);
    schedule();
    return () => {
      stopped = true;
      clearTimeout(timer);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [active, ms]);
}
