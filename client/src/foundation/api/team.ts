// Calls of the team and workspaces sections.
import { api } from "../api";

export interface Member {
  id: number;
  name: string;
  email: string;
  role: string;
  is_me?: boolean;
  is_owner?: boolean;
  manages_all_brands?: boolean;
  restricted?: boolean;
  brand_ids?: number[];
}

export interface ActivityEntry {
  id: number;
  actor: string;
  action: string;
  target?: string;
  at: string;
}

export interface BrandAccess {
  brands: Array<{ id: number; name: string; domain?: string }>;
  brand_ids: number[];
}

export interface Overview {
  counts?: { brands?: number; accounts?: number; total?: number; [key: string]: number | undefined };
  [key: string]: unknown;
}

const ws = (id: number) => `/workspaces/${id}`;

export async function listMembers(workspaceId: number): Promise<Member[]> {
  const r = await api.get<Member[]>(`${ws(workspaceId)}/members`);
  return Array.isArray(r.data) ? r.data : [];
}

export async function listActivity(workspaceId: number): Promise<ActivityEntry[]> {
  const r = await api.get<ActivityEntry[]>(`${ws(workspaceId)}/activity`);
  return Array.isArray(r.data) ? r.data : [];
}

export async function inviteMember(workspaceId: number, body: { name: string; email: string; role: string }): Promise<void> {
  await api.post(`${ws(workspaceId)}/members`, body);
}

export async function changeRole(workspaceId: number, memberId: number, role: string): Promise<void> {
  await api.patch(`${ws(workspaceId)}/members/${memberId}`, { role });
}

export async function removeMember(workspaceId: number, memberId: number): Promise<void> {
  await api.delete(`${ws(workspaceId)}/members/${memberId}`);
}

export async function getBrandAccess(workspaceId: number, memberId: number): Promise<BrandAccess> {
  const r = await api.get<BrandAccess>(`${ws(workspaceId)}/members/${memberId}/access`);
  return { brands: r.data?.brands ?? [], brand_ids: r.data?.brand_ids ?? [] };
}

export async function saveBrandAccess(workspaceId: number, memberId: number, brandIds: number[]): Promise<void> {
  await api.put(`${ws(workspaceId)}/members/${memberId}/access`, { brand_ids: brandIds });
}

export async function setTempPassword(workspaceId: number, memberId: number, password: string): Promise<string> {
  const r = await api.post<{ temp_password?: string }>(`${ws(workspaceId)}/members/${memberId}/reset-password`, {
    mode: "temp",
    password,
  });
  return r.data?.temp_password ?? password;
}

export async function resetLink(workspaceId: number, memberId: number): Promise<string> {
  const r = await api.post<{ link?: string }>(`${ws(workspaceId)}/members/${memberId}/reset-password`, { mode: "link" });
  return r.data?.link ?? "";
}

export async function createWorkspace(name: string): Promise<void> {
  await api.post("/workspaces", { name });
}

export async function deleteWorkspace(workspaceId: number): Promise<void> {
  await api.delete(ws(workspaceId));
}

export async function getOverview(workspaceId: number): Promise<Overview> {
  return (await api.get<Overview>(`${ws(workspaceId)}/overview`)).data ?? {};
}

/** Adds a brand from its website (the setup wizard); answers the brand's name. */
export async function addBrandFromSite(workspaceId: number, url: string): Promise<string> {
  const r = await api.post<{ brand?: { name?: string } }>(`/workspaces/${workspaceId}/brands`, { url, max_pages: 8 });
  return r.data?.brand?.name ?? "";
}
