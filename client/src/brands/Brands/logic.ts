// Pure rules of the Brands section, kept apart from the pages so they can be tested directly.
import type { Brand, SiteScrape } from "./api";

export type SortKey = "recent" | "name" | "posts";

export const SORTS: Array<{ value: SortKey; label: string }> = [
  { value: "recent", label: "Recent" },
  { value: "name", label: "Name A–Z" },
  { value: "posts", label: "Most posts" },
];

/** Page budgets offered when crawling; 0 means no limit. */
export const PAGE_BUDGETS: Array<{ value: number; label: string }> = [
  { value: 8, label: "8" },
  { value: 15, label: "15" },
  { value: 30, label: "30" },
  { value: 0, label: "All" },
];

export const isCrawling = (status: string | undefined) => status === "scraping" || status === "analyzing";

export function matchesSearch(brand: Brand, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  return `${brand.name ?? ""} ${brand.domain ?? ""} ${brand.description ?? ""}`.toLowerCase().includes(q);
}

/** "Recent" keeps the service's order with favourites lifted; the others sort outright. */
export function sortBrands(list: Brand[], sort: SortKey): Brand[] {
  const indexed = list.map((b, i) => ({ b, i }));
  const cmp: Record<SortKey, (x: { b: Brand; i: number }, y: { b: Brand; i: number }) => number> = {
    recent: (x, y) => Number(!!y.b.is_favorite) - Number(!!x.b.is_favorite) || x.i - y.i,
    name: (x, y) => (x.b.name ?? "").localeCompare(y.b.name ?? "") || x.i - y.i,
    posts: (x, y) => (y.b.post_count ?? 0) - (x.b.post_count ?? 0) || x.i - y.i,
  };
  return indexed.sort(cmp[sort]).map((e) => e.b);
}

/** Takes `from` out and puts it where `to` stood; unchanged when either is missing or they are equal. */
export function moveBefore<T extends { id: number }>(list: T[], from: number, to: number): T[] {
  if (from === to) return list;
  const a = list.findIndex((x) => x.id === from);
  const b = list.findIndex((x) => x.id === to);
  if (a < 0 || b < 0) return list;
  const next = [...list];
  const [item] = next.splice(a, 1);
  next.splice(b, 0, item);
  return next;
}

/** The host a typed address points at, lower-cased, or null while it does not look like one. */
export function previewDomain(input: string): string | null {
  const host = input
    .trim()
    .replace(/^https?:\/\//i, "")
    .split(/[/?#]/)[0];
  return /^[a-z0-9-]+(\.[a-z0-9-]+)+$/i.test(host) ? host.toLowerCase() : null;
}

/** Channels for badges; the older `platforms` list stands in when `channels` is absent. */
export function channelsOf(brand: Brand): Array<{ platform: string; handle: string }> {
  if (Array.isArray(brand.channels)) return brand.channels.map((c) => ({ platform: c.platform, handle: c.handle ?? "" }));
  if (Array.isArray(brand.platforms)) return brand.platforms.map((p) => ({ platform: p, handle: "" }));
  return [];
}

/** Progress of the crawl panel: full while analysing, pages over budget, or a token 8 without a budget. */
export function crawlPercent(scrape: SiteScrape | null, analyzing: boolean): number {
  if (analyzing) return 100;
  const max = scrape?.max_pages ?? 0;
  if (!max) return 8;
  const n = scrape?.pages?.length ?? 0;
  return Math.min(100, Math.round((n / max) * 100));
}

export const HEX6 = /^#[0-9a-f]{6}$/i;

/** What the hex field keeps of a keystroke: hexadecimal digits only, six at most. */
export function hexDigits(text: string): string {
  return text.replace(/[^0-9a-f]/gi, "").slice(0, 6);
}

/** Text colour that reads on a background colour. */
export function textOn(hex: string): string {
  const m = /^#?([0-9a-f]{6})$/i.exec(hex);
  if (!m) return "#ffffff";
  const v = parseInt(m[1], 16);
  const r = (v >> 16) & 255;
  const g = (v >> 8) & 255;
  const b = v & 255;
  return 0.299 * r + 0.587 * g + 0.114 * b > 165 ? "#0f172a" : "#ffffff";
}

export function parseRecipients(text: string): string[] {
  return text
    .split(",")
    .map((s) => s.trim())
    .filter(Boolean);
}

export function toneWords(tone: string | undefined): string[] {
  return (tone ?? "")
    .split(",")
    .map((s) => s.trim())
    .filter(Boolean);
}

/** "Mar 4, 9:05 AM" in the reader's locale. */
export function formatScanned(iso: string | undefined): string {
  if (!iso) return "";
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return "";
  return d.toLocaleString(undefined, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });
}

export function reportFileName(brand: Pick<Brand, "domain" | "name">): string {
  const base = (brand.domain || brand.name || "brand").trim() || "brand";
  return `${base.replace(/[\\/:*?"<>|]+/g, "-")}-report.pdf`;
}

export const PRESET_COLORS = [
  "#6366f1", "#4f46e5", "#3b82f6", "#0ea5e9", "#06b6d4", "#14b8a6", "#10b981", "#22c55e", "#84cc16", "#eab308",
  "#f59e0b", "#f97316", "#ef4444", "#f43f5e", "#ec4899", "#d946ef", "#a855f7", "#8b5cf6", "#64748b", "#0f172a",
];

export const DEFAULT_COLOR = "#6366f1";

/** Public favicon service used when a brand's own icon fails. */
export function serviceFavicon(domain: string, size: number): string {
  return `https://www.google.com/s2/favicons?sz=${size}&domain=${encodeURIComponent(domain)}`;
}
