// The calendar's rules: which day an item belongs to in the workspace zone, the month grid, brand
// colours, and what dropping an item on another day means. Plain functions of their inputs.
import { holidayOn, mentionsHoliday, MONTHS_LONG } from "../../foundation/holidays/logic";
import { utcToWallClock, wallClockToUtc } from "../../foundation/time";
import type { CalendarItem } from "../posts/api";

export const STATUS_LABELS: Record<string, string> = {
  published: "Published",
  scheduled: "Scheduled",
  pending_approval: "Pending",
  approved: "Approved",
  failed: "Failed",
  rejected: "Rejected",
  draft: "Draft",
};

export function statusLabel(status: string): string {
  return STATUS_LABELS[status] ?? status.replace(/_/g, " ");
}

export const NETWORK_ORDER = [
  "instagram",
  "facebook",
  "x",
  "twitter",
  "linkedin",
  "tiktok",
  "youtube",
  "pinterest",
  "threads",
  "bluesky",
  "mastodon",
  "nostr",
  "discord",
  "devto",
  "reddit",
  "google",
  "googlebusiness",
];

/** Networks in the filter row's order; those not listed come after, as they were met. */
export function orderNetworks(networks: string[]): string[] {
  const rank = (n: string) => {
    const i = NETWORK_ORDER.indexOf(n.replace(/_/g, ""));
    return i === -1 ? NETWORK_ORDER.length : i;
  };
  return [...networks].sort((a, b) => rank(a) - rank(b));
}

export const PREFERRED_NETWORKS = ["instagram", "facebook", "x", "linkedin", "threads", "bluesky", "youtube", "pinterest"];

/** The dialogs' network choices: the preferred ones first, then the rest in account order. */
export function preferredOrder(networks: string[]): string[] {
  const distinct = [...new Set(networks)];
  return [...PREFERRED_NETWORKS.filter((n) => distinct.includes(n)), ...distinct.filter((n) => !PREFERRED_NETWORKS.includes(n))];
}

/** The item's instant: `date` wins over `scheduled_at`. */
export function itemInstant(item: CalendarItem): string | null {
  return item.date || item.scheduled_at || null;
}

/** "YYYY-MM-DD" of an instant in the workspace zone (the browser's when none). */
export function dayKey(instant: string | null | undefined, zone: string): string {
  return utcToWallClock(instant ?? "", zone).slice(0, 10);
}

function keyOf(utcMs: number): string {
  return new Date(utcMs).toISOString().slice(0, 10);
}

/** A day key moved by whole days (calendar arithmetic, no zone involved). */
export function addDays(key: string, days: number): string {
  const [y, m, d] = key.split("-").map(Number);
  return keyOf(Date.UTC(y, m - 1, d + days));
}

export interface Cell {
  key: string;
  day: number;
  inMonth: boolean;
}

/** Six weeks from the week start on or before the 1st of the month (month 0–11). */
export function monthGrid(year: number, month: number, weekStart: "sunday" | "monday"): Cell[] {
  const first = new Date(Date.UTC(year, month, 1));
  const lead = (first.getUTCDay() - (weekStart === "monday" ? 1 : 0) + 7) % 7;
  const cells: Cell[] = [];
  for (let i = 0; i < 42; i++) {
    const d = new Date(Date.UTC(year, month, 1 - lead + i));
    cells.push({ key: keyOf(d.getTime()), day: d.getUTCDate(), inMonth: d.getUTCMonth() === month });
  }
  return cells;
}

export function weekdayHeaders(weekStart: "sunday" | "monday"): string[] {
  const days = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
  return weekStart === "monday" ? [...days.slice(1), days[0]] : days;
}

const PALETTE = ["#6366f1", "#0ea5e9", "#f59e0b", "#ec4899", "#8b5cf6", "#f97316", "#06b6d4", "#d946ef", "#ef4444", "#3b82f6"];

