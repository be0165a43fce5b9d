// Calls of the short-link and link-in-bio pages, and their public addresses.
import { api } from "../../foundation/api";
import { serviceOrigin } from "../../desktop/buildInfo";
import { isNativeHost, shellOpen } from "../../desktop/bridge";

export interface ShortLink {
  id: number;
  code: string;
  target_url: string;
  clicks: number;
  created_at?: string;
}

export interface BioLink {
  title: string;
  url: string;
}

export interface BioPage {
  slug: string;
  title: string;
  bio: string;
  avatar: string;
  theme: string;
  links: BioLink[];
}

export interface PublicBioPage extends BioPage {
  analytics_key?: string | null;
  ga4_id?: string | null;
}

export async function listShortLinks(workspaceId: number): Promise<ShortLink[]> {
  const r = await api.get<ShortLink[]>(`/workspaces/${workspaceId}/shortlinks`);
  return Array.isArray(r.data) ? r.data : [];
}

/** The URL goes as typed; the alias only when one was typed. */
export function shortLinkBody(targetUrl: string, alias: string): { target_url: string; code?: string } {
  const code = alias.trim();
  return code ? { target_url: targetUrl, code } : { target_url: targetUrl };
}

export async function createShortLink(workspaceId: number, targetUrl: string, alias: string): Promise<ShortLink> {
  const r = await api.post<ShortLink>(`/workspaces/${workspaceId}/shortlinks`, shortLinkBody(targetUrl, alias));
  return r.data;
}

export async function deleteShortLink(workspaceId: number, id: number): Promise<void> {
  await api.delete(`/workspaces/${workspaceId}/shortlinks/${id}`);
}

export async function loadBio(workspaceId: number): Promise<BioPage> {
  const r = await api.get<BioPage>(`/workspaces/${workspaceId}/bio`);
  return r.data;
}

export async function saveBio(workspaceId: number, page: BioPage): Promise<BioPage> {
  const { slug, title, bio, avatar, theme, links } = page;
  const r = await api.put<BioPage>(`/workspaces/${workspaceId}/bio`, { slug, title, bio, avatar, theme, links });
  return r.data;
}

export async function loadPublicBio(slug: string): Promise<PublicBioPage> {
  const r = await api.get<PublicBioPage>(`/public/bio/${encodeURIComponent(slug)}`);
  return r.data;
}

/**
 * A public address of this service. In the browser that is the page's own origin; in the
 * desktop build the page lives on the app scheme, which nobody else can open, so it is the
 * service origin there.
 */
export function publicAddress(path: string): string {
  return `${serviceOrigin()}${path}`;
}

/** A library file's path is shown on the service origin; anything else as it is. */
export function shownUrl(url: string): string {
  return url.startsWith("/") && !url.startsWith("//") ? publicAddress(url) : url;
}

/** Opens a public address for the user: a new tab, or the user's browser from the desktop window. */
export function openPublic(url: string): void {
  if (isNativeHost()) {
    shellOpen(url).catch(() => undefined);
    return;
  }
  window.open(url, "_blank", "noopener,noreferrer");
}

/** Copies text; false when the browser refused. */
export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
