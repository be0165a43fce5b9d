// Calls of the organising views: categories, hashtag sets, campaigns, bulk duplicate and repurpose.
import { api } from "../../foundation/api";

const ws = (id: number) => `/workspaces/${id}`;
const listOf = <T,>(data: unknown): T[] => (Array.isArray(data) ? (data as T[]) : []);

export interface BrandRow {
  id: number;
  name: string;
  domain?: string | null;
  favicon_url?: string | null;
  logo_url?: string | null;
  accent_color?: string | null;
}
export interface AccountRow {
  id?: number;
  platform: string;
  brand_id: number | null;
  status: string;
  publishable?: boolean | null;
  handle?: string | null;
}
export const listBrands = async (id: number) => listOf<BrandRow>((await api.get(`${ws(id)}/brands`)).data);
export const listAccounts = async (id: number) => listOf<AccountRow>((await api.get(`${ws(id)}/accounts`)).data);

// ---- categories ----
export interface Category {
  id: number;
  name: string;
  description?: string | null;
}
export const listCategories = async (id: number) => listOf<Category>((await api.get(`${ws(id)}/categories`)).data);
export async function addCategory(id: number, name: string, description: string): Promise<void> {
  await api.post(`${ws(id)}/categories`, { name, description });
}
export async function changeCategory(id: number, categoryId: number, name: string, description: string): Promise<void> {
  await api.patch(`${ws(id)}/categories/${categoryId}`, { name, description });
}
export async function deleteCategory(id: number, categoryId: number): Promise<void> {
  await api.delete(`${ws(id)}/categories/${categoryId}`);
}

// ---- hashtag sets ----
export interface HashtagSet {
  id: number;
  name: string;
  tags: string[];
  brand_id: number | null;
}
export const listHashtagSets = async (id: number) => listOf<HashtagSet>((await api.get(`${ws(id)}/hashtags`)).data);
export async function addHashtagSet(id: number, body: { name: string; tags: string[]; brand_id: number | null }): Promise<void> {
  await api.post(`${ws(id)}/hashtags`, body);
}
export async function setTags(id: number, setId: number, tags: string[]): Promise<void> {
  await api.patch(`${ws(id)}/hashtags/${setId}`, { tags });
}
export async function deleteHashtagSet(id: number, setId: number): Promise<void> {
  await api.delete(`${ws(id)}/hashtags/${setId}`);
}
export async function suggestHashtags(topic: string, brandId: number | null): Promise<string[]> {
  const r = await api.post<{ hashtags?: string[] }>("/ai/hashtags", { caption: topic, platform: "instagram", n: 10, brand_id: brandId });
  return Array.isArray(r.data?.hashtags) ? r.data.hashtags : [];
}

// ---- campaigns ----
export interface Campaign {
  id: number;
  name: string;
  color: string;
  brand_id: number | null;
  brand_name?: string | null;
  platforms: string[];
  posts: number;
}
export interface CampaignStats {
  by_status: Record<string, number>;
  engagement: { likes: number; reposts: number; replies: number };
}
export const listCampaigns = async (id: number) => listOf<Campaign>((await api.get(`${ws(id)}/campaigns`)).data);
export async function addCampaign(id: number, body: { name: string; color: string; brand_id: number | null; platforms: string[] }) {
  await api.post(`${ws(id)}/campaigns`, body);
}
export async function deleteCampaign(id: number, campaignId: number): Promise<void> {
  await api.delete(`${ws(id)}/campaigns/${campaignId}`);
}
export async function campaignStats(id: number, campaignId: number): Promise<CampaignStats> {
  return (await api.get<CampaignStats>(`${ws(id)}/campaigns/${campaignId}/stats`)).data;
}

// ---- bulk duplicate ----
export type DupStatus = "scheduled" | "draft" | "published";
export interface DupQuery {
  platform: string;
  source_brand_id: number;
  source_pillar_id: number | null;
  dest_brand_id: number | null;
  status: DupStatus;
}
export interface DupPreview {
  status_counts: Partial<Record<DupStatus, number>>;
  posts: Array<{ id: number; concept?: string | null; caption?: string | null; image_url?: string | null; scheduled_at?: string | null; status: string }>;
}
export interface DupResult {
  duplicated: number;
  as_drafts: number;
  scheduled: number;
}
export async function previewDuplicate(id: number, q: DupQuery): Promise<DupPreview> {
  return (await api.post<DupPreview>(`${ws(id)}/posts/bulk-duplicate/preview`, q)).data;
}
export async function duplicatePosts(
  id: number,
  body: DupQuery & { dest_pillar_id: number | null; shift_days: number; as_draft: boolean; post_ids: number[] },
): Promise<DupResult> {
  return (await api.post<DupResult>(`${ws(id)}/posts/bulk-duplicate`, body)).data;
}

// ---- repurpose ----
export type FormatKey = "thread" | "carousel" | "reel" | "linkedin" | "email";
export interface Formats {
  thread?: string[];
  carousel?: Array<{ title: string; body: string }>;
  reel?: { hook: string; scenes: string[]; cta: string };
  linkedin?: string;
  email?: { subject: string; body: string };
}
export interface RepurposeState {
  status: string;
  error?: string | null;
  formats?: Formats | null;
}
export async function startRepurpose(body: { source: string; workspace_id: number; brand_id: number | null; formats: FormatKey[] }) {
  return (await api.post<{ job_id: number | string }>("/ai/repurpose", body)).data.job_id;
}
export async function repurposeState(jobId: string): Promise<RepurposeState> {
  return (await api.get<RepurposeState>(`/ai/repurpose/${encodeURIComponent(jobId)}`)).data;
}
