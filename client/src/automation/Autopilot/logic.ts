// The Autopilot page's rules as plain functions: the settings record as saved, the sentences it
// shows, the next batch's time, and the approval queue's pairs, filters, order and calendar moves.
import type { AccountLite, AutopilotConfig, ContentKind, Delivery, QueuePost, QueueVariant } from "../api";

export const KINDS: Array<{ key: ContentKind; label: string; hint: string }> = [
  { key: "educational", label: "Educational", hint: "tips, how-to" },
  { key: "promotional", label: "Promotional", hint: "product, offers" },
  { key: "engagement", label: "Engagement", hint: "questions, polls" },
  { key: "curated", label: "Curated", hint: "news, commentary" },
];

export const DAY_NAMES = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"];
const WEEKDAYS = ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"];

export type Settings = Omit<AutopilotConfig, "id">;

/** The whole record as PUT sends it: the loaded values with defaults for whatever is missing. */
export function fullRecord(c: Partial<AutopilotConfig>): Settings {
  return {
    enabled: !!c.enabled,
    brand_id: c.brand_id ?? null,
    platforms: Array.isArray(c.platforms) ? c.platforms : [],
    posts_per_day: clampPostsPerDay(c.posts_per_day ?? 1),
    auto_publish: !!c.auto_publish,
    mode: c.mode ?? "",
    best_time: c.best_time || "09:00",
    times: Array.isArray(c.times) ? c.times.slice(0, 6) : [],
    days: Array.isArray(c.days) ? c.days : [],
    auto_best_time: !!c.auto_best_time,
    with_images: !!c.with_images,
    guidance: c.guidance ?? "",
    feed_id: c.feed_id ?? null,
    content_mix: c.content_mix && typeof c.content_mix === "object" ? c.content_mix : {},
  };
}

export function delivery(c: Pick<AutopilotConfig, "mode" | "auto_publish">): Delivery {
  if (c.mode === "approval" || c.mode === "draft" || c.mode === "auto") return c.mode;
  return c.auto_publish ? "auto" : "approval";
}

export function clampPostsPerDay(value: number | string): number {
  const n = Math.round(Number(value));
  if (!Number.isFinite(n)) return 1;
  return Math.min(5, Math.max(1, n));
}

/** Days kept sorted, Monday (0) first. */
export function toggleDay(days: number[], day: number): number[] {
  const next = days.includes(day) ? days.filter((d) => d !== day) : [...days, day];
  return next.sort((a, b) => a - b);
}

/** A mix field's text as a weight: 0–100, anything else 0. */
export function mixValue(text: string): number {
  const n = Number(text);
  if (text.trim() === "" || !Number.isFinite(n)) return 0;
  return Math.min(100, Math.max(0, Math.round(n)));
}

export function mixSum(mix: Partial<Record<ContentKind, number>>): number {
  return KINDS.reduce((s, k) => s + (Number(mix[k.key]) || 0), 0);
}

/** Networks of the connected accounts of a brand (of every brand when none is chosen). */
export function connectedNetworks(accounts: AccountLite[], brandId: number | null): string[] {
  const nets = accounts.filter((a) => a.status === "connected" && (brandId == null || a.brand_id === brandId)).map((a) => a.platform);
  return [...new Set(nets)];
}

export function postsADay(c: Pick<AutopilotConfig, "posts_per_day" | "platforms">): number {
  return c.posts_per_day * c.platforms.length;
}

const DELIVERY_WORDS: Record<Delivery, string> = {
  auto: "published at the best times",
  draft: "saved to Drafts",
  approval: "sent to Approvals for your OK",
};

export function stateSentence(c: Settings): string {
  if (!c.enabled) return "Off — nothing runs. Flip the switch on for hands-free daily posts.";
  const n = c.platforms.length ? postsADay(c) : c.posts_per_day;
  return `On — ${n} ${n === 1 ? "post/day" : "posts/day"}, created automatically, ${DELIVERY_WORDS[delivery(c)]}.`;
}

export function summary(c: Settings): string {
  if (!c.platforms.length) return "Pick at least one account above to start automating.";
  const a = postsADay(c);
  let s = `${a} ${a === 1 ? "post" : "posts"} a day`;
  if (c.days.length >= 1 && c.days.length <= 6) s += ` on ${c.days.map((d) => DAY_NAMES[d]).join("/")}`;
  s += ` at ${c.times.length ? c.times.join(", ") : c.best_time}`;
  s += delivery(c) === "auto" ? ", then published automatically" : ", then held in Approvals for your OK";
  return `${s}. Hit Run now for an instant batch.`;
}

function minutesOf(t: string): number | null {
  const m = /^(\d{2}):(\d{2})$/.exec(t);
  if (!m || Number(m[1]) > 23 || Number(m[2]) > 59) return null;
  return Number(m[1]) * 60 + Number(m[2]);
}

interface ZonedDay {
  y: number;
  m: number;
  d: number;
  weekday: number; // 0 = Sunday
  minutes: number; // now's minutes after midnight
}

function zonedNow(now: Date, zone: string): ZonedDay {
  const parts: Record<string, string> = {};
  const f = new Intl.DateTimeFormat("en-US", {
    timeZone: zone || undefined,
    hourCycle: "h23",
    year: "numeric",
    month: "numeric",
    day: "numeric",
    hour: "numeric",
    minute: "numeric",
    weekday: "short",
  });
  for (const p of f.formatToParts(now)) parts[p.type] = p.value;
  const weekday = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"].indexOf(parts.weekday);
  return {
    y: Number(parts.year),
    m: Number(parts.month),
    d: Number(parts.day),
    weekday,
    minutes: (Number(parts.hour) % 24) * 60 + Number(parts.minute),
  };
}