/** Background and text colour of an item from its brand. */
export function brandColours(item: Pick<CalendarItem, "brand_color" | "brand_id">): { bg: string; fg: string } {
  let hex = (item.brand_color ?? "").trim();
  if (/^#[0-9a-f]{3}$/i.test(hex)) hex = `#${hex[1]}${hex[1]}${hex[2]}${hex[2]}${hex[3]}${hex[3]}`;
  if (/^#[0-9a-f]{6}$/i.test(hex)) {
    const r = parseInt(hex.slice(1, 3), 16);
    const g = parseInt(hex.slice(3, 5), 16);
    const b = parseInt(hex.slice(5, 7), 16);
    const light = (0.299 * r + 0.587 * g + 0.114 * b) / 255 > 0.62;
    return { bg: hex, fg: light ? "#111827" : "#ffffff" };
  }
  if (item.brand_id != null) return { bg: PALETTE[(((item.brand_id - 1) % 10) + 10) % 10], fg: "#ffffff" };
  return { bg: "#64748b", fg: "#ffffff" };
}

export function canDrag(item: CalendarItem): boolean {
  return item.status === "scheduled" || item.status === "pending_approval";
}

export type Drop =
  | { kind: "none" }
  | { kind: "past" }
  | { kind: "move"; at: string; ask: string | null };

function monthDay(key: string): string {
  const [, m, d] = key.split("-").map(Number);
  return `${MONTHS_LONG[m - 1]} ${d}`;
}

/**
 * What dropping `item` on the day `target` does: it keeps its time of day in the workspace zone.
 * Nothing for published or failed items or the same day; refused in the past; a question first
 * when the post's title names the holiday it was planned for.
 */
export function planDrop(item: CalendarItem, target: string, zone: string, now: number): Drop {
  if (item.status === "published" || item.status === "failed") return { kind: "none" };
  const old = itemInstant(item) ?? new Date(now).toISOString();
  const wall = utcToWallClock(old, zone);
  const at = wallClockToUtc(`${target}T${wall.slice(11, 16)}`, zone);
  if (!at || dayKey(at, zone) === wall.slice(0, 10)) return { kind: "none" };
  if (Date.parse(at) < now - 60_000) return { kind: "past" };
  const [y, m, d] = wall.slice(0, 10).split("-").map(Number);
  const holiday = holidayOn(y, m, d);
  let ask: string | null = null;
  if (holiday && mentionsHoliday(item.concept, holiday.name)) {
    ask =
      `${holiday.emoji || "📅"} This post is tied to ${holiday.name} — which is on ${monthDay(wall.slice(0, 10))}. ` +
      `Move it to ${monthDay(target)} anyway? It'll land off the holiday.`;
  }
  return { kind: "move", at, ask };
}

/** The item after a move: a post waiting for review stays waiting; anything else is scheduled. */
export function moved(item: CalendarItem, at: string): CalendarItem {
  return { ...item, scheduled_at: at, date: at, status: item.status === "pending_approval" ? "pending_approval" : "scheduled" };
}

/** "9:30 AM" or "09:30" in the workspace zone. */
export function timeText(instant: string | null, zone: string, twentyFour: boolean): string {
  if (!instant) return "—";
  const t = Date.parse(instant);
  if (Number.isNaN(t)) return "—";
  return new Intl.DateTimeFormat(undefined, { timeZone: zone || undefined, hour: "numeric", minute: "2-digit", hour12: !twentyFour }).format(t);
}

export const MONTHS_SHORT = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** "Mar 4, 2026 · 9:30 AM" in the workspace zone. */
export function whenText(instant: string | null, zone: string, twentyFour: boolean): string {
  const key = dayKey(instant, zone);
  if (!key) return "—";
  const [y, m, d] = key.split("-").map(Number);
  return `${MONTHS_SHORT[m - 1]} ${d}, ${y} · ${timeText(instant, zone, twentyFour)}`;
}
