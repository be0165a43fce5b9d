// Workspace calls the app shell makes.
import { api } from "../api";

export interface Workspace {
  id: number;
  name: string;
  role?: string;
  brand_count?: number;
  account_count?: number;
}

export interface Branding {
  enabled?: boolean;
  name?: string;
  logo_url?: string;
  accent?: string;
}

export interface WorkspaceSettings {
  timezone?: string;
  time_format?: string;
  week_start?: string;
  landing_page?: string;
  branding?: Branding;
  onboarding?: { role?: string; size?: string; goal?: string; done?: boolean; skipped?: boolean };
  [key: string]: unknown;
}

export async function listWorkspaces(): Promise<Workspace[]> {
  const r = await api.get<Workspace[]>("/workspaces");
  return Array.isArray(r.data) ? r.data : [];
}

export async function getWorkspaceSettings(workspaceId: number): Promise<WorkspaceSettings> {
  return (await api.get<WorkspaceSettings>(`/workspaces/${workspaceId}/settings`)).data ?? {};
}

export interface NotificationList {
  items?: unknown[];
  unread?: number;
}

export async function unreadCount(workspaceId: number): Promise<number> {
  const r = await api.get<NotificationList>(`/workspaces/${workspaceId}/notifications`, { params: { limit: 15 } });
  return typeof r.data?.unread === "number" ? r.data.unread : 0;
}

export async function markNotificationsRead(workspaceId: number): Promise<void> {
  await api.post(`/workspaces/${workspaceId}/notifications/read`);
}
