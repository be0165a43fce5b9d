// The network table: one place that knows how every social network is labelled, coloured
// and drawn. Every page that shows a network goes through `networkInfo` or `PlatformIcon`,
// so a network written as "google_business", "Google Business" or "GOOGLEBUSINESS" looks
// the same everywhere.
import type { ReactElement } from "react";
import { Store } from "lucide-react";

type Glyph = () => ReactElement;

// Simple monochrome glyphs drawn in currentColor on a 24×24 grid.
const G = {
  instagram: () => (
    <g fill="none" stroke="currentColor" strokeWidth="2.2">
      <rect x="3.5" y="3.5" width="17" height="17" rx="5" />
      <circle cx="12" cy="12" r="4" />
      <circle cx="17.2" cy="6.8" r="0.6" fill="currentColor" />
    </g>
  ),
  facebook: () => (
    <path
      fill="currentColor"
      d="M13.4 21v-7.6h2.6l.4-3h-3V8.5c0-.9.3-1.5 1.5-1.5h1.6V4.3c-.3 0-1.2-.1-2.3-.1-2.3 0-3.9 1.4-3.9 4v2.2H7.7v3h2.6V21h3.1z"
    />
  ),
  x: () => <path fill="currentColor" d="M4 3.5h4.6l4 5.5 4.7-5.5h2.2l-5.9 6.9 6.9 10.1h-4.6l-4.3-6.1-5.3 6.1H4.1l6.5-7.5L4 3.5z" />,
  linkedin: () => (
    <g fill="currentColor">
      <rect x="4" y="9" width="3.4" height="11" rx="0.6" />
      <circle cx="5.7" cy="5.6" r="2" />
      <path d="M10 9h3.2v1.6c.6-1 1.8-1.9 3.6-1.9 3 0 3.7 2 3.7 4.6V20h-3.4v-6c0-1.3-.3-2.4-1.6-2.4-1.4 0-2.1 1-2.1 2.5V20H10V9z" />
    </g>
  ),
  tiktok: () => (
    <path
      fill="currentColor"
      d="M14.5 3h3c.2 1.9 1.5 3.3 3.5 3.5v3c-1.3 0-2.5-.4-3.5-1v6.7a5.7 5.7 0 1 1-5.7-5.7c.3 0 .6 0 .9.1v3.1a2.7 2.7 0 1 0 1.8 2.5V3z"
    />
  ),
  youtube: () => (
    <g>
      <rect x="2" y="5.5" width="20" height="13" rx="4" fill="currentColor" />
      <path d="M10 9v6l5.2-3L10 9z" fill="var(--ztv-glyph-cut, #fff)" />
    </g>
  ),
  pinterest: () => (
    <path
      fill="currentColor"
      d="M12.3 2.5a9.5 9.5 0 0 0-3.5 18.4c0-.8 0-1.8.2-2.6l1.3-5.4s-.3-.7-.3-1.6c0-1.5.9-2.6 2-2.6.9 0 1.4.7 1.4 1.6 0 1-.6 2.4-.9 3.7-.3 1.1.6 2 1.7 2 2 0 3.4-2.6 3.4-5.7 0-2.4-1.6-4.1-4.5-4.1-3.3 0-5.3 2.4-5.3 5.2 0 1 .3 1.6.7 2.1.2.2.2.3.2.6l-.2.8c-.1.3-.3.4-.5.3-1.4-.6-2.1-2.2-2.1-4 0-3 2.5-6.5 7.4-6.5 4 0 6.6 2.9 6.6 6 0 4.1-2.3 7.2-5.7 7.2-1.1 0-2.2-.6-2.6-1.3l-.7 2.8c-.3 1-.8 2-1.2 2.7A9.5 9.5 0 1 0 12.3 2.5z"
    />
  ),
  threads: () => (
    <path
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
      d="M17.5 8.2C16.6 5.4 14.6 4 12 4 7.8 4 5.5 7.2 5.5 12s2.3 8 6.5 8c3 0 5.6-1.7 5.6-4.6 0-2.3-1.9-3.6-4.8-3.6-2.4 0-3.8 1-3.8 2.5 0 1.4 1.2 2.2 2.7 2.2 2.6 0 3.6-2 3.6-5.2"
    />
  ),
  bluesky: () => (
    <path
      fill="currentColor"
      d="M12 11.2c-1-2-3.8-5.6-6.4-7.4C3.1 2 2.2 2.4 2.2 4.5c0 .6.3 4.4.5 5.1.7 2.4 3.2 3 5.4 2.6-3.9.7-4.9 2.9-2.8 5.1 4 4.2 5.8-1 6.2-2.4l.5-1.2.5 1.2c.4 1.4 2.2 6.6 6.2 2.4 2.1-2.2 1.1-4.4-2.8-5.1 2.2.4 4.7-.2 5.4-2.6.2-.7.5-4.5.5-5.1 0-2.1-.9-2.5-3.4-.7-2.6 1.8-5.4 5.4-6.4 7.4z"
    />
  ),
  mastodon: () => (
    <path
      fill="currentColor"
      d="M20.6 8.3c0-4-2.6-5.1-2.6-5.1C16.7 2.6 14.5 2.3 12.2 2.3h-.1c-2.3 0-4.5.3-5.8.9 0 0-2.6 1.1-2.6 5.1 0 .9 0 2 .1 3.2.1 3.9.7 7.8 4.4 8.8 1.7.4 3.1.5 4.3.5 2.1-.1 3.3-.8 3.3-.8l-.1-1.6s-1.5.5-3.2.4c-1.7 0-3.4-.2-3.7-2.2v-.6s1.6.4 3.7.5c1.3.1 2.5-.1 3.7-.2 2.4-.3 4.4-1.7 4.7-3 .4-2.1.4-5 .4-5zm-3.2 5.3h-2V8.7c0-1-.4-1.6-1.3-1.6-1 0-1.5.6-1.5 1.9v2.7h-2V9c0-1.3-.5-1.9-1.5-1.9-.9 0-1.3.5-1.3 1.6v4.9h-2v-5c0-1 .3-1.9.8-2.5.6-.6 1.3-.9 2.2-.9 1 0 1.8.4 2.3 1.2l.5.8.5-.8c.5-.8 1.3-1.2 2.3-1.2.9 0 1.6.3 2.2.9.5.6.8 1.5.8 2.5v5z"
    />
  ),
  nostr: () => <path fill="currentColor" d="M13.5 2 5 13.5h6L9.8 22 19 10h-6.2L13.5 2z" />,
  discord: () => (
    <path
      fill="currentColor"
      d="M19.3 5.3A16.4 16.4 0 0 0 15.2 4l-.5 1a15 15 0 0 0-5.4 0l-.5-1c-1.4.2-2.8.7-4.1 1.3C2.1 9.2 1.4 13 1.7 16.7a16.5 16.5 0 0 0 5 2.5l1.1-1.7c-.6-.2-1.2-.5-1.7-.9l.4-.3a11.8 11.8 0 0 0 11 0l.4.3c-.5.4-1.1.7-1.7.9l1.1 1.7a16.4 16.4 0 0 0 5-2.5c.4-4.3-.7-8-3-11.4zM8.7 14.5c-1 0-1.8-.9-1.8-2s.8-2 1.8-2 1.8.9 1.8 2-.8 2-1.8 2zm6.6 0c-1 0-1.8-.9-1.8-2s.8-2 1.8-2 1.8.9 1.8 2-.8 2-1.8 2z"
    />
  ),
  devto: () => (
    <g>
      <rect x="2" y="5" width="20" height="14" rx="2.5" fill="currentColor" />
      <text
        x="12"
        y="15.2"
        textAnchor="middle"
        fontSize="7.5"
        fontWeight="800"
        fontFamily="ui-sans-serif, system-ui, sans-serif"
        fill="var(--ztv-glyph-cut, #fff)"
      >
        DEV
      </text>
    </g>
  ),
  reddit: () => (
    <g fill="currentColor">
      <circle cx="18.5" cy="4.5" r="1.6" />
      <path d="M12.6 3.2l4.2 1-.3 1.2-3.2-.8-1 4.4h-1.2l1.5-5.8z" />
      <ellipse cx="12" cy="14.5" rx="8.5" ry="6" />
      <circle cx="4.5" cy="10.5" r="2" />
      <circle cx="19.5" cy="10.5" r="2" />
      <circle cx="9" cy="13.5" r="1.3" fill="var(--ztv-glyph-cut, #fff)" />
      <circle cx="15" cy="13.5" r="1.3" fill="var(--ztv-glyph-cut, #fff)" />
      <path d="M8.8 16.8c1.8 1.3 4.6 1.3 6.4 0" stroke="var(--ztv-glyph-cut, #fff)" strokeWidth="1.1" fill="none" strokeLinecap="round" />
    </g>
  ),
  googlebusiness: () => (
    <g fill="currentColor">
      <path d="M3 4h18l1 5.2c0 1.5-1.2 2.6-2.7 2.6-1.4 0-2.6-1.1-2.6-2.6 0 1.5-1.2 2.6-2.6 2.6S11.4 10.7 11.4 9.2c0 1.5-1.2 2.6-2.6 2.6-1.5 0-2.6-1.1-2.6-2.6 0 1.5-1.2 2.6-2.6 2.6C2.2 11.8 1 10.7 1 9.2L3 4z" />
      <path d="M4 13.2V20h16v-6.8a4.4 4.4 0 0 1-2.7-.5v5.6H6.7v-5.6c-.8.4-1.8.6-2.7.5z" />
    </g>
  ),
  googledrive: () => <path fill="currentColor" d="M8.2 3h7.6l7 12-3.8 6.5H4.9L1.2 15 8.2 3zm1.1 2-5.6 10 2.4 4.2 5.6-10L9.3 5zm5 0h-3l6 10.4h5.3L14.3 5zm-4.3 12-2.3 4h10.9l2.3-4H10z" />,
} satisfies Record<string, Glyph>;

