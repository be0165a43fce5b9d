// The month grid: six weeks of day cells with the items on them. Items waiting to go out can be
// dragged to another day, or moved with Alt + arrow keys; a hover card tells more about each.
import { useEffect, useState, type DragEvent, type KeyboardEvent } from "react";
import { cx } from "../../components/cx";
import { networkLabel, PlatformIcon } from "../../engagement/PlatformIcon";
import { MONTHS_LONG } from "../../foundation/holidays/logic";
import type { CalendarItem } from "../posts/api";
import { addDays, brandColours, canDrag, itemInstant, statusLabel, timeText, weekdayHeaders, whenText, type Cell } from "./logic";

export interface GridBrand {
  id: number;
  name: string;
  logo_url?: string;
  favicon_url?: string;
}

export interface GridProps {
  cells: Cell[];
  byDay: Map<string, CalendarItem[]>;
  todayKey: string;
  weekStart: "sunday" | "monday";
  zone: string;
  twentyFour: boolean;
  brands: GridBrand[];
  onMove: (item: CalendarItem, targetKey: string) => void;
}

/** The small marks on published and scheduled chips, explained by the legend. */
export const STATUS_MARKS: Record<string, string> = { published: "✓", scheduled: "⏱" };

function cellLabel(key: string): string {
  const [y, m, d] = key.split("-").map(Number);
  return `${MONTHS_LONG[m - 1]} ${d}, ${y}`;
}

const KEY_STEP: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };

function openLink(url: string | null | undefined) {
  if (url) window.open(url, "_blank", "noopener,noreferrer");
}

function NetworkBadges({ item, max }: { item: CalendarItem; max: number }) {
  const nets = item.platforms ?? [];
  return (
    <span className="flex shrink-0 items-center gap-0.5">
      {nets.slice(0, max).map((n) => {
        const link = item.links?.find((l) => l.platform === n)?.url;
        const badge = <PlatformIcon platform={n} variant="badge" size={8} />;
        return link ? (
          <a
            key={n}
            href={link}
            target="_blank"
            rel="noopener noreferrer"
            title={`Open on ${networkLabel(n)}`}
            aria-label={`Open this post on ${networkLabel(n)}`}
            onClick={(e) => e.stopPropagation()}
          >
            {badge}
          </a>
        ) : (
          <span key={n} title={networkLabel(n)}>
            {badge}
          </span>
        );
      })}
      {nets.length > max ? <span className="text-[10px] font-semibold">+{nets.length - max}</span> : null}
    </span>
  );
}

function HoverCard({ item, x, y, zone, twentyFour, brands }: { item: CalendarItem; x: number; y: number; zone: string; twentyFour: boolean; brands: GridBrand[] }) {
  const brand = brands.find((b) => b.id === item.brand_id);
  const icon = brand?.favicon_url || brand?.logo_url;
  const colours = brandColours(item);
  const left = Math.min(x + 14, window.innerWidth - 336);
  const top = Math.min(y + 14, window.innerHeight - 180);
  const nets = item.platforms ?? [];
  return (
    <div role="tooltip" className="pointer-events-none fixed z-50 w-80 space-y-1.5 rounded-xl border border-line bg-surface p-3 text-xs shadow-xl" style={{ left, top }}>
      <p className="text-sm font-semibold">{item.concept || "Untitled post"}</p>
      <p>
        <span className="text-muted">Status </span>
        {statusLabel(item.status)}
      </p>
      <p className="flex items-center gap-1.5">
        <span className="text-muted">Brand </span>
        {icon ? (
          <img src={icon} alt="" className="h-4 w-4 rounded" />
        ) : (
          <span className="flex h-4 w-4 items-center justify-center rounded text-[9px] font-bold" style={{ background: colours.bg, color: colours.fg }}>
            {(item.brand_name || "?").slice(0, 1).toUpperCase()}
          </span>
        )}
        {item.brand_name || "No brand"}
      </p>
      <p>
        <span className="text-muted">When </span>
        {whenText(itemInstant(item), zone, twentyFour)}
      </p>
      <p className="flex items-center gap-1">
        <span className="text-muted">Networks </span>
        {nets.slice(0, 6).map((n) => (
          <PlatformIcon key={n} platform={n} variant="badge" size={8} />
        ))}
        {nets.length > 6 ? `+${nets.length - 6}` : null}
      </p>
      {canDrag(item) ? <p className="text-muted">Drag this card to another day to reschedule</p> : null}
    </div>
  );
}

