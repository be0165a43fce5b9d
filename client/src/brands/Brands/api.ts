// Calls of the Brands section. Paths are relative to the service API base.
import axios from "axios";
import { api } from "../../foundation/api";
import { invalidateBrandsAndAccounts } from "../../foundation/shell/cachedGet";

export type BrandStatus = "new" | "scraping" | "analyzing" | "ready" | "error" | (string & {});

export interface UtmTemplate {
  on: boolean;
  source: string;
  medium: string;
  campaign: string;
}

export interface Brand {
  id: number;
  name: string;
  domain?: string;
  primary_url?: string;
  description?: string;
  status: BrandStatus;
  status_detail?: string;
  analyzed?: boolean;
  favicon_url?: string;
  logo_url?: string;
  accent_color?: string;
  is_favorite?: boolean;
  post_count?: number;
  pages_crawled?: number;
  account_count?: number;
  channels?: Array<{ platform: string; handle?: string }>;
  platforms?: string[];
  utm?: Partial<UtmTemplate> | null;
}

export interface CrawledPage {
  url: string;
  title?: string;
  is_home?: boolean;
  word_count?: number;
  status_code?: number;
}

export interface SiteScrape {
  pages?: CrawledPage[];
  pages_crawled?: number;
  max_pages?: number;
  total_words?: number;
  finished_at?: string;
  site_title?: string;
  meta_description?: string;
  source_url?: string;
  tech?: string[];
  duration_ms?: number;
  text_length?: number;
  og_image?: string;
  social_links?: Record<string, string>;
  emails?: string[];
  phones?: string[];
  keywords?: string[];
  text_preview?: string;
}

export interface BrandProfile {
  brand_name?: string;
  industry?: string;
  audience?: string;
  tone?: string;
  key_messages?: string[];
  keywords?: string[];
  voice_instructions?: string;
}

export interface ContentPillar {
  name: string;
  description?: string;
}

export interface BrandDetail {
  brand: Brand;
  scrape: SiteScrape | null;
  profile: BrandProfile | null;
  pillars: ContentPillar[];
  stats: { posts?: number; pending_approval?: number };
}

export interface ReportSchedule {
  enabled: boolean;
  frequency: "weekly" | "monthly";
  recipients: string[];
}

const brands = (ws: number) => `/workspaces/${ws}/brands`;
const brand = (ws: number, id: number) => `${brands(ws)}/${id}`;

function asList<T>(data: unknown): T[] {
  if (Array.isArray(data)) return data as T[];
  const items = (data as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as T[]) : [];
}

/** A detail answer with every member present, so pages never trip over a missing one. */
function asDetail(data: unknown): BrandDetail {
  const d = (data ?? {}) as Partial<BrandDetail>;
  if (!d.brand || typeof d.brand.id !== "number") throw new Error("no brand in the answer");
  return {
    brand: d.brand,
    scrape: d.scrape ?? null,
    profile: d.profile ?? null,
    pillars: Array.isArray(d.pillars) ? d.pillars : [],
    stats: d.stats ?? {},
  };
}

/**
 * Runs a change to the workspace's brands; brand pickers then read their lists afresh (a
 * deleted brand also leaves its accounts unassigned), even after a refusal.
 */
async function changing<T>(ws: number, request: Promise<T>): Promise<T> {
  try {
    return await request;
  } finally {
    invalidateBrandsAndAccounts(ws);
  }
}

export async function listBrands(ws: number): Promise<Brand[]> {
  return asList<Brand>((await api.get(brands(ws))).data);
}

export async function createBrand(ws: number, url: string, maxPages: number): Promise<number> {
  const r = await changing(ws, api.post<{ brand?: { id?: number } }>(brands(ws), { url, max_pages: maxPages }));
  const id = r.data?.brand?.id;
  if (typeof id !== "number") throw new Error("no brand id in the answer");
  return id;
}

export async function getBrand(ws: number, id: number): Promise<BrandDetail> {
  return asDetail((await api.get(brand(ws, id))).data);
}

export type BrandPatch = { accent_color: string } | { utm: UtmTemplate } | { voice_instructions: string };

export async function patchBrand(ws: number, id: number, patch: BrandPatch): Promise<BrandDetail> {
  return asDetail((await changing(ws, api.patch(brand(ws, id), patch))).data);
}

export async function deleteBrand(ws: number, id: number): Promise<void> {
  await changing(ws, api.delete(brand(ws, id)));
}

export async function toggleFavorite(ws: number, id: number): Promise<void> {
  await changing(ws, api.post(`${brand(ws, id)}/favorite`));
}

export async function reorderBrands(ws: number, ids: number[]): Promise<void> {
  await api.put(`${brands(ws)}/reorder`, { ids });
}

export async function rescanBrand(ws: number, id: number, maxPages: number): Promise<BrandDetail> {
  return asDetail((await changing(ws, api.post(`${brand(ws, id)}/rescan`, { max_pages: maxPages }))).data);
}

export async function generatePillars(ws: number, id: number): Promise<void> {
  await api.post(`${brand(ws, id)}/pillars/generate`);
}

export async function analyzeVoice(ws: number, id: number): Promise<{ suggestion: string; analyzed: number }> {
  const d = (await api.post<{ suggestion?: string; analyzed?: number }>("/ai/analyze-voice", { workspace_id: ws, brand_id: id })).data;
  return { suggestion: d?.suggestion ?? "", analyzed: typeof d?.analyzed === "number" ? d.analyzed : 0 };
}

export async function approvalLink(ws: number, id: number): Promise<string> {
  const url = (await api.post<{ url?: string }>(`${brand(ws, id)}/approval-link`)).data?.url;
  if (typeof url !== "string" || !url) throw new Error("no link in the answer");
  return url;
}

function blobText(blob: Blob): Promise<string> {
  if (typeof blob.text === "function") return blob.text();
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ""));
    reader.onerror = () => reject(reader.error);
    reader.readAsText(blob);
  });
}

/** The PDF report; a failed answer arrives as a blob too, so its `detail` is read out of it. */
export async function downloadReport(ws: number, id: number): Promise<Blob> {
  try {
    const r = await api.get<Blob>(`${brand(ws, id)}/report.pdf?days=30`, { responseType: "blob" });
    return r.data;
  } catch (err) {
    const data = axios.isAxiosError(err) ? err.response?.data : undefined;
    if (axios.isAxiosError(err) && err.response && data instanceof Blob) {
      try {
        err.response.data = JSON.parse(await blobText(data));
      } catch {
        err.response.data = {};
      }
    }
    throw err;
  }
}

export async function getReportSchedule(ws: number, id: number): Promise<ReportSchedule> {
  const d = (await api.get<Partial<ReportSchedule>>(`${brand(ws, id)}/report-schedule`)).data ?? {};
  return {
    enabled: !!d.enabled,
    frequency: d.frequency === "monthly" ? "monthly" : "weekly",
    recipients: Array.isArray(d.recipients) ? d.recipients.filter((r) => typeof r === "string") : [],
  };
}

export async function saveReportSchedule(ws: number, id: number, schedule: ReportSchedule): Promise<void> {
  await api.put(`${brand(ws, id)}/report-schedule`, schedule);
}
