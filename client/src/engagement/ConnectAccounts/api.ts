// Calls of the accounts manager. Paths are relative to the service API base.
import { api } from "../../foundation/api";
import { listWorkspaces } from "../../foundation/api/workspaces";
import { canManage } from "../../foundation/roles";
import { invalidateBrandsAndAccounts } from "../../foundation/shell/cachedGet";

export type AccountStatus = "connected" | "pending" | "expired" | "error" | (string & {});

export interface SocialAccount {
  id: number;
  platform: string;
  handle?: string;
  display_name?: string;
  avatar_url?: string;
  status: AccountStatus;
  last_error?: string;
  brand_id: number | null;
  is_favorite?: boolean;
  publishable?: boolean;
  capabilities?: { inbox?: boolean; dms?: boolean };
}

/** What a credential form sends; the meaning of each field depends on the network. */
export interface CredentialBody {
  platform: string;
  brand_id: number | null;
  handle?: string;
  app_password?: string;
  instance?: string;
  access_token?: string;
  account_ref?: string;
}

export interface DataSummary {
  variants: number;
  posts_removed: number;
  metric_snapshots: number;
  follower_snapshots: number;
}

export interface BrandOption {
  id: number;
  name: string;
}

function asList<T>(data: unknown): T[] {
  if (Array.isArray(data)) return data as T[];
  const items = (data as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as T[]) : [];
}

const base = (ws: number) => `/workspaces/${ws}/accounts`;

/** Runs a change to the workspace's accounts; brand pickers then read their lists afresh, even after a refusal. */
async function changing<T>(ws: number, request: Promise<T>): Promise<T> {
  try {
    return await request;
  } finally {
    invalidateBrandsAndAccounts(ws);
  }
}

/** `path` with a query; parameters whose value is null or undefined are left out. */
export function withQuery(path: string, params: Record<string, string | number | boolean | null | undefined>): string {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) if (v != null) q.set(k, String(v));
  const s = q.toString();
  return s ? `${path}?${s}` : path;
}

export async function listAccounts(ws: number, brandId?: number | null): Promise<SocialAccount[]> {
  const r = await api.get(withQuery(base(ws), { brand_id: brandId }));
  return asList<SocialAccount>(r.data);
}

export async function listBrandOptions(ws: number): Promise<BrandOption[]> {
  const r = await api.get(`/workspaces/${ws}/brands`);
  return asList<BrandOption>(r.data).filter((b) => b && typeof b.id === "number");
}

export async function connectAccount(ws: number, body: CredentialBody): Promise<SocialAccount> {
  return (await changing(ws, api.post<SocialAccount>(base(ws), body))).data;
}

export async function reconnectAccount(ws: number, id: number, body: CredentialBody): Promise<SocialAccount> {
  return (await changing(ws, api.post<SocialAccount>(`${base(ws)}/${id}/reconnect`, body))).data;
}

export async function generateNostr(
  ws: number,
  brandId: number | null,
  reconnectId?: number,
): Promise<{ account: SocialAccount; nsec: string }> {
  const body: Record<string, unknown> = { brand_id: brandId };
  if (reconnectId != null) body.reconnect_id = reconnectId;
  return (await changing(ws, api.post<{ account: SocialAccount; nsec: string }>(`${base(ws)}/nostr/generate`, body))).data;
}

export async function oauthUrl(ws: number, provider: string, brandId: number | null): Promise<string> {
  const r = await api.get<{ url?: string }>(withQuery(`${base(ws)}/${provider}/oauth-url`, { brand_id: brandId }));
  const url = r.data?.url;
  if (typeof url !== "string" || !url) throw new Error("no authorisation address");
  return url;
}

export async function moveAccount(ws: number, id: number, brandId: number | null): Promise<void> {
  await changing(ws, api.patch(`${base(ws)}/${id}/brand`, { brand_id: brandId }));
}

export async function verifyAccount(ws: number, id: number): Promise<void> {
  // A re-check may change the account's status, which the picker greys brands by.
  await changing(ws, api.post(`${base(ws)}/${id}/verify`));
}

export async function dataSummary(ws: number, id: number): Promise<DataSummary> {
  const d = (await api.get<Partial<DataSummary>>(`${base(ws)}/${id}/data-summary`)).data ?? {};
  const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  return {
    variants: n(d.variants),
    posts_removed: n(d.posts_removed),
    metric_snapshots: n(d.metric_snapshots),
    follower_snapshots: n(d.follower_snapshots),
  };
}

export async function disconnectAccount(ws: number, id: number, purge: boolean): Promise<void> {
  await changing(ws, api.delete(withQuery(`${base(ws)}/${id}`, { purge })));
}

/**
 * The user's role in a workspace, read from the workspace list; "viewer" when the list
 * cannot be read or does not name the workspace.
 */
export async function workspaceRole(ws: number): Promise<string> {
  try {
    const list = await listWorkspaces();
    const entry = list.find((w) => String(w.id) === String(ws));
    return entry?.role || "viewer";
  } catch {
    return "viewer";
  }
}

export async function workspaceCanManage(ws: number): Promise<boolean> {
  return canManage(await workspaceRole(ws));
}
