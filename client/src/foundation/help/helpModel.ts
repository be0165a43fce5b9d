// The rules of the help views that need no page: search, the recent list, votes, the setup
// checklist and the `?` key.
import { local } from "../storage";
import { ANSWERS, ARTICLES, type Answer, type Article } from "./articles";

export const RECENT_KEY = "help_recent_v1";
export const VOTES_KEY = "help_votes_v1";
export const SEEN_KEY = "help_widget_seen";
const RECENT_MAX = 4;

// The support address is a build setting; the default is the public one.
export const SUPPORT_EMAIL: string = import.meta.env.VITE_SUPPORT_EMAIL || "support@zentrova.app";

export function supportMailto(address = SUPPORT_EMAIL): string {
  return `mailto:${address}?subject=${encodeURIComponent("Zentrova — support")}`;
}

/** "1. Add a Brand" → "Add a Brand"; other titles stay as they are. */
export function plainTitle(title: string): string {
  return title.replace(/^\d+\.\s+/, "");
}

export function normaliseQuery(query: string): string {
  return query.trim().toLowerCase();
}

export function articleMatches(a: Article, query: string): boolean {
  const q = normaliseQuery(query);
  if (!q) return true;
  return [a.title, a.blurb, ...a.steps, ...(a.tips ?? [])].join(" ").toLowerCase().includes(q);
}

export function answerMatches(f: Answer, query: string): boolean {
  const q = normaliseQuery(query);
  if (!q) return true;
  return `${f.q} ${f.a}`.toLowerCase().includes(q);
}

export function searchArticles(query: string, cat = "all", list: Article[] = ARTICLES): Article[] {
  return list.filter((a) => (cat === "all" || a.cat === cat) && articleMatches(a, query));
}

export function searchAnswers(query: string, list: Answer[] = ANSWERS): Answer[] {
  return list.filter((f) => answerMatches(f, query));
}

export function countByCategory(cat: string, list: Article[] = ARTICLES): number {
  return cat === "all" ? list.length : list.filter((a) => a.cat === cat).length;
}

function readJson(key: string): unknown {
  const raw = local.get(key);
  if (!raw) return null;
  try {
    return JSON.parse(raw);
  } catch {
    return null;
  }
}

/** Stored recent article ids, newest first; unknown ids and damaged values are dropped. */
export function readRecent(): string[] {
  const v = readJson(RECENT_KEY);
  if (!Array.isArray(v)) return [];
  const known = new Set(ARTICLES.map((a) => a.id));
  return v.filter((id): id is string => typeof id === "string" && known.has(id)).slice(0, RECENT_MAX);
}

export function pushRecent(list: string[], id: string): string[] {
  return [id, ...list.filter((x) => x !== id)].slice(0, RECENT_MAX);
}

export function rememberViewed(id: string): string[] {
  const next = pushRecent(readRecent(), id);
  local.set(RECENT_KEY, JSON.stringify(next));
  return next;
}

export type Vote = "up" | "down";

export function readVotes(): Record<string, Vote> {
  const v = readJson(VOTES_KEY);
  if (!v || typeof v !== "object" || Array.isArray(v)) return {};
  const out: Record<string, Vote> = {};
  for (const [k, x] of Object.entries(v as Record<string, unknown>)) if (x === "up" || x === "down") out[k] = x;
  return out;
}

export function saveVote(id: string, vote: Vote): void {
  local.set(VOTES_KEY, JSON.stringify({ ...readVotes(), [id]: vote }));
}

export interface ChecklistItem {
  key: string;
  label: string;
  done: boolean;
  goto: string;
  tab?: string;
}

export interface SetupCounts {
  brands?: number;
  accounts?: number;
  total?: number;
  published?: number;
  scheduled?: number;
}

const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

/** The five setup steps; a figure that could not be loaded (null) counts as zero. */
export function setupChecklist(counts: SetupCounts | null, members: number | null): ChecklistItem[] {
  const c = counts ?? {};
  return [
    { key: "brands", label: "Add your first brand", done: n(c.brands) > 0, goto: "brands" },
    // Accounts are connected in Settings; `integrations` is the link shortener.
    { key: "accounts", label: "Connect a social account", done: n(c.accounts) > 0, goto: "settings", tab: "accounts" },
    { key: "created", label: "Create a post", done: n(c.total) > 0, goto: "composer" },
    { key: "live", label: "Schedule or publish it", done: n(c.published) + n(c.scheduled) > 0, goto: "composer" },
    { key: "team", label: "Invite a teammate", done: n(members) > 1, goto: "team" },
  ];
}

export function progressPercent(items: ChecklistItem[]): number {
  return items.length ? Math.round((items.filter((i) => i.done).length / items.length) * 100) : 0;
}

interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  target: EventTarget | null;
}

export function isTypingTarget(t: EventTarget | null): boolean {
  const el = t as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  const tag = el.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || !!el.isContentEditable;
}

/** `?` toggles the help panel, except while typing or with Ctrl, Cmd or Alt held. */
export function togglesHelp(e: KeyLike): boolean {
  return e.key === "?" && !e.ctrlKey && !e.metaKey && !e.altKey && !isTypingTarget(e.target);
}
