// Calls of the post lists, the Trash and the calendar. Paths are relative to the service API base.
import { api, errorStatus } from "../../foundation/api";
import type { Post } from "../Composer/model";

const ws = (id: number) => `/workspaces/${id}`;

function listOf<T>(data: unknown): T[] {
  if (Array.isArray(data)) return data as T[];
  const items = (data as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as T[]) : [];
}

/** A post as the lists read it back: the composer's record with the service's fields. */
export interface ListedPost extends Post {
  id: number;
  status: string;
  deleted_at?: string | null;
  published_at?: string | null;
}

export interface PostQuery {
  brandId?: number | null;
  statuses?: string[];
  trashed?: boolean;
  failed?: boolean;
}

const PAGE = 500;

/** Every post that matches, a page at a time, so no list is ever cut short. */
export async function listPosts(id: number, q: PostQuery = {}): Promise<ListedPost[]> {
  const params: Record<string, string | number> = { limit: PAGE };
  if (q.brandId != null) params.brand_id = q.brandId;
  if (q.statuses?.length) params.status = q.statuses.join(",");
  if (q.trashed) params.trashed = "true";
  if (q.failed) params.failed = "true";
  const all: ListedPost[] = [];
  for (;;) {
    const page = listOf<ListedPost>((await api.get(`${ws(id)}/posts`, { params })).data);
    all.push(...page);
    if (page.length < PAGE) return all;
    params.cursor = page[page.length - 1].id;
  }
}

export interface Category {
  id: number;
  name: string;
}

export const listCategories = async (id: number) => listOf<Category>((await api.get(`${ws(id)}/categories`)).data);

export async function publishPost(id: number, postId: number): Promise<void> {
  await api.post(`${ws(id)}/posts/${postId}/publish`);
}

/** Networks published now by a retry of the failed ones. */
export async function retryPost(id: number, postId: number): Promise<number> {
  const data = (await api.post(`${ws(id)}/posts/${postId}/retry`)).data as { result?: { ok?: unknown } } | null;
  const ok = Number(data?.result?.ok);
  return Number.isFinite(ok) ? ok : 0;
}

export async function recyclePost(id: number, postId: number): Promise<void> {
  await api.post(`${ws(id)}/posts/${postId}/recycle`);
}

export interface RemoteDelete {
  deleted: number;
  results: Array<{ platform: string; ok: boolean }>;
}

export async function deleteRemote(id: number, postId: number): Promise<RemoteDelete> {
  const data = (await api.post(`${ws(id)}/posts/${postId}/delete-remote`)).data as Partial<RemoteDelete> | null;
  return { deleted: Number(data?.deleted ?? 0), results: Array.isArray(data?.results) ? data.results : [] };
}

export async function trashPost(id: number, postId: number): Promise<void> {
  await api.delete(`${ws(id)}/posts/${postId}`);
}

export async function restorePost(id: number, postId: number): Promise<void> {
  await api.post(`${ws(id)}/posts/${postId}/restore`);
}

export async function purgePost(id: number, postId: number): Promise<void> {
  await api.delete(`${ws(id)}/posts/${postId}/purge`);
}

export interface ImportAnswer {
  created: number;
  error_count: number;
  errors: string[];
}

export async function importCsv(id: number, csv: string, brandId: number | null): Promise<ImportAnswer> {
  const body: Record<string, unknown> = { csv };
  if (brandId != null) body.brand_id = brandId;
  const data = (await api.post(`${ws(id)}/posts/import`, body)).data as Partial<ImportAnswer> | null;
  return {
    created: Number(data?.created ?? 0),
    error_count: Number(data?.error_count ?? 0),
    errors: Array.isArray(data?.errors) ? data.errors.map(String) : [],
  };
}

export interface BulkItem {
  caption: string;
  platform: string;
  scheduled_at?: string;
}

export async function bulkCreate(id: number, items: BulkItem[]): Promise<number> {
  const data = (await api.post(`${ws(id)}/posts/bulk`, { items })).data as { count?: unknown } | null;
  return Number(data?.count ?? items.length);
}

export async function exportCsv(id: number, brandId: number | null): Promise<Blob> {
  const params = brandId != null ? { brand_id: brandId } : undefined;
  return (await api.get<Blob>(`${ws(id)}/posts/export.csv`, { params, responseType: "blob" })).data;
}

export interface TrashFile {
  name: string;
  url: string;
  title?: string;
  ext?: string;
  kind?: string;
}

/** Trashed media files; a service without a media library has none (404). */
export async function listTrashFiles(id: number): Promise<TrashFile[]> {
  try {
    return listOf<TrashFile>((await api.get("/library/trash", { params: { workspace_id: id } })).data);
  } catch (err) {
    if (errorStatus(err) === 404) return [];
    throw err;
  }
}

export async function restoreFile(id: number, name: string): Promise<void> {
  await api.post(`/library/${encodeURIComponent(name)}/restore`, null, { params: { workspace_id: id } });
}

export async function purgeFile(id: number, name: string): Promise<void> {
  await api.delete(`/library/${encodeURIComponent(name)}/purge`, { params: { workspace_id: id } });
}

export interface CalendarItem {
  id: number;
  status: string;
  concept?: string;
  date?: string | null;
  scheduled_at?: string | null;
  platforms?: string[];
  links?: Array<{ platform: string; url: string }>;
  external_url?: string | null;
  brand_id?: number | null;
  brand_name?: string | null;
  brand_color?: string | null;
}

export async function calendarItems(id: number, brandId: number | null): Promise<CalendarItem[]> {
  const params = brandId != null ? { brand_id: brandId } : undefined;
  return listOf<CalendarItem>((await api.get(`${ws(id)}/posts/calendar/items`, { params })).data);
}

export async function reschedule(id: number, postId: number, scheduledAt: string): Promise<void> {
  await api.patch(`${ws(id)}/posts/${postId}/schedule`, { scheduled_at: scheduledAt });
}

export interface FillGaps {
  brand_id: number | null;
  platforms: string[];
  horizon_days?: number;
  until?: string;
}

export async function fillGaps(id: number, body: FillGaps): Promise<void> {
  await api.post(`${ws(id)}/autopilot/fill-gaps`, body);
}

export interface ClearFilter {
  brand_id: number | null;
  mode: "count" | "trash" | "permanent";
  platforms?: string[];
  from?: string;
  to?: string;
}

export async function clearUnpublished(id: number, body: ClearFilter): Promise<number> {
  const data = (await api.post(`${ws(id)}/posts/clear-unpublished`, body)).data as { count?: unknown } | null;
  return Number(data?.count ?? 0);
}
