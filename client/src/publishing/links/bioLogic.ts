// What the bio page view and its beacons are made of: themes, site icons, shown links.
import type { BioLink } from "./api";

export interface BioTheme {
  key: string;
  label: string;
  dark: boolean;
  /** CSS background of the page. */
  background: string;
}

export const THEMES: BioTheme[] = [
  { key: "paper", label: "Paper", dark: false, background: "linear-gradient(160deg, #fafaf9 0%, #f1f1ef 55%, #e4e4e1 100%)" },
  { key: "sunset", label: "Sunset", dark: false, background: "linear-gradient(160deg, #fdba74 0%, #fda4af 50%, #fff7ed 100%)" },
  { key: "ocean", label: "Ocean", dark: false, background: "linear-gradient(160deg, #7dd3fc 0%, #f0f9ff 50%, #60a5fa 100%)" },
  { key: "forest", label: "Forest", dark: false, background: "linear-gradient(160deg, #6ee7b7 0%, #f0fdf4 50%, #5eead4 100%)" },
  { key: "lilac", label: "Lilac", dark: false, background: "linear-gradient(160deg, #c4b5fd 0%, #faf5ff 50%, #f0abfc 100%)" },
  { key: "indigo", label: "Indigo", dark: true, background: "linear-gradient(160deg, #4f46e5 0%, #7c3aed 100%)" },
  { key: "citrus", label: "Citrus", dark: true, background: "linear-gradient(160deg, #f97316 0%, #ec4899 100%)" },
  { key: "deep", label: "Deep sea", dark: true, background: "linear-gradient(160deg, #06b6d4 0%, #1e3a8a 100%)" },
  { key: "dark", label: "Midnight", dark: true, background: "linear-gradient(160deg, #1e293b 0%, #0f172a 100%)" },
];

const CITRUS = THEMES.find((t) => t.key === "citrus")!;

/** An unknown or missing key is drawn as Citrus. */
export function themeOf(key: string | null | undefined): BioTheme {
  return THEMES.find((t) => t.key === key) ?? CITRUS;
}

/** Links the page shows: only those with a title. */
export function shownLinks(links: BioLink[]): BioLink[] {
  return links.filter((l) => l.title.trim() !== "");
}

/** The link's host; "https://" is put in front of a URL without a scheme. */
export function hostOf(url: string): string {
  const u = url.trim();
  if (!u) return "";
  try {
    const parsed = new URL(/^[a-z][a-z0-9+.-]*:/i.test(u) ? u : `https://${u}`);
    return parsed.protocol === "http:" || parsed.protocol === "https:" ? parsed.hostname : "";
  } catch {
    return "";
  }
}

const bare = (host: string) => host.replace(/^www\./i, "");

/** Where the site icon is looked for, in order. */
export function iconCandidates(url: string): string[] {
  const host = hostOf(url);
  if (!host) return [];
  const b = encodeURIComponent(bare(host));
  return [
    `https://${host}/apple-touch-icon.png`,
    `https://${host}/favicon-32.png`,
    `https://${host}/favicon.ico`,
    `https://www.google.com/s2/favicons?domain=${b}&sz=128`,
    `https://icons.duckduckgo.com/ip3/${b}.ico`,
  ];
}

/** What stands in when no icon loads: the host's first letter, else the title's, else "?". */
export function iconLetter(url: string, title: string): string {
  const source = bare(hostOf(url)) || title.trim();
  return source ? source[0]!.toUpperCase() : "?";
}

/** The collector request of a view or a click of the public page. */
export function beaconUrl(
  origin: string,
  q: { k: string; p: string; r: string; s: "linkinbio" | "linkinbio-click"; t: number },
): string {
  const e = encodeURIComponent;
  return `${origin}/api/px.gif?k=${e(q.k)}&p=${e(q.p)}&r=${e(q.r)}&s=${e(q.s)}&t=${e(String(q.t))}`;
}

/** The path a click reports: "/bio/{slug} → {label}", the label being the title, else the URL, else "link", at most 80 characters. */
export function clickPath(slug: string, link: BioLink): string {
  const label = (link.title.trim() || link.url.trim() || "link").slice(0, 80);
  return `/bio/${slug} → ${label}`;
}
