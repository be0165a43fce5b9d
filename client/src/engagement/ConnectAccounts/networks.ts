// The networks one can connect, in the order of the "Add a network" grid, and how each connects.
export type ConnectKind = "bluesky" | "mastodon" | "nostr" | "redirect" | "discord" | "devto" | "reddit" | "meta";

export interface ConnectNetwork {
  id: string;
  label: string;
  kind: ConnectKind;
  live: boolean;
  /** Provider path of the authorisation redirect. */
  provider?: string;
}

export const CONNECT_ORDER: ConnectNetwork[] = [
  { id: "bluesky", label: "Bluesky", kind: "bluesky", live: true },
  { id: "mastodon", label: "Mastodon", kind: "mastodon", live: true },
  { id: "nostr", label: "Nostr", kind: "nostr", live: true },
  { id: "x", label: "X", kind: "redirect", live: true, provider: "twitter" },
  { id: "linkedin", label: "LinkedIn", kind: "redirect", live: true, provider: "linkedin" },
  { id: "youtube", label: "YouTube", kind: "redirect", live: true, provider: "youtube" },
  { id: "discord", label: "Discord", kind: "discord", live: true },
  { id: "devto", label: "Dev.to", kind: "devto", live: true },
  { id: "reddit", label: "Reddit", kind: "reddit", live: true },
  { id: "instagram", label: "Instagram", kind: "meta", live: true },
  { id: "facebook", label: "Facebook", kind: "meta", live: true },
  { id: "threads", label: "Threads", kind: "meta", live: true },
  { id: "pinterest", label: "Pinterest", kind: "redirect", live: false, provider: "pinterest" },
  { id: "google_business", label: "Google Business", kind: "redirect", live: true, provider: "google_business" },
  { id: "google_drive", label: "Google Drive", kind: "redirect", live: true, provider: "google_drive" },
];

/** Sentences shown when the service cannot start a provider's authorisation. */
export const PROVIDER_ERRORS: Record<string, string> = {
  pinterest: "Pinterest isn't configured on the server yet.",
  twitter: "X isn't configured on the server yet.",
  linkedin: "LinkedIn isn't configured on the server yet.",
  youtube: "YouTube isn't configured on the server yet.",
  google_business: "Google Business isn't configured on the server yet.",
  google_drive: "Google Drive isn't configured on the server yet.",
  meta: "Facebook login isn't configured on the server yet.",
  instagram: "Instagram login isn't configured on the server yet.",
  threads: "Threads login isn't configured on the server yet.",
};

export function connectNetwork(platform: string): ConnectNetwork | undefined {
  const p = platform.toLowerCase();
  return CONNECT_ORDER.find((n) => n.id === p) ?? (p === "twitter" ? CONNECT_ORDER.find((n) => n.id === "x") : undefined);
}

/**
 * The grid for a search: networks already connected here first, then live ones, then the
 * rest, each group in connection order. A query matches the label or the id.
 */
export function gridNetworks(query: string, connected: ReadonlySet<string>): ConnectNetwork[] {
  const q = query.trim().toLowerCase();
  const matches = CONNECT_ORDER.filter((n) => !q || n.label.toLowerCase().includes(q) || n.id.includes(q));
  const rank = (n: ConnectNetwork) => (connected.has(n.id) ? 0 : n.live ? 1 : 2);
  return matches
    .map((n, i) => ({ n, i }))
    .sort((a, b) => rank(a.n) - rank(b.n) || a.i - b.i)
    .map((e) => e.n);
}
