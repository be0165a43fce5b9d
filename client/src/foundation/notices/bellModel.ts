// The bell's rules: which section a notification opens, date groups, and when a refresh has
// brought something new enough to announce.
import type { AppNotification } from "../api/notifications";

const BELL_SECTIONS: Record<string, string> = {
  published: "published",
  failed: "published",
  autopilot: "approvals",
  brand: "approvals",
  approval: "approvals",
  channel: "integrations",
  collaboration: "team",
  empty_queue: "composer",
  comment: "inbox",
  weekly: "analytics",
  competitor: "brands",
  strategy: "brands",
};

/** The section a bell item opens: its kind first, then its entity type; none for the rest. */
export function bellSection(n: Pick<AppNotification, "kind" | "entity_type">): string | null {
  return BELL_SECTIONS[n.kind] ?? (n.entity_type ? BELL_SECTIONS[n.entity_type] : undefined) ?? null;
}

function dayStart(ms: number): number {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

/** "Today", "Yesterday", the date as short weekday, month and day, or "Earlier" without a date. */
export function bellDayLabel(createdAt: string | undefined, now: number, locale?: string): string {
  const ms = createdAt ? Date.parse(createdAt) : NaN;
  if (!Number.isFinite(ms)) return "Earlier";
  const days = Math.round((dayStart(now) - dayStart(ms)) / 86_400_000);
  if (days <= 0) return "Today";
  if (days === 1) return "Yesterday";
  return new Date(ms).toLocaleDateString(locale, { weekday: "short", month: "short", day: "numeric" });
}

/** Consecutive items under their day label, in the order the service sent them. */
export function groupBell(items: AppNotification[], now: number, locale?: string): Array<{ label: string; items: AppNotification[] }> {
  const groups: Array<{ label: string; items: AppNotification[] }> = [];
  for (const n of items) {
    const label = bellDayLabel(n.created_at, now, locale);
    const last = groups[groups.length - 1];
    if (last && last.label === label) last.items.push(n);
    else groups.push({ label, items: [n] });
  }
  return groups;
}

/**
 * After a refresh: the highest id seen so far and the item to announce, if any. The first refresh
 * (`seen` null) only records; a later one announces the newest item when it is newer than anything
 * seen and still unread.
 */
export function newArrival(seen: number | null, items: AppNotification[]): { seen: number | null; announce: AppNotification | null } {
  const newest = items[0];
  const top = items.reduce((m, n) => Math.max(m, n.id), seen ?? 0);
  if (seen === null) return { seen: items.length ? top : 0, announce: null };
  const announce = newest && newest.id > seen && !newest.read ? newest : null;
  return { seen: Math.max(seen, top), announce };
}

export function badgeText(unread: number): string {
  return unread > 9 ? "9+" : String(unread);
}
