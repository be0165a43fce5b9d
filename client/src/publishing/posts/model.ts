// The rules the post lists share: which date a post goes by, which networks failed, how the lists
// filter, sort and group, and the sentences they build. Plain functions, so each is testable alone.
import { networkLabel } from "../../engagement/PlatformIcon";
import type { PostVariant } from "../Composer/model";
import type { ListedPost } from "./api";

export const STATUS_LABELS: Record<string, string> = {
  draft: "Draft",
  approved: "Approved",
  scheduled: "Scheduled",
  published: "Published",
  pending_approval: "Pending approval",
  failed: "Failed",
};

export const CATEGORY_COLOURS = ["#F24E29", "#2563eb", "#059669", "#d946ef", "#f59e0b", "#0891b2", "#e11d48", "#7c3aed"];

/** Networks where a live post can be deleted from Zentrova. */
export const REMOTE_DELETE = new Set([
  "x",
  "facebook",
  "mastodon",
  "bluesky",
  "reddit",
  "pinterest",
  "youtube",
  "discord",
  "google_business",
  "linkedin",
]);

const DAY = 86_400_000;

function ms(text: string | null | undefined): number | null {
  if (!text) return null;
  const t = Date.parse(text);
  return Number.isNaN(t) ? null : t;
}

/** The instant a post is filed under: publication for published posts, else its time, else its creation. */
export function postDate(p: ListedPost): number | null {
  if (p.status === "published") return ms(p.updated_at) ?? ms(p.created_at);
  return ms(p.scheduled_at) ?? ms(p.created_at);
}

/** In the lists a network failed when it has an error and no live link; the failed view counts any error. */
export function failedVariants(p: ListedPost, anyError = false): PostVariant[] {
  return (p.variants ?? []).filter((v) => !!v.publish_error && (anyError || !v.external_url));
}

/** The raw status with its first "_" as a space: "pending approval". */
export function statusText(status: string): string {
  return status.replace("_", " ");
}

/** Trimmed title, else the first (failed) network's caption cut to 60, else "Post". */
export function postTitle(p: ListedPost, variants: PostVariant[] = p.variants ?? []): string {
  const concept = (p.concept ?? "").trim();
  if (concept) return concept;
  const caption = variants[0]?.caption ?? "";
  return caption ? caption.slice(0, 60) : "Post";
}

export function distinctNetworks(p: ListedPost): string[] {
  return [...new Set((p.variants ?? []).map((v) => v.platform))];
}

/** Networks the post is live on where Zentrova can also delete it. */
export function liveDeletable(p: ListedPost): string[] {
  return [...new Set((p.variants ?? []).filter((v) => v.external_url && !v.removed_at && REMOTE_DELETE.has(v.platform)).map((v) => v.platform))];
}

export interface Filters {
  search: string;
  status: string;
  platform: string;
  category: string;
  date: "" | "today" | "7" | "30";
}

export const NO_FILTERS: Filters = { search: "", status: "", platform: "", category: "", date: "" };

export function filtersSet(f: Filters): boolean {
  return !!(f.search || f.status || f.platform || f.category || f.date);
}

