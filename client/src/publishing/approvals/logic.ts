// What the review cards say: relative times, which network versions differ, the image a version
// shows, hashtags as text and the sentences of "Approve all".
import type { ReviewVariant } from "./api";

/** "just now", "{m}m ago", "{h}h ago", else the short month and day in the browser's locale. */
export function reviewTime(instant: string, now: number = Date.now(), locale?: string): string {
  const at = Date.parse(instant);
  if (!Number.isFinite(at)) return "";
  const seconds = Math.floor((now - at) / 1000);
  if (seconds < 60) return "just now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)}h ago`;
  return new Date(at).toLocaleDateString(locale, { month: "short", day: "numeric" });
}

/** Tabs are worth showing only when two or more networks carry different captions. */
export function captionsDiffer(variants: ReviewVariant[]): boolean {
  if (variants.length < 2) return false;
  const first = variants[0].caption ?? "";
  return variants.some((v) => (v.caption ?? "") !== first);
}

function urlOf(image: string | { url?: string } | undefined): string {
  if (!image) return "";
  return typeof image === "string" ? image : (image.url ?? "");
}

/** The picture a version shows (its `image_url`, else its first image) and how many more it has. */
export function shownImage(v: ReviewVariant): { url: string; more: number } {
  const images = (v.images ?? []).map(urlOf).filter(Boolean);
  if (v.image_url) return { url: v.image_url, more: images.filter((u) => u !== v.image_url).length };
  return { url: images[0] ?? "", more: Math.max(0, images.length - 1) };
}

/** Hashtags as "#tag" words; a leading "#" is not doubled. */
export function hashtagText(tags: string[] | null | undefined): string {
  return (tags ?? [])
    .filter((t) => t && t.trim())
    .map((t) => (t.startsWith("#") ? t : `#${t}`))
    .join(" ");
}

export function approveAllMessage(ok: number, total: number): { tone: "success" | "error"; text: string } {
  if (ok === 0) return { tone: "error", text: `Couldn't approve any of the ${total} posts. Try again.` };
  return { tone: "success", text: `Approved ${ok}/${total}.${ok < total ? ` ${total - ok} failed.` : ""}` };
}

export function waitingHeader(n: number): string {
  return `${n} ${n === 1 ? "post" : "posts"} waiting for review`;
}

/** The client page's date: short weekday, day, short month and two-digit hour and minute. */
export function reviewDate(instant: string, locale?: string): string {
  const at = new Date(instant);
  if (Number.isNaN(at.getTime())) return "";
  return at.toLocaleString(locale, { weekday: "short", day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });
}
