// The media library's records and the pure rules over them: which files are videos, how sizes,
// dates and addresses show, filtering, ordering and the pager.
import { isNativeBuild, serviceOrigin } from "../../desktop/buildInfo";

export interface LibraryFile {
  name: string;
  url: string;
  thumb_url?: string | null;
  title?: string;
  ext?: string;
  kind?: string;
  size?: number | null;
  brand_id?: number | null;
  created_at?: string;
  updated_at?: string;
  deleted_at?: string;
}

const VIDEO_EXTS = ["mp4", "mov", "webm"];

/** A video by its kind or by one of the three video extensions (an ".m4v" alone is not). */
export function isVideoFile(f: Pick<LibraryFile, "kind" | "ext">): boolean {
  return f.kind === "video" || VIDEO_EXTS.includes((f.ext ?? "").toLowerCase());
}

export function displayName(f: Pick<LibraryFile, "title" | "name">): string {
  return f.title || f.name;
}

/** A service path shown with the service origin in front in the native build; web addresses stay. */
export function mediaUrl(url: string | null | undefined, native: boolean = isNativeBuild()): string {
  const u = url ?? "";
  if (/^(https?:|data:|blob:)/i.test(u)) return u;
  if (native && u.startsWith("/")) return serviceOrigin().replace(/\/api$/, "") + u;
  return u;
}

/** The address copied to the clipboard: absolute, on the page's origin when it is a path. */
export function copyableUrl(url: string, origin: string = window.location.origin): string {
  return url.startsWith("http") ? url : origin + (url.startsWith("/") ? url : `/${url}`);
}

export function formatSize(bytes: number | null | undefined): string {
  if (bytes == null || !Number.isFinite(bytes) || bytes <= 0) return "";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

const ZONE = "Asia/Kolkata";

export function shortDate(iso: string | undefined): string {
  if (!iso) return "";
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return "";
  return new Intl.DateTimeFormat("en-IN", { day: "2-digit", month: "short", year: "2-digit", timeZone: ZONE }).format(d);
}

export function longDate(iso: string | undefined): string {
  if (!iso) return "";
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return "";
  return new Intl.DateTimeFormat("en-IN", { dateStyle: "medium", timeStyle: "short", timeZone: ZONE }).format(d);
}

export type TypeFilter = "all" | "images" | "videos";
export type SortKey = "newest" | "name" | "largest";

export function filterFiles(files: LibraryFile[], type: TypeFilter, search: string, sort: SortKey): LibraryFile[] {
  const q = search.trim().toLowerCase();
  const out = files.filter((f) => {
    if (type === "images" && isVideoFile(f)) return false;
    if (type === "videos" && !isVideoFile(f)) return false;
    return !q || displayName(f).toLowerCase().includes(q);
  });
  if (sort === "name") out.sort((a, b) => displayName(a).localeCompare(displayName(b)));
  if (sort === "largest") out.sort((a, b) => (b.size ?? 0) - (a.size ?? 0));
  return out;
}

export const PAGE_SIZE = 24;

export function pageCount(total: number, size: number = PAGE_SIZE): number {
  return Math.max(1, Math.ceil(total / size));
}

/** The pager's entries: page numbers and "…" gaps. */
export function pagerItems(current: number, pages: number): Array<number | "…"> {
  if (pages <= 7) return Array.from({ length: pages }, (_, i) => i + 1);
  const out: Array<number | "…"> = [1];
  if (current > 3) out.push("…");
  for (let p = current - 1; p <= current + 1; p += 1) if (p > 1 && p < pages) out.push(p);
  if (current < pages - 2) out.push("…");
  out.push(pages);
  return out;
}

/** "edited {date}" shows when the two times fall on different days. */
export function editedOnAnotherDay(f: Pick<LibraryFile, "created_at" | "updated_at">): boolean {
  return !!f.created_at && !!f.updated_at && f.created_at.slice(0, 10) !== f.updated_at.slice(0, 10);
}

export function plural(n: number, one: string, many: string): string {
  return n === 1 ? one.replace("{n}", String(n)) : many.replace("{n}", String(n));
}
