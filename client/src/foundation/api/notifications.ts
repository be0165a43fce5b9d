// In-app notifications, this device's push subscription, and the alert e-mail settings.
import { api } from "../api";

export interface AppNotification {
  id: number;
  kind: string;
  entity_type?: string;
  title: string;
  body?: string;
  read: boolean;
  push?: boolean;
  created_at?: string;
}

export interface NotificationPage {
  items: AppNotification[];
  unread: number;
}

const base = (id: number) => `/workspaces/${id}/notifications`;

export async function listNotifications(workspaceId: number, limit: number): Promise<NotificationPage> {
  const r = await api.get<Partial<NotificationPage>>(base(workspaceId), { params: { limit } });
  return { items: Array.isArray(r.data?.items) ? r.data.items : [], unread: typeof r.data?.unread === "number" ? r.data.unread : 0 };
}

export async function markAllRead(workspaceId: number): Promise<void> {
  await api.post(`${base(workspaceId)}/read`);
}

export async function markRead(workspaceId: number, id: number): Promise<void> {
  await api.post(`${base(workspaceId)}/${id}/read`);
}

export async function deleteNotification(workspaceId: number, id: number): Promise<void> {
  await api.delete(`${base(workspaceId)}/${id}`);
}

export async function deleteReadNotifications(workspaceId: number): Promise<void> {
  await api.delete(`${base(workspaceId)}/read`);
}

export async function pushKey(workspaceId: number): Promise<{ enabled: boolean; key: string | null }> {
  const r = await api.get<{ enabled?: boolean; key?: string | null }>(`${base(workspaceId)}/push/key`);
  return { enabled: !!r.data?.enabled, key: r.data?.key ?? null };
}

export async function pushSubscribe(workspaceId: number, subscription: unknown): Promise<void> {
  await api.post(`${base(workspaceId)}/push/subscribe`, { subscription });
}

export async function pushUnsubscribe(workspaceId: number, endpoint: string): Promise<void> {
  await api.post(`${base(workspaceId)}/push/unsubscribe`, { endpoint });
}

export interface EmailStatus {
  configured: boolean;
  from?: string;
  host?: string;
  members: Array<{ email: string; name?: string; role?: string; muted?: boolean }>;
  extras: string[];
}

const email = (id: number) => `/workspaces/${id}/settings/email`;

export async function emailStatus(workspaceId: number): Promise<EmailStatus> {
  const d = (await api.get<Partial<EmailStatus>>(`${email(workspaceId)}/status`)).data ?? {};
  return { configured: !!d.configured, from: d.from, host: d.host, members: d.members ?? [], extras: d.extras ?? [] };
}

export async function sendTestEmail(workspaceId: number): Promise<{ sent: boolean; detail?: string }> {
  const d = (await api.post<{ sent?: boolean; detail?: string }>(`${email(workspaceId)}/test`)).data ?? {};
  return { sent: !!d.sent, detail: d.detail };
}

export async function saveRecipients(workspaceId: number, emails: string[]): Promise<string[]> {
  return (await api.put<{ extras?: string[] }>(`${email(workspaceId)}/recipients`, { emails })).data?.extras ?? emails;
}

export async function saveMuted(workspaceId: number, emails: string[]): Promise<string[]> {
  return (await api.put<{ muted?: string[] }>(`${email(workspaceId)}/muted`, { emails })).data?.muted ?? emails;
}
