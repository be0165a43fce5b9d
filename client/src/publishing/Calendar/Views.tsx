// The calendar's other two faces: the month as a list, and the day strip of narrow screens.
import { EmptyState } from "../../components/EmptyState";
import { cx } from "../../components/cx";
import { networkInfo, networkLabel, PlatformIcon } from "../../engagement/PlatformIcon";
import type { CalendarItem } from "../posts/api";
import { dayKey, itemInstant, MONTHS_SHORT, statusLabel, timeText, type Cell } from "./logic";

function open(url: string | null | undefined) {
  if (url) window.open(url, "_blank", "noopener,noreferrer");
}

function Badges({ item, max, linked = true }: { item: CalendarItem; max: number; linked?: boolean }) {
  return (
    <span className="flex items-center gap-1">
      {(item.platforms ?? []).slice(0, max).map((n) => {
        const link = linked ? item.links?.find((l) => l.platform === n)?.url : undefined;
        const badge = <PlatformIcon platform={n} variant="badge" size={9} />;
        return link ? (
          <a key={n} href={link} target="_blank" rel="noopener noreferrer" title={`Open on ${networkLabel(n)}`}>
            {badge}
          </a>
        ) : (
          <span key={n} title={networkLabel(n)}>
            {badge}
          </span>
        );
      })}
    </span>
  );
}

export function ListView({ items, zone, twentyFour }: { items: CalendarItem[]; zone: string; twentyFour: boolean }) {
  if (!items.length) {
    return <EmptyState title="No posts yet" text="Schedule a post from the Composer or publish one — it'll appear on the calendar." />;
  }
  const sorted = [...items].sort((a, b) => (itemInstant(b) ?? "").localeCompare(itemInstant(a) ?? ""));
  return (
    <ul className="divide-y divide-line rounded-2xl border border-line bg-surface" aria-label="Posts this month">
      {sorted.map((item) => {
        const at = itemInstant(item);
        const [, m, d] = dayKey(at, zone).split("-").map(Number);
        return (
          <li key={item.id} className="flex flex-wrap items-center gap-3 px-4 py-3">
            <span className="min-w-0 flex-1 truncate font-medium">{item.concept || "Untitled post"}</span>
            <span className="text-xs text-muted">
              {MONTHS_SHORT[m - 1]} {d}, {timeText(at, zone, twentyFour)}
            </span>
            <span className="rounded-full bg-surface-2 px-2 py-0.5 text-xs">{statusLabel(item.status)}</span>
            <Badges item={item} max={99} />
          </li>
        );
      })}
    </ul>
  );
}

export function DayStrip({
  cells,
  byDay,
  selected,
  onSelect,
  zone,
  twentyFour,
}: {
  cells: Cell[];
  byDay: Map<string, CalendarItem[]>;
  selected: string;
  onSelect: (key: string) => void;
  zone: string;
  twentyFour: boolean;
}) {
  const days = cells.filter((c) => c.inMonth);
  const items = byDay.get(selected) ?? [];
  return (
    <div className="space-y-3">
      <div role="listbox" aria-label="Day" className="flex gap-1.5 overflow-x-auto pb-1">
        {days.map((c) => {
          const [y, m, d] = c.key.split("-").map(Number);
          const weekday = new Date(Date.UTC(y, m - 1, d)).toLocaleDateString("en-US", { weekday: "short", timeZone: "UTC" });
          return (
            <button
              key={c.key}
              type="button"
              role="option"
              aria-selected={c.key === selected}
              onClick={() => onSelect(c.key)}
              className={cx(
                "flex w-12 shrink-0 flex-col items-center rounded-xl border px-1 py-2 text-xs cursor-pointer",
                c.key === selected ? "border-accent bg-accent-soft text-accent" : "border-line bg-surface",
              )}
            >
              <span>{weekday}</span>
              <span className="text-base font-semibold">{String(c.day).padStart(2, "0")}</span>
              <span aria-hidden className={cx("mt-0.5 h-1 w-1 rounded-full", byDay.has(c.key) ? "bg-accent" : "bg-transparent")} />
            </button>
          );
        })}
      </div>
      {items.length === 0 ? (
        <p className="py-6 text-center text-sm text-muted">Nothing planned this day.</p>
      ) : (
        <ul className="space-y-2">
          {items.map((item) => {
            const nets = item.platforms ?? [];
            const tint = networkInfo(nets[0]).color;
            return (
              <li key={item.id}>
                <button
                  type="button"
                  onClick={() => open(item.external_url)}
                  className="flex w-full items-center gap-3 rounded-xl border border-line p-3 text-left cursor-pointer"
                  style={{ background: `${tint}14` }}
                >
                  <span className="min-w-0 flex-1">
                    <span className="block truncate font-medium">{item.concept || "Untitled post"}</span>
                    <span className="block text-xs text-muted">{nets.length ? nets.map(networkLabel).join(" & ") : item.brand_name}</span>
                  </span>
                  <Badges item={item} max={3} linked={false} />
                  <span className="text-xs text-muted">{timeText(itemInstant(item), zone, twentyFour)}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
