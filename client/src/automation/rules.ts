// Plain rules of the Automation, RSS and Auto-Reply pages: rule kinds and their summaries, the
// editor's limits, how a post is named in the picker, the networks a source may import to, and the
// reply-rule triggers.
import type { AccountLite, AutomationRule, PostLite, RuleConfig, RuleKind, Trigger } from "./api";

export const RULE_KINDS: Array<{ key: RuleKind; label: string; description: string }> = [
  { key: "recurring", label: "Recurring post", description: "Repeat one chosen post automatically on a schedule." },
  { key: "evergreen", label: "Evergreen recycle", description: "Re-queue posts you've flagged evergreen, every so often." },
  { key: "repost_top", label: "Repost top performer", description: "Re-share your best-performing post on a cadence." },
];

export const kindLabel = (k: RuleKind) => RULE_KINDS.find((r) => r.key === k)?.label ?? k;

export const DEFAULT_RULE_CONFIG: RuleConfig = {
  interval: "weekly",
  time: "09:00",
  cadence_days: 30,
  max_per_day: 3,
  post_id: null,
  ai_refresh: true,
};

export function clampNumber(value: string | number, lo: number, hi: number, fallback: number): number {
  const n = Math.round(Number(value));
  if (!Number.isFinite(n)) return fallback;
  return Math.min(hi, Math.max(lo, n));
}

export function ruleSummary(rule: Pick<AutomationRule, "kind" | "config" | "last_run_at">): string {
  const c = { ...DEFAULT_RULE_CONFIG, ...rule.config };
  const head =
    rule.kind === "evergreen"
      ? `Every ${c.cadence_days ?? 30} days · up to ${c.max_per_day ?? 3}/run`
      : `Every ${c.interval || "weekly"} at ${c.time || "09:00"}`;
  const last = rule.last_run_at ? ` · last run ${new Date(rule.last_run_at).toLocaleDateString()}` : " · never run";
  return head + last;
}

/** A post in the "Post to repeat" picker: its concept, else its first caption's start, else its id. */
export function postLabel(p: PostLite): string {
  if (p.concept?.trim()) return p.concept;
  const caption = p.variants?.[0]?.caption?.trim();
  if (caption) return caption.slice(0, 50);
  return `Post #${p.id}`;
}

/** Networks a source's items can be imported to: the connected accounts of its brand (of every brand without one). */
export function offeredNetworks(accounts: AccountLite[], brandId: number | null): string[] {
  const nets = accounts
    .filter((a) => a.status === "connected" && (brandId == null || a.brand_id === brandId))
    .map((a) => a.platform);
  return [...new Set(nets)];
}

export const TRIGGERS: Array<{ key: Trigger; label: string; hint: string; describe: (keyword: string) => string }> = [
  { key: "keyword", label: "Contains keyword", hint: "fires when a comment/DM contains one of your words", describe: (k) => `keywords: ${k}` },
  { key: "question", label: "Is a question", hint: "fires on any message with a “?”", describe: () => "any question" },
  { key: "any", label: "Any message", hint: "a catch-all fallback reply", describe: () => "any message" },
];

export const triggerOf = (t: Trigger) => TRIGGERS.find((x) => x.key === t) ?? TRIGGERS[2];

/** True when a keyword list holds at least one word. */
export const hasKeywords = (text: string) => text.split(",").some((w) => w.trim() !== "");
