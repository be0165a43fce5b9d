// Calls of the composer and its send pipeline. Paths are relative to the service API base.
import { api, keepAliveSave } from "../../foundation/api";
import type { ComposerAccount, ComposerBrand, Named, Post, SlotAnswer } from "./model";

function listOf<T>(data: unknown): T[] {
  if (Array.isArray(data)) return data as T[];
  const items = (data as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as T[]) : [];
}

const ws = (id: number) => `/workspaces/${id}`;

export interface ComposerSettings {
  timezone?: string;
  default_posting_action?: string;
}

export const listBrands = async (id: number) => listOf<ComposerBrand>((await api.get(`${ws(id)}/brands`)).data);
export const listAccounts = async (id: number) => listOf<ComposerAccount>((await api.get(`${ws(id)}/accounts`)).data);
export const listCategories = async (id: number) => listOf<Named>((await api.get(`${ws(id)}/categories`)).data);
export const listCampaigns = async (id: number) => listOf<Named>((await api.get(`${ws(id)}/campaigns`)).data);
export const readSettings = async (id: number) => ((await api.get(`${ws(id)}/settings`)).data ?? {}) as ComposerSettings;

export interface BestSlot {
  local?: string;
  label?: string;
  source?: string;
}

export async function bestSlot(id: number, brandId: number | null): Promise<BestSlot> {
  const params = brandId != null ? { brand_id: brandId } : undefined;
  return ((await api.get(`${ws(id)}/analytics/best-slot`, { params })).data ?? {}) as BestSlot;
}

export async function nextSlots(id: number, count: number): Promise<SlotAnswer> {
  const data = (await api.get(`${ws(id)}/settings/next-slots`, { params: { count } })).data as Partial<SlotAnswer> | null;
  return { configured: !!data?.configured, slots: Array.isArray(data?.slots) ? data.slots : [] };
}

export async function createPost(id: number, post: Post): Promise<Post> {
  return (await api.post<Post>(`${ws(id)}/posts`, post)).data;
}

export async function updatePost(id: number, postId: number, post: Post): Promise<Post> {
  const { id: _omit, ...body } = post;
  void _omit;
  return (await api.put<Post>(`${ws(id)}/posts/${postId}`, body)).data;
}

export interface PublishResult {
  result?: { calls?: Array<Record<string, { ok?: boolean } | null | undefined>>; failed?: number };
}

export async function publishPost(id: number, postId: number): Promise<PublishResult> {
  return ((await api.post(`${ws(id)}/posts/${postId}/publish`)).data ?? {}) as PublishResult;
}

export interface PrepublishIssue {
  severity?: string;
  message?: string;
  brand_id?: number | null;
  brand_name?: string;
  platform?: string;
  code?: string;
  autofixable?: boolean;
}

export interface PreflightAnswer {
  issues: PrepublishIssue[];
  counts: { error: number };
}

export async function preflight(id: number, posts: Post[]): Promise<PreflightAnswer> {
  const data = (await api.post(`${ws(id)}/posts/preflight`, { posts, publish: true })).data as Partial<PreflightAnswer> | null;
  return { issues: Array.isArray(data?.issues) ? data.issues : [], counts: { error: Number(data?.counts?.error ?? 0) } };
}

export interface BatchEntry {
  post_id?: number | null;
  published?: boolean;
  failed_platforms?: string[];
}

/** Creates and publishes every post in one request; the service may take long for many brands. */
export async function publishBatch(id: number, posts: Post[]): Promise<BatchEntry[]> {
  const data = (await api.post(`${ws(id)}/posts/publish-batch`, { posts, publish: true }, { timeout: 300_000 })).data as {
    results?: BatchEntry[];
  } | null;
  return Array.isArray(data?.results) ? data.results : [];
}

export async function autofixCaption(id: number, caption: string, platform: string): Promise<string | null> {
  const data = (await api.post(`${ws(id)}/posts/autofix-caption`, { caption, platform })).data as { caption?: unknown } | null;
  return typeof data?.caption === "string" ? data.caption : null;
}

/** The draft save that must outlive the page (page hide). */
export function rescueOnExit(id: number, post: Post): void {
  keepAliveSave(`${ws(id)}/posts`, post);
}

// AI tools, templates and saved hashtag sets of the compose step -----------------------------

export interface Template {
  id: number;
  name: string;
  body: string;
}

export interface HashtagSet {
  id: number;
  name: string;
  tags: string[];
}

export const listTemplates = async (id: number) => listOf<Template>((await api.get(`${ws(id)}/templates`)).data);
export const listHashtagSets = async (id: number) => listOf<HashtagSet>((await api.get(`${ws(id)}/hashtags`)).data);

export async function saveTemplate(id: number, body: string): Promise<Template> {
  return (await api.post<Template>(`${ws(id)}/templates`, { body })).data;
}

export async function deleteTemplate(id: number, templateId: number): Promise<void> {
  await api.delete(`${ws(id)}/templates/${templateId}`);
}

type Body = Record<string, unknown>;
const post = async <T,>(path: string, body: Body, timeout?: number) =>
  ((await api.post(path, body, timeout ? { timeout } : undefined)).data ?? {}) as T;

export const aiEnhance = (b: Body) => post<{ caption?: string }>("/ai/enhance", b);
export const aiHashtags = (b: Body) => post<{ hashtags?: string[] }>("/ai/hashtags", b);
export const aiVariations = (b: Body) => post<{ variations?: string[] }>("/ai/variations", b);
export const aiIdeas = (b: Body) => post<{ ideas?: string[] }>("/ai/ideas", b);
export const aiTune = (b: Body) => post<{ variants?: Record<string, string> }>("/ai/tune", b);
export const aiAltText = (b: Body) => post<{ alt_text?: string }>("/ai/alt-text", b, 20_000);
export const aiQuickImage = (workspaceId: number, b: Body) =>
  post<{ url?: string }>(`/ai/image?workspace_id=${workspaceId}`, { ...b, workspace_id: workspaceId }, 120_000);
export const aiQuickBanner = (workspaceId: number, b: Body) =>
  post<{ url?: string }>(`/ai/banner?workspace_id=${workspaceId}`, b, 120_000);
