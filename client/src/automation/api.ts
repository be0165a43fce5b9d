// Calls of the automation sections (Autopilot, Automation, RSS feeds, Auto-Reply). Paths are
// relative to the service API base.
import { api } from "../foundation/api";

const ws = (id: number) => `/workspaces/${id}`;

function listOf<T>(data: unknown): T[] {
  if (Array.isArray(data)) return data as T[];
  const items = (data as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as T[]) : [];
}

// ---- shared lists ----

export interface BrandLite {
  id: number;
  name: string;
  domain?: string;
  analyzed?: boolean;
}

export interface AccountLite {
  id: number;
  platform: string;
  handle?: string;
  display_name?: string;
  status: string;
  brand_id: number | null;
}

export const listBrands = async (id: number) => listOf<BrandLite>((await api.get(`${ws(id)}/brands`)).data);
export const listAccounts = async (id: number) => listOf<AccountLite>((await api.get(`${ws(id)}/accounts`)).data);

// ---- autopilot ----

export type ContentKind = "educational" | "promotional" | "engagement" | "curated";
export type Delivery = "approval" | "draft" | "auto";

export interface AutopilotConfig {
  id?: number | null;
  enabled: boolean;
  brand_id: number | null;
  platforms: string[];
  posts_per_day: number;
  auto_publish: boolean;
  mode: Delivery | "";
  best_time: string;
  times: string[];
  days: number[];
  auto_best_time: boolean;
  with_images: boolean;
  guidance: string;
  feed_id: number | null;
  content_mix: Partial<Record<ContentKind, number>>;
}

export interface AutopilotStats {
  generated: number;
  published: number;
  approval_rate: number | null;
  pending: number;
  avg_engagement_autopilot: number;
  avg_engagement_manual: number;
}

export interface RunAnswer {
  skipped?: boolean;
  detail?: string;
  created?: number;
  auto_published?: boolean;
}

export interface Sample {
  platform: string;
  caption: string;
  hashtags: string[];
}

export interface QueueVariant {
  id: number;
  platform: string;
  caption: string;
  hashtags: string[];
}

export interface QueuePost {
  id: number;
  brand_id: number | null;
  brand_name?: string | null;
  scheduled_at?: string | null;
  created_at: string;
  concept?: string;
  variants: QueueVariant[];
}

export interface BrandProfileLite {
  brand_name?: string;
  industry?: string;
  audience?: string;
  tone?: string;
  keywords?: string[];
}

export interface Pillar {
  name: string;
  description?: string;
}

const brandParams = (brandId: number | null) => (brandId != null ? { brand_id: brandId } : undefined);

export async function getConfig(id: number, brandId: number | null): Promise<AutopilotConfig> {
  return (await api.get(`${ws(id)}/autopilot/config`, { params: brandParams(brandId) })).data as AutopilotConfig;
}

export const listConfigs = async (id: number) => listOf<AutopilotConfig>((await api.get(`${ws(id)}/autopilot/configs`)).data);

export async function saveConfig(id: number, config: Omit<AutopilotConfig, "id">): Promise<void> {
  await api.put(`${ws(id)}/autopilot/config`, config);
}

export async function runAutopilot(id: number, brandId: number | null): Promise<RunAnswer> {
  return ((await api.post(`${ws(id)}/autopilot/run`, {}, { params: brandParams(brandId) })).data ?? {}) as RunAnswer;
}

export async function previewAutopilot(
  id: number,
  body: { platforms: string[]; per_platform: number; brand_id: number | null; guidance: string },
): Promise<Sample[]> {
  const data = (await api.post(`${ws(id)}/autopilot/preview`, body, { timeout: 120_000 })).data as { samples?: Sample[] };
  return Array.isArray(data?.samples) ? data.samples : [];
}

export async function planAhead(id: number, brandId: number | null, horizonDays: 7 | 30): Promise<void> {
  await api.post(`${ws(id)}/autopilot/plan`, { brand_id: brandId, horizon_days: horizonDays });
}

export async function getStats(id: number, brandId: number | null): Promise<AutopilotStats> {
  const params = { days: 90, ...(brandId != null ? { brand_id: brandId } : {}) };
  return (await api.get(`${ws(id)}/autopilot/stats`, { params })).data as AutopilotStats;
}

export async function analyzeSite(id: number, url: string): Promise<{ profile: BrandProfileLite; pillars: Pillar[] }> {
  const data = (await api.post(`${ws(id)}/autopilot/analyze`, { url })).data as { profile?: BrandProfileLite; pillars?: Pillar[] };
  return { profile: data?.profile ?? {}, pillars: Array.isArray(data?.pillars) ? data.pillars : [] };
}

export async function generateForApproval(id: number, platforms: string[]): Promise<void> {
  await api.post(`${ws(id)}/autopilot/generate`, { platforms, per_platform: 1 }, { timeout: 300_000 });
}

export const listQueue = async (id: number) => listOf<QueuePost>((await api.get(`${ws(id)}/autopilot/approvals`)).data);

export async function decide(id: number, postId: number, action: "approve" | "reject" | "draft"): Promise<void> {
  await api.post(`${ws(id)}/autopilot/approvals/${postId}/${action}`, {});
}

export async function rescheduleQueued(id: number, postId: number, scheduledAt: string): Promise<void> {
  await api.patch(`${ws(id)}/autopilot/approvals/${postId}/reschedule`, { scheduled_at: scheduledAt });
}

export async function saveVariant(id: number, postId: number, variantId: number, caption: string, hashtags: string[]) {
  await api.patch(`${ws(id)}/posts/${postId}/variants/${variantId}`, { caption, hashtags });
}

export async function readTimezone(id: number): Promise<string> {
  const data = (await api.get(`${ws(id)}/settings`)).data as { timezone?: string } | null;
  return typeof data?.timezone === "string" ? data.timezone : "";
}

