// Settings writes, API keys, webhooks, the profile, referrals and the plan's entitlements.
import { api } from "../api";
import type { WorkspaceSettings } from "./workspaces";

export async function saveSettings(workspaceId: number, patch: Partial<WorkspaceSettings>): Promise<void> {
  await api.put(`/workspaces/${workspaceId}/settings`, patch);
}

export interface Webhook {
  id: number;
  url: string;
  events: string[];
  secret: string;
  last_status?: "ok" | "error" | null;
}

export interface WebhookDelivery {
  id: string;
  event: string;
  status: string;
  attempts: number;
  response_status?: number | null;
  error?: string;
  created_at: string;
  next_attempt_at?: string | null;
}

export async function listWebhooks(workspaceId: number): Promise<{ events: string[]; hooks: Webhook[] }> {
  const d = (await api.get<{ events?: string[]; hooks?: Webhook[] }>(`/workspaces/${workspaceId}/webhooks`)).data ?? {};
  return { events: d.events ?? [], hooks: d.hooks ?? [] };
}

export async function addWebhook(workspaceId: number, url: string): Promise<Webhook> {
  return (await api.post<Webhook>(`/workspaces/${workspaceId}/webhooks`, { url, events: ["*"] })).data;
}

export async function testWebhook(workspaceId: number, id: number): Promise<void> {
  await api.post(`/workspaces/${workspaceId}/webhooks/${id}/test`);
}

export async function removeWebhook(workspaceId: number, id: number): Promise<void> {
  await api.delete(`/workspaces/${workspaceId}/webhooks/${id}`);
}

export async function webhookDeliveries(workspaceId: number, id: number): Promise<WebhookDelivery[]> {
  const r = await api.get<WebhookDelivery[]>(`/workspaces/${workspaceId}/webhooks/${id}/deliveries`);
  return Array.isArray(r.data) ? r.data : [];
}

export interface ApiKey {
  id: number;
  prefix: string;
  label: string;
  last_used_at?: string | null;
  revoked: boolean;
}

export async function listApiKeys(workspaceId: number): Promise<ApiKey[]> {
  const r = await api.get<ApiKey[]>(`/workspaces/${workspaceId}/api-keys`);
  return Array.isArray(r.data) ? r.data : [];
}

/** Creates a key; the answer's `key` is the only time the whole key is seen. */
export async function createApiKey(workspaceId: number, label: string): Promise<ApiKey & { key: string }> {
  return (await api.post<ApiKey & { key: string }>(`/workspaces/${workspaceId}/api-keys`, { label })).data;
}

export async function revokeApiKey(workspaceId: number, id: number): Promise<void> {
  await api.delete(`/workspaces/${workspaceId}/api-keys/${id}`);
}

export interface Referral {
  link: string;
  code: string;
  referred_count?: number;
  days_earned?: number;
  reward_days?: number;
  friend_days?: number;
}

export async function myReferral(): Promise<Referral> {
  return (await api.get<Referral>("/referrals/me")).data;
}

export interface Usage {
  used: number;
  limit: number;
  remaining: number;
  unlimited?: boolean;
}

export interface Entitlements {
  status?: string;
  plan_name?: string;
  trial_days_left?: number;
  usage?: Record<string, Usage>;
}

export async function getEntitlements(workspaceId: number): Promise<Entitlements> {
  return (await api.get<Entitlements>(`/billing/entitlements/${workspaceId}`)).data ?? {};
}