export interface NextBatch {
  label: string; // "today 09:00", "tomorrow 13:30", "Thursday 09:00"
  tooltip: string;
}

/**
 * The next daily batch: the first coming time of `times` (else `best_time`; unreadable counts as
 * 09:00) on an allowed day, in the workspace's zone.
 */
export function nextBatch(c: Pick<Settings, "times" | "best_time" | "days">, now: Date, zone: string): NextBatch {
  let times = c.times.map(minutesOf).filter((m): m is number => m != null);
  if (!times.length) times = [minutesOf(c.best_time) ?? 9 * 60];
  times = [...new Set(times)].sort((a, b) => a - b);
  const today = zonedNow(now, zone);
  const allowed = (weekday: number) => !c.days.length || c.days.includes((weekday + 6) % 7);
  for (let i = 0; i < 8; i++) {
    const weekday = (today.weekday + i) % 7;
    if (!allowed(weekday)) continue;
    const t = times.find((m) => i > 0 || m > today.minutes);
    if (t == null) continue;
    const hhmm = `${String(Math.floor(t / 60)).padStart(2, "0")}:${String(t % 60).padStart(2, "0")}`;
    const label = i === 0 ? `today ${hhmm}` : i === 1 ? `tomorrow ${hhmm}` : `${WEEKDAYS[weekday]} ${hhmm}`;
    return { label, tooltip: `The next daily batch is created on ${WEEKDAYS[weekday]}, ${hhmm}` };
  }
  return { label: "—", tooltip: "" };
}

// ---- the approval queue ----

export interface Pair {
  post: QueuePost;
  variant: QueueVariant;
}

export function pairsOf(posts: QueuePost[]): Pair[] {
  return posts.flatMap((post) => (post.variants ?? []).map((variant) => ({ post, variant })));
}

export const brandKey = (p: QueuePost) => (p.brand_id == null ? "none" : String(p.brand_id));
export const brandName = (p: QueuePost) => (p.brand_id == null ? "No brand" : p.brand_name || `Brand ${p.brand_id}`);

export interface Chip {
  key: string;
  label: string;
  count: number;
}

/** One chip per brand (or network) in order of first appearance, with its count of pairs. */
export function chipsOf(pairs: Pair[], by: "brand" | "platform", label: (key: string, p: Pair) => string): Chip[] {
  const out: Chip[] = [];
  for (const p of pairs) {
    const key = by === "brand" ? brandKey(p.post) : p.variant.platform;
    const hit = out.find((c) => c.key === key);
    if (hit) hit.count += 1;
    else out.push({ key, label: label(key, p), count: 1 });
  }
  return out;
}

export function filterPairs(pairs: Pair[], brand: string | null, platform: string | null): Pair[] {
  return pairs.filter((p) => (!brand || brandKey(p.post) === brand) && (!platform || p.variant.platform === platform));
}

/** Dated pairs by date, undated last (in queue order), grouped by brand in order of first appearance. */
export function groupForList(pairs: Pair[]): Array<{ key: string; name: string; pairs: Pair[] }> {
  const dated = pairs
    .map((p, i) => ({ p, i }))
    .sort((a, b) => {
      const x = a.p.post.scheduled_at, y = b.p.post.scheduled_at;
      if (x && y) return x < y ? -1 : x > y ? 1 : a.i - b.i;
      if (x) return -1;
      if (y) return 1;
      return a.i - b.i;
    })
    .map((e) => e.p);
  const groups: Array<{ key: string; name: string; pairs: Pair[] }> = [];
  for (const p of dated) {
    const key = brandKey(p.post);
    let g = groups.find((x) => x.key === key);
    if (!g) groups.push((g = { key, name: brandName(p.post), pairs: [] }));
    g.pairs.push(p);
  }
  return groups;
}

export function distinctPostIds(pairs: Pair[]): number[] {
  return [...new Set(pairs.map((p) => p.post.id))];
}

/** Hashtags typed as text: split at blanks and commas, a leading "#" dropped, empties left out. */
export function parseHashtags(text: string): string[] {
  return text
    .split(/[\s,]+/)
    .map((t) => t.replace(/^#+/, ""))
    .filter(Boolean);
}

export const withHash = (tag: string) => (tag.startsWith("#") ? tag : `#${tag}`);

// ---- the queue's month calendar (browser time) ----

/** 42 days from the Sunday on or before the first of the month. */
export function monthGrid(year: number, month: number): Date[] {
  const first = new Date(year, month, 1);
  const start = new Date(year, month, 1 - first.getDay());
  return Array.from({ length: 42 }, (_, i) => new Date(start.getFullYear(), start.getMonth(), start.getDate() + i));
}

export const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

/**
 * The new instant for a post dropped on `day`: its time of day kept. Null when the day is its own,
 * or when the new moment is less than a minute ahead.
 */
export function droppedAt(scheduledAt: string, day: Date, now: Date): string | null {
  const old = new Date(scheduledAt);
  if (Number.isNaN(old.getTime()) || sameDay(old, day)) return null;
  const next = new Date(day.getFullYear(), day.getMonth(), day.getDate(), old.getHours(), old.getMinutes(), old.getSeconds());
  if (next.getTime() - now.getTime() < 60_000) return null;
  return next.toISOString();
}

/** The month a calendar opens on: the earliest dated post's, else the current one. */
export function openingMonth(posts: QueuePost[], now: Date): { year: number; month: number } {
  const dates = posts.map((p) => p.scheduled_at).filter((d): d is string => !!d).sort();
  const d = dates.length ? new Date(dates[0]) : now;
  return { year: d.getFullYear(), month: d.getMonth() };
}