export interface NetworkRow {
  label: string;
  color: string;
  /** Badge background when a plain colour does not do the network justice. */
  gradient?: string;
  glyph: Glyph | null;
}

const INSTAGRAM_GRADIENT = "linear-gradient(45deg, #feda75, #fa7e1e, #d62976, #962fbf, #4f5bd5)";

/** Display data by normalised key (lower case, no blanks or underscores). */
export const NETWORK_TABLE: Record<string, NetworkRow> = {
  instagram: { label: "Instagram", color: "#E4405F", gradient: INSTAGRAM_GRADIENT, glyph: G.instagram },
  facebook: { label: "Facebook", color: "#1877F2", glyph: G.facebook },
  x: { label: "X", color: "#000000", glyph: G.x },
  twitter: { label: "X", color: "#000000", glyph: G.x },
  linkedin: { label: "LinkedIn", color: "#0A66C2", glyph: G.linkedin },
  tiktok: { label: "TikTok", color: "#000000", glyph: G.tiktok },
  youtube: { label: "YouTube", color: "#FF0000", glyph: G.youtube },
  pinterest: { label: "Pinterest", color: "#E60023", glyph: G.pinterest },
  threads: { label: "Threads", color: "#000000", glyph: G.threads },
  bluesky: { label: "Bluesky", color: "#1185FE", glyph: G.bluesky },
  mastodon: { label: "Mastodon", color: "#6364FF", glyph: G.mastodon },
  nostr: { label: "Nostr", color: "#8E30EB", glyph: G.nostr },
  discord: { label: "Discord", color: "#5865F2", glyph: G.discord },
  devto: { label: "Dev.to", color: "#0A0A0A", glyph: G.devto },
  reddit: { label: "Reddit", color: "#FF4500", glyph: G.reddit },
  google: { label: "Google Business", color: "#4285F4", glyph: G.googlebusiness },
  googlebusiness: { label: "Google Business", color: "#4285F4", glyph: G.googlebusiness },
  googledrive: { label: "Google Drive", color: "#1FA463", glyph: G.googledrive },
};

