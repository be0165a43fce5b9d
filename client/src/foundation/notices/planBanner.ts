// Which plan banner to show for the workspace's entitlements, and its words.
import type { Entitlements } from "../api/settings";

const LIMIT_WORDS: Record<string, string> = {
  channels: "social profiles",
  team_members: "team members",
  workspaces: "workspaces",
  brands: "brands",
  content_categories: "content categories",
  content_sources: "content sources",
  posts_per_month: "posts this month",
};

export function limitWords(key: string): string {
  return LIMIT_WORDS[key] ?? key;
}

export type Banner =
  | { kind: "trial"; plan: string; days: string; urgent: boolean }
  | { kind: "free" }
  | { kind: "usage"; key: string; words: string; used: number; limit: number; full: boolean }
  | null;

export function chooseBanner(e: Entitlements | null | undefined): Banner {
  if (!e) return null;
  if (e.status === "trialing") {
    const left = Math.max(0, Math.floor(e.trial_days_left ?? 0));
    const days = left === 0 ? "last day" : `${left} ${left === 1 ? "day" : "days"} left`;
    return { kind: "trial", plan: e.plan_name ?? "", days, urgent: left <= 3 };
  }
  if (e.status === "free") return { kind: "free" };
  let best: { key: string; share: number } | null = null;
  for (const [key, u] of Object.entries(e.usage ?? {})) {
    if (!u || u.unlimited || !(u.limit > 0)) continue;
    const share = u.used / u.limit;
    if (!best || share > best.share) best = { key, share };
  }
  if (!best || best.share < 0.8) return null;
  const u = e.usage![best.key];
  return { kind: "usage", key: best.key, words: limitWords(best.key), used: u.used, limit: u.limit, full: u.remaining <= 0 };
}