// ---- content sources ----

export type SourceKind = "rss" | "sitemap" | "page";

export interface ContentSource {
  id: number;
  name: string;
  url: string;
  kind: SourceKind;
  brand_id: number | null;
  auto_import: boolean;
  last_error?: string;
}

export interface SourceItem {
  title: string;
  link: string;
}

export interface DetectedSource {
  url: string;
  kind: SourceKind;
  count: number;
}

export const listSources = async (id: number) => listOf<ContentSource>((await api.get(`${ws(id)}/rss`)).data);

export async function addSource(id: number, body: { url: string; name: string; brand_id?: number | null }): Promise<ContentSource> {
  return (await api.post(`${ws(id)}/rss`, body)).data as ContentSource;
}

export async function setAutoImport(id: number, sourceId: number, autoImport: boolean): Promise<void> {
  await api.patch(`${ws(id)}/rss/${sourceId}`, { auto_import: autoImport });
}

export async function removeSource(id: number, sourceId: number): Promise<void> {
  await api.delete(`${ws(id)}/rss/${sourceId}`);
}

export async function detectSources(id: number, url: string): Promise<DetectedSource[]> {
  return listOf<DetectedSource>((await api.post(`${ws(id)}/rss/detect`, { url })).data);
}

export async function previewSource(id: number, sourceId: number, refresh: boolean): Promise<SourceItem[]> {
  const params = refresh ? { refresh: true } : undefined;
  return listOf<SourceItem>((await api.get(`${ws(id)}/rss/${sourceId}/preview`, { params })).data);
}

export async function importItems(
  id: number,
  sourceId: number,
  body: { brand_id: number | null; platform: string; use_ai: boolean; links: string[]; status: "pending_approval" | "draft" },
): Promise<number> {
  const data = (await api.post(`${ws(id)}/rss/${sourceId}/import`, body, { timeout: 300_000 })).data as { count?: number };
  return Number(data?.count ?? 0);
}

// ---- automation rules ----

export type RuleKind = "recurring" | "evergreen" | "repost_top";
export type Interval = "daily" | "weekly" | "monthly";

export interface RuleConfig {
  interval: Interval;
  time: string;
  cadence_days: number;
  max_per_day: number;
  post_id: number | null;
  ai_refresh: boolean;
}

export interface AutomationRule {
  id: number;
  kind: RuleKind;
  name: string;
  brand_id: number | null;
  enabled: boolean;
  last_run_at: string | null;
  config: Partial<RuleConfig>;
}

export interface PostLite {
  id: number;
  concept?: string;
  variants?: Array<{ caption?: string }>;
}

export const listRules = async (id: number) => listOf<AutomationRule>((await api.get(`${ws(id)}/automation/rules`)).data);
export const listRecentPosts = async (id: number) =>
  listOf<PostLite>((await api.get(`${ws(id)}/posts`, { params: { limit: 100 } })).data);

export interface RuleBody {
  kind: RuleKind;
  name: string;
  brand_id: number | null;
  enabled: boolean;
  config: RuleConfig;
}

export async function createRule(id: number, body: RuleBody): Promise<void> {
  await api.post(`${ws(id)}/automation/rules`, body);
}

export async function updateRule(id: number, ruleId: number, body: RuleBody): Promise<void> {
  await api.put(`${ws(id)}/automation/rules/${ruleId}`, body);
}

export async function toggleRule(id: number, ruleId: number): Promise<void> {
  await api.post(`${ws(id)}/automation/rules/${ruleId}/toggle`);
}

export async function runRule(id: number, ruleId: number): Promise<{ created: number; detail: string }> {
  const data = (await api.post(`${ws(id)}/automation/rules/${ruleId}/run`)).data as { created?: number; detail?: string };
  return { created: Number(data?.created ?? 0), detail: data?.detail ?? "" };
}

export async function deleteRule(id: number, ruleId: number): Promise<void> {
  await api.delete(`${ws(id)}/automation/rules/${ruleId}`);
}

// ---- reply rules ----

export type Trigger = "keyword" | "question" | "any";

export interface ReplyRule {
  id: number;
  name: string;
  trigger: Trigger;
  keyword: string;
  response: string;
  brand_id: number | null;
  enabled: boolean;
}

export type ReplyRuleBody = Pick<ReplyRule, "name" | "trigger" | "keyword" | "response" | "brand_id">;

export async function listReplyRules(id: number, brandId: number | null): Promise<ReplyRule[]> {
  return listOf<ReplyRule>((await api.get(`${ws(id)}/reply-rules`, { params: brandParams(brandId) })).data);
}

export async function createReplyRule(id: number, body: ReplyRuleBody): Promise<void> {
  await api.post(`${ws(id)}/reply-rules`, body);
}

export async function updateReplyRule(id: number, ruleId: number, body: Partial<ReplyRuleBody> | { enabled: boolean }) {
  await api.patch(`${ws(id)}/reply-rules/${ruleId}`, body);
}

export async function deleteReplyRule(id: number, ruleId: number): Promise<void> {
  await api.delete(`${ws(id)}/reply-rules/${ruleId}`);
}

export async function seedReplyRules(id: number, brandId: number | null): Promise<number> {
  const data = (await api.post(`${ws(id)}/reply-rules/seed-defaults`, { brand_id: brandId })).data as { created?: number };
  return Number(data?.created ?? 0);
}

export async function matchReply(
  id: number,
  text: string,
  brandId: number | null,
): Promise<{ matched: boolean; name?: string; response?: string }> {
  return (await api.post(`${ws(id)}/reply-rules/match`, { text, brand_id: brandId })).data as {
    matched: boolean;
    name?: string;
    response?: string;
  };
}
