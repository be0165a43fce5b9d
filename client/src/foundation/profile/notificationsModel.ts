// The full notifications page's rules: kinds, filters and date groups (they differ from the bell's).
import type { AppNotification } from "../api/notifications";

const KINDS: Record<string, { label: string; section: string | null }> = {
  published: { label: "Published", section: "published" },
  failed: { label: "Failed", section: "published" },
  autopilot: { label: "Autopilot", section: "approvals" },
  brand: { label: "Autopilot", section: "approvals" },
  comment: { label: "Engagement", section: "engagement" },
  collaboration: { label: "Team", section: "team" },
  weekly: { label: "Report", section: "dashboard" },
  empty_queue: { label: "Queue", section: "scheduled" },
  channel: { label: "Channel", section: "brands" },
  account: { label: "Channel", section: "brands" },
};

export function kindOf(n: Pick<AppNotification, "kind" | "entity_type">): { label: string; section: string | null } {
  return KINDS[n.kind] ?? (n.entity_type ? KINDS[n.entity_type] : undefined) ?? { label: "Update", section: null };
}

export const FILTERS: Array<{ key: string; label: string; kinds: string[] }> = [
  { key: "published", label: "Published", kinds: ["published", "failed"] },
  { key: "autopilot", label: "Autopilot", kinds: ["autopilot", "brand"] },
  { key: "engagement", label: "Engagement", kinds: ["comment", "collaboration"] },
  { key: "reports", label: "Reports", kinds: ["weekly"] },
  { key: "system", label: "System", kinds: ["channel", "account", "empty_queue"] },
];

export function applyFilter(items: AppNotification[], filter: string): AppNotification[] {
  if (filter === "all") return items;
  if (filter === "unread") return items.filter((n) => !n.read);
  const f = FILTERS.find((x) => x.key === filter);
  return f ? items.filter((n) => f.kinds.includes(n.kind)) : items;
}

const GROUPS = ["Today", "Yesterday", "This week", "Earlier"] as const;

function dayStart(ms: number) {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

export function pageGroup(createdAt: string | undefined, now: number): (typeof GROUPS)[number] {
  const ms = createdAt ? Date.parse(createdAt) : NaN;
  if (!Number.isFinite(ms)) return "Earlier";
  const days = Math.round((dayStart(now) - dayStart(ms)) / 86_400_000);
  if (days <= 0) return "Today";
  if (days === 1) return "Yesterday";
  if (days <= 6) return "This week";
  return "Earlier";
}

export function groupPage(items: AppNotification[], now: number): Array<{ label: string; items: AppNotification[] }> {
  return GROUPS.map((label) => ({ label, items: items.filter((n) => pageGroup(n.created_at, now) === label) })).filter((g) => g.items.length);
}

/** "just now", "5m ago", "3h ago", "2d ago" under a week, else "Jun 3". */
export function pageTime(createdAt: string | undefined, now: number, locale?: string): string {
  const ms = createdAt ? Date.parse(createdAt) : NaN;
  if (!Number.isFinite(ms)) return "";
  const s = Math.floor((now - ms) / 1000);
  if (s < 60) return "just now";
  if (s < 3600) return `${Math.floor(s / 60)}m ago`;
  if (s < 86400) return `${Math.floor(s / 3600)}h ago`;
  if (s < 7 * 86400) return `${Math.floor(s / 86400)}d ago`;
  return new Date(ms).toLocaleDateString(locale, { month: "short", day: "numeric" });
}
