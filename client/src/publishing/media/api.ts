// Calls of the media library, the image editor, the stock and GIF pickers and the AI media
// tools. Paths are relative to the service API base; `/library` paths name the workspace with
// the query value `workspace_id`.
import { api } from "../../foundation/api";
import type { LibraryFile } from "./library";

function listOf<T>(data: unknown): T[] {
  if (Array.isArray(data)) return data as T[];
  const items = (data as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as T[]) : [];
}

const wsq = (workspaceId: number, extra: Record<string, unknown> = {}) => ({ params: { workspace_id: workspaceId, ...extra } });

export async function listLibrary(workspaceId: number, brandId?: number | null): Promise<LibraryFile[]> {
  const params = brandId != null ? { brand_id: brandId } : {};
  return listOf<LibraryFile>((await api.get("/library", wsq(workspaceId, params))).data);
}

export async function listTrash(workspaceId: number): Promise<LibraryFile[]> {
  return listOf<LibraryFile>((await api.get("/library/trash", wsq(workspaceId))).data);
}

export interface UploadOptions {
  title?: string;
  brandId?: number | null;
  /** Called with 0-100 as the bytes go out. */
  onProgress?: (percent: number) => void;
  filename?: string;
}

export async function uploadFile(workspaceId: number, file: Blob, opts: UploadOptions = {}): Promise<LibraryFile> {
  const form = new FormData();
  form.append("file", file, opts.filename ?? (file instanceof File ? file.name : "upload"));
  if (opts.title !== undefined) form.append("title", opts.title);
  if (opts.brandId != null) form.append("brand_id", String(opts.brandId));
  const r = await api.post("/library/upload", form, {
    ...wsq(workspaceId),
    onUploadProgress: (e) => {
      if (opts.onProgress && e.total) opts.onProgress(Math.round((e.loaded / e.total) * 100));
    },
  });
  return r.data as LibraryFile;
}

export async function importUrl(workspaceId: number, url: string, title: string, brandId: number | null): Promise<LibraryFile> {
  return (await api.post("/library/import-url", { url, title, brand_id: brandId }, wsq(workspaceId))).data as LibraryFile;
}

export async function trashFile(workspaceId: number, name: string): Promise<void> {
  await api.delete(`/library/${encodeURIComponent(name)}`, wsq(workspaceId));
}

export async function restoreFile(workspaceId: number, name: string): Promise<void> {
  await api.post(`/library/${encodeURIComponent(name)}/restore`, null, wsq(workspaceId));
}

export async function purgeFile(workspaceId: number, name: string): Promise<void> {
  await api.delete(`/library/${encodeURIComponent(name)}/purge`, wsq(workspaceId));
}

export interface StockPhoto {
  id: string;
  url: string;
  thumb: string;
  alt?: string;
  author?: string;
  width?: number;
  height?: number;
}

export async function searchStock(q: string): Promise<StockPhoto[]> {
  return listOf<StockPhoto>((await api.get("/library/stock", { params: { q } })).data);
}

export interface Gif {
  id: string;
  url: string;
  preview: string;
  title?: string;
}

export async function searchGifs(q: string): Promise<Gif[]> {
  const data = (await api.get("/ai/gifs", { params: { q, limit: 24 } })).data as { gifs?: Gif[] } | null;
  return Array.isArray(data?.gifs) ? data.gifs : [];
}

// Google Drive
const brandParam = (brandId: number | null | undefined) => (brandId != null ? { brand_id: brandId } : {});

export async function driveStatus(workspaceId: number, brandId: number | null): Promise<{ connected: boolean; email?: string | null }> {
  const d = (await api.get("/library/drive/status", wsq(workspaceId, brandParam(brandId)))).data as { connected?: boolean; email?: string | null };
  return { connected: !!d?.connected, email: d?.email ?? null };
}

export async function driveConnectUrl(workspaceId: number, brandId: number | null): Promise<string> {
  const d = (await api.get(`/workspaces/${workspaceId}/accounts/google_drive/oauth-url`, { params: brandParam(brandId) })).data as { url?: string };
  return d?.url ?? "";
}

export async function driveDisconnect(workspaceId: number, brandId: number | null): Promise<void> {
  await api.delete("/library/drive/disconnect", wsq(workspaceId, brandParam(brandId)));
}

export interface PickerCredentials {
  access_token?: string;
  api_key?: string;
  app_id?: string;
}

export async function drivePicker(workspaceId: number, brandId: number | null): Promise<PickerCredentials> {
  return ((await api.get("/library/drive/picker", wsq(workspaceId, brandParam(brandId)))).data ?? {}) as PickerCredentials;
}

export async function driveImport(
  workspaceId: number,
  doc: { id: string; name: string; mimeType: string },
  brandId: number | null,
): Promise<void> {
  await api.post("/library/drive/import", { file_id: doc.id, name: doc.name, mimeType: doc.mimeType, brand_id: brandId }, wsq(workspaceId));
}

// AI media
export interface Generated {
  url: string;
  kind?: string;
  name?: string;
}

export async function enhancePrompt(prompt: string, kind: "image" | "video", brandId: number | null): Promise<string> {
  const d = (await api.post("/ai/enhance-prompt", { prompt, kind, brand_id: brandId })).data as { prompt?: string };
  return d?.prompt ?? "";
}

export async function aiImage(
  workspaceId: number,
  body: { prompt: string; aspect: string; quality: string; allow_text: boolean; brand_id: number | null },
): Promise<Generated> {
  return (await api.post("/library/ai/image", body, { ...wsq(workspaceId), timeout: 180_000 })).data as Generated;
}

export async function aiBanner(workspaceId: number, body: { text: string; template: string; brand_id: number | null }): Promise<Generated> {
  return (await api.post("/library/ai/banner", body, { ...wsq(workspaceId), timeout: 60_000 })).data as Generated;
}

export async function aiVideo(workspaceId: number, body: Record<string, unknown>): Promise<Generated> {
  return (await api.post("/library/ai/video", body, { ...wsq(workspaceId), timeout: 240_000 })).data as Generated;
}