function sameLocalDay(a: number, b: number): boolean {
  const x = new Date(a);
  const y = new Date(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
}

export function matches(p: ListedPost, f: Filters, now: number): boolean {
  if (f.status && p.status !== f.status) return false;
  if (f.platform && !(p.variants ?? []).some((v) => v.platform === f.platform)) return false;
  if (f.category && String(p.pillar_id ?? "") !== f.category) return false;
  const at = postDate(p);
  if (f.date && at !== null) {
    if (f.date === "today" && !sameLocalDay(at, now)) return false;
    if ((f.date === "7" || f.date === "30") && at < now - Number(f.date) * DAY) return false;
  }
  const q = f.search.trim().toLowerCase();
  if (q) {
    const text = [p.concept ?? "", ...(p.variants ?? []).flatMap((v) => [v.caption ?? "", ...(v.hashtags ?? [])])]
      .join(" ")
      .toLowerCase();
    if (!text.includes(q)) return false;
  }
  return true;
}

export function sortPosts(posts: ListedPost[], newestFirst: boolean): ListedPost[] {
  const key = (p: ListedPost) => postDate(p) ?? -Infinity;
  return [...posts].sort((a, b) => (newestFirst ? key(b) - key(a) : key(a) - key(b)));
}

function localMidnight(t: number): number {
  const d = new Date(t);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** "Today", "Yesterday", "Tomorrow", else the long local date; "No date" without one. */
export function dayHeading(at: number | null, now: number): string {
  if (at === null) return "No date";
  const days = Math.round((localMidnight(now) - localMidnight(at)) / DAY);
  if (days === 0) return "Today";
  if (days === 1) return "Yesterday";
  if (days === -1) return "Tomorrow";
  return new Date(at).toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" });
}

export interface DayGroup {
  key: string;
  heading: string;
  posts: ListedPost[];
}

/** Consecutive posts of one local day form a group. */
export function groupByDay(posts: ListedPost[], now: number): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const p of posts) {
    const at = postDate(p);
    const key = at === null ? "none" : String(localMidnight(at));
    const last = groups[groups.length - 1];
    if (last && last.key === key) last.posts.push(p);
    else groups.push({ key, heading: dayHeading(at, now), posts: [p] });
  }
  return groups;
}

export function localDateTime(text: string | null | undefined): string {
  const t = ms(text);
  return t === null ? "" : new Date(t).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" });
}

/** "Published …", "Scheduled …", "Created …" or "No date", then " · source". */
export function rowLine(p: ListedPost): string {
  const published = p.status === "published";
  const instant = p.scheduled_at || (published ? p.updated_at : p.created_at);
  const kind = published ? "Published" : p.scheduled_at ? "Scheduled" : "Created";
  const when = instant ? `${kind} ${localDateTime(instant)}` : "No date";
  return p.source ? `${when} · ${p.source}` : when;
}

export function plural(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

export type Bulk = "publish" | "recycle" | "delete";

const BULK_WORDS: Record<Bulk, [string, string]> = {
  publish: ["Published", "publish"],
  recycle: ["Recycled", "recycle"],
  delete: ["Moved to Trash", "delete"],
};

/** The one notice that ends a bulk action. */
export function bulkSummary(kind: Bulk, ok: number, failed: number): { tone: "success" | "info" | "error"; text: string } {
  const [verb, action] = BULK_WORDS[kind];
  if (failed === 0) return { tone: "success", text: `${verb} ${plural(ok, "post", "posts")}.` };
  if (ok > 0) return { tone: "info", text: `${verb} ${ok} · ${failed} failed.` };
  return { tone: "error", text: `Couldn't ${action} ${plural(failed, "post", "posts")}.` };
}

export function retryNotice(ok: number, stillFailing: string): { tone: "success" | "error"; text: string } {
  if (ok > 0) return { tone: "success", text: `Published ${plural(ok, "platform", "platforms")} on retry 🎉` };
  return { tone: "error", text: stillFailing };
}

/** "This post is live on …" with the two choices spelled out. */
export function liveQuestion(networks: string[]): string {
  const names = networks.map(networkLabel).join(", ");
  return `This post is live on ${names}. "Delete everywhere" also deletes it from ${names}. "Just move to Trash" only removes it from Zentrova — it stays live on ${names}.`;
}

export function remoteDeleteNotice(answer: { deleted: number; results: Array<{ platform: string; ok: boolean }> }): {
  tone: "success" | "warn";
  text: string;
} {
  const failed = answer.results.filter((r) => !r.ok).map((r) => networkLabel(r.platform));
  if (failed.length) {
    return { tone: "warn", text: `Removed from ${answer.deleted} network(s); couldn't remove from ${failed.join(", ")}.` };
  }
  return { tone: "success", text: `Removed from ${answer.deleted} network(s).` };
}
