// The organising views' rules: hashtag parsing and merging, the sentences they build, the
// latest-answer guard of the duplicate preview, and the texts repurpose results copy.
import axios from "axios";
import type { Formats } from "./api";

/** Split at blanks and commas, trim, "#" in front, repeats dropped (the first stays). */
export function parseHashtags(text: string): string[] {
  const out: string[] = [];
  for (const piece of text.split(/[\s,]+/)) {
    const t = piece.trim();
    if (!t) continue;
    const tag = t.startsWith("#") ? t : `#${t}`;
    if (tag !== "#" && !out.includes(tag)) out.push(tag);
  }
  return out;
}

/** The existing tags first, then the new ones, without repeats. */
export function mergeTags(existing: string[], added: string[]): string[] {
  return parseHashtags([...existing, ...added].join(" "));
}

export const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function duplicateMessage(r: { duplicated: number; as_drafts: number; scheduled: number }): string {
  const head = `Duplicated ${plural(r.duplicated, "post", "posts")}`;
  if (r.as_drafts > 0 && r.scheduled === 0) return `${head}${r.as_drafts === 1 ? " as a draft." : " as drafts."}`;
  if (r.as_drafts > 0 && r.scheduled > 0)
    return `${head} (${r.as_drafts} ${r.as_drafts === 1 ? "draft" : "drafts"}, ${r.scheduled} scheduled).`;
  return `${head}.`;
}

/** Hands out request numbers; only the newest one's answer may be applied. */
export function latestOnly() {
  let last = 0;
  return {
    next: () => ++last,
    current: (n: number) => n === last,
  };
}

/** The first status that has posts, in the order scheduled, published, draft. */
export function firstWithPosts<S extends string>(counts: Partial<Record<S, number>>, order: S[]): S | null {
  return order.find((s) => (counts[s] ?? 0) > 0) ?? null;
}

export const repurposeKey = (workspaceId: number) => `ztv_repurpose_job_${workspaceId}`;

export function isWebAddress(text: string): boolean {
  return /^https?:\/\//i.test(text.trim());
}

/** Why the source cannot be repurposed yet, or "" when it can. */
export function sourceProblem(text: string, formats: number): string {
  const t = text.trim();
  if (t.length < 20 && !isWebAddress(t)) return "Paste a blog, post or URL to repurpose.";
  if (formats === 0) return "Pick at least one format.";
  return "";
}

/** What a failed poll means: only a job the service no longer knows is given up. */
export function pollGone(err: unknown): boolean {
  return axios.isAxiosError(err) && err.response?.status === 404;
}

export const copyText = {
  thread: (t: string[]) => t.join("\n"),
  carousel: (s: NonNullable<Formats["carousel"]>) => s.map((x, i) => `Slide ${i + 1}: ${x.title}\n${x.body}`).join("\n"),
  reel: (r: NonNullable<Formats["reel"]>) => [`Hook: ${r.hook}`, ...r.scenes.map((s, i) => `${i + 1}. ${s}`), `CTA: ${r.cta}`].join("\n"),
  email: (e: NonNullable<Formats["email"]>) => `Subject: ${e.subject}\n${e.body}`,
};