export const UNKNOWN_COLOR = "#6b7280";

/** The table's lookup key for any way a network may be written. */
export function networkKey(text: string | null | undefined): string {
  return (text ?? "").toLowerCase().replace(/[\s_]+/g, "");
}

export interface NetworkInfo extends NetworkRow {
  key: string;
  known: boolean;
}

/** Label, colour and glyph of a network; an unlisted one keeps its own text, in grey. */
export function networkInfo(text: string | null | undefined): NetworkInfo {
  const key = networkKey(text);
  const row = NETWORK_TABLE[key];
  if (row) return { ...row, key, known: true };
  return { key, known: false, label: text ?? "", color: UNKNOWN_COLOR, glyph: null };
}

export function networkLabel(text: string | null | undefined): string {
  return networkInfo(text).label;
}

export interface PlatformIconProps {
  platform: string | null | undefined;
  size?: number;
  /** "badge": the logo in white on a circle of the network's colour. */
  variant?: "plain" | "badge";
  /** Overrides the network colour of the plain form. */
  color?: string;
  /** Tooltip; also makes the icon announce itself. Without it the icon is decorative. */
  title?: string;
  className?: string;
}

function Glyph({ info, size, color }: { info: NetworkInfo; size: number; color: string }) {
  if (!info.glyph) return <Store size={size} color={color} aria-hidden strokeWidth={2} />;
  const Draw = info.glyph;
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden style={{ color }} className="shrink-0">
      <Draw />
    </svg>
  );
}

/** A network's logo, plain or as a round badge. */
export function PlatformIcon({ platform, size = 16, variant = "plain", color, title, className }: PlatformIconProps) {
  const info = networkInfo(platform);
  const a11y = title ? { role: "img" as const, "aria-label": title, title } : { "aria-hidden": true as const };
  if (variant === "badge") {
    const d = size + 16;
    return (
      <span
        {...a11y}
        data-network={info.key}
        className={`inline-flex shrink-0 items-center justify-center rounded-full ${className ?? ""}`}
        style={{
          width: d,
          height: d,
          background: info.gradient ?? info.color,
          // Cut-outs inside a glyph (YouTube's play mark, Dev.to's letters) take the badge colour.
          ["--ztv-glyph-cut" as string]: info.color,
        }}
      >
        <Glyph info={info} size={size} color="#ffffff" />
      </span>
    );
  }
  return (
    <span {...a11y} data-network={info.key} className={`inline-flex shrink-0 ${className ?? ""}`}>
      <Glyph info={info} size={size} color={color ?? info.color} />
    </span>
  );
}

export default PlatformIcon;