export function MonthGrid({ cells, byDay, todayKey, weekStart, zone, twentyFour, brands, onMove }: GridProps) {
  const [expanded, setExpanded] = useState<string | null>(null);
  const [dragging, setDragging] = useState<CalendarItem | null>(null);
  const [over, setOver] = useState<string | null>(null);
  const [hover, setHover] = useState<{ item: CalendarItem; x: number; y: number } | null>(null);

  // "+n more" opens one cell; a press anywhere else closes it.
  useEffect(() => {
    if (!expanded) return;
    const close = (e: MouseEvent) => {
      if (!(e.target as HTMLElement).closest?.(`[data-day="${expanded}"]`)) setExpanded(null);
    };
    document.addEventListener("mousedown", close);
    return () => document.removeEventListener("mousedown", close);
  }, [expanded]);

  const onDrop = (e: DragEvent, key: string) => {
    e.preventDefault();
    setOver(null);
    const id = Number(e.dataTransfer.getData("text/plain"));
    const item = dragging ?? [...byDay.values()].flat().find((i) => i.id === id);
    setDragging(null);
    if (item) onMove(item, key);
  };

  const onChipKey = (e: KeyboardEvent, item: CalendarItem, key: string) => {
    const step = KEY_STEP[e.key];
    if (!step || !e.altKey || !canDrag(item)) return;
    e.preventDefault();
    onMove(item, addDays(key, step));
  };

  return (
    <div className="overflow-x-auto">
      <div className="grid min-w-[640px] grid-cols-7 overflow-hidden rounded-2xl border border-line bg-line gap-px">
        {weekdayHeaders(weekStart).map((d) => (
          <div key={d} aria-hidden className="bg-surface-2 px-2 py-1.5 text-center text-xs font-semibold text-muted">
            {d}
          </div>
        ))}
        {cells.map((c) => {
          const items = byDay.get(c.key) ?? [];
          const open = expanded === c.key;
          const visible = open ? items : items.slice(0, 3);
          return (
            <div
              key={c.key}
              role="group"
              data-day={c.key}
              aria-label={cellLabel(c.key)}
              onDragOver={(e) => {
                if (!dragging) return;
                e.preventDefault();
                e.dataTransfer.dropEffect = "move";
                if (over !== c.key) setOver(c.key);
              }}
              onDragLeave={() => over === c.key && setOver(null)}
              onDrop={(e) => onDrop(e, c.key)}
              className={cx(
                "min-h-28 space-y-1 bg-surface p-1.5",
                !c.inMonth && "opacity-50",
                over === c.key && "bg-accent-soft ring-2 ring-inset ring-accent",
              )}
            >
              <span className={cx("inline-flex h-6 w-6 items-center justify-center rounded-full text-xs", c.key === todayKey && "bg-accent font-bold text-on-accent")}>
                {c.day}
              </span>
              {visible.map((item) => {
                const colours = brandColours(item);
                const draggable = canDrag(item);
                return (
                  <div
                    key={item.id}
                    role="button"
                    tabIndex={0}
                    data-item={item.id}
                    draggable={draggable}
                    title={draggable ? "Drag to reschedule" : undefined}
                    aria-label={item.concept || "Untitled post"}
                    aria-description={draggable ? "Alt and the arrow keys move it by a day or a week" : undefined}
                    onDragStart={(e) => {
                      e.dataTransfer.setData("text/plain", String(item.id));
                      e.dataTransfer.effectAllowed = "move";
                      setHover(null);
                      setDragging(item);
                    }}
                    onDragEnd={() => {
                      setDragging(null);
                      setOver(null);
                    }}
                    onClick={() => openLink(item.external_url)}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") openLink(item.external_url);
                      onChipKey(e, item, c.key);
                    }}
                    onMouseMove={(e) => setHover({ item, x: e.clientX, y: e.clientY })}
                    onMouseLeave={() => setHover(null)}
                    className={cx("flex items-center gap-1 rounded-md px-1.5 py-1 text-[11px] leading-tight", draggable ? "cursor-grab" : "cursor-pointer")}
                    style={{ background: colours.bg, color: colours.fg }}
                  >
                    <span aria-hidden className="shrink-0">{STATUS_MARKS[item.status] ?? ""}</span>
                    <span className="shrink-0 font-semibold">{timeText(itemInstant(item), zone, twentyFour)}</span>
                    <NetworkBadges item={item} max={2} />
                    <span className="truncate">{item.concept || "Untitled post"}</span>
                  </div>
                );
              })}
              {items.length > 3 && !open ? (
                <button type="button" className="text-[11px] font-medium text-accent cursor-pointer" onClick={() => setExpanded(c.key)}>
                  +{items.length - 3} more
                </button>
              ) : null}
            </div>
          );
        })}
      </div>
      {hover ? <HoverCard {...hover} zone={zone} twentyFour={twentyFour} brands={brands} /> : null}
    </div>
  );
}
