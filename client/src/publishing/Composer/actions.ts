// Edits of the composer state that carry rules of their own (which tab follows a removed
// network, where typed text and media go in each caption mode). Each returns the changed
// fields only.
import {
  MAX_IMAGES,
  effectiveMedia,
  hasOwnCaption,
  parseHashtags,
  type ComposerState,
  type MediaSet,
} from "./model";

/** Adds or removes a network; the last selected one cannot be removed. */
export function toggleNetwork(s: ComposerState, network: string): Partial<ComposerState> {
  if (!s.networks.includes(network)) {
    const networks = [...s.networks, network];
    return { networks, active: s.networks.length === 0 ? network : s.active };
  }
  if (s.networks.length === 1) return {};
  const networks = s.networks.filter((n) => n !== network);
  const out: Partial<ComposerState> = { networks };
  if (s.active === network) out.active = networks[0];
  if (s.tab === network) out.tab = "all";
  return out;
}

/** Switches a network off (or back on) for one brand in the routing table. */
export function toggleSkipped(s: ComposerState, brandId: number, network: string): Partial<ComposerState> {
  const off = s.skipped[brandId] ?? [];
  const next = off.includes(network) ? off.filter((n) => n !== network) : [...off, network];
  return { skipped: { ...s.skipped, [brandId]: next } };
}

/** Text typed in the caption box: the shared caption under "All", the network's own otherwise. */
export function typeCaption(s: ComposerState, text: string): Partial<ComposerState> {
  if (s.tab === "all") return { caption: text };
  return { captions: { ...s.captions, [s.tab]: text } };
}

export function resetToShared(s: ComposerState, network: string): Partial<ComposerState> {
  if (!hasOwnCaption(s, network)) return {};
  const captions = { ...s.captions };
  delete captions[network];
  return { captions };
}

export function typeNetworkHashtags(s: ComposerState, network: string, text: string): Partial<ComposerState> {
  return { netHashtags: { ...s.netHashtags, [network]: parseHashtags(text) } };
}

export function resetNetworkHashtags(s: ComposerState, network: string): Partial<ComposerState> {
  const netHashtags = { ...s.netHashtags };
  delete netHashtags[network];
  return { netHashtags };
}

/** The media set that media changes go to right now. */
export function mediaTarget(s: ComposerState): { network: string | null; media: MediaSet } {
  if (s.mode === "tailored" && s.tab !== "all") return { network: s.tab, media: effectiveMedia(s, s.tab) };
  return { network: null, media: s.media };
}

/** Stores a changed media set where media changes go (a network's own set starts as a copy). */
export function changeMedia(s: ComposerState, change: (m: MediaSet) => MediaSet): Partial<ComposerState> {
  const { network, media } = mediaTarget(s);
  const next = change({ ...media, images: [...media.images] });
  if (network === null) return { media: next };
  return { netMedia: { ...s.netMedia, [network]: next } };
}

const VIDEO = /\.(mp4|mov|m4v|webm)(\?|#|$)/i;

export function looksLikeVideo(address: string): boolean {
  return VIDEO.test(address);
}

export type MediaRefusal = "" | "invalid" | "full" | "mixed";

/** Why an address cannot be added to a set, or "" when it can. */
export function mediaRefusal(media: MediaSet, address: string): MediaRefusal {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return "invalid";
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") return "invalid";
  if (looksLikeVideo(address)) return media.images.length ? "mixed" : "";
  if (media.video) return "mixed";
  return media.images.length >= MAX_IMAGES ? "full" : "";
}

export function withAddress(media: MediaSet, address: string): MediaSet {
  if (looksLikeVideo(address)) return { ...media, video: address };
  return { ...media, images: [...media.images, address] };
}

export function withoutImage(media: MediaSet, index: number): MediaSet {
  return { ...media, images: media.images.filter((_, i) => i !== index) };
}

export function withoutVideo(media: MediaSet): MediaSet {
  return { ...media, video: "" };
}

// Media operations of the composer's pickers, uploads and AI tools ---------------------------

const MEDIA_VIDEO = /\.(mp4|mov|m4v|webm)(\?.*)?$/i;

/** A URL whose path ends in a video extension (a query may follow) is a video. */
export function isVideoUrl(url: string): boolean {
  return MEDIA_VIDEO.test(url);
}

/** Appends an image unless present, keeps the first ten, and drops the video. */
export function addImageUrl(media: MediaSet, url: string): MediaSet {
  const images = media.images.includes(url) ? media.images : [...media.images, url];
  return { ...media, images: images.slice(0, MAX_IMAGES), video: "" };
}

/** A video replaces every image and the alt text. */
export function addVideoUrl(_media: MediaSet, url: string): MediaSet {
  return { images: [], video: url, alt: "" };
}

export function addMediaUrl(media: MediaSet, url: string): MediaSet {
  return isVideoUrl(url) ? addVideoUrl(media, url) : addImageUrl(media, url);
}

/** Removes one image; removing the only one also clears the alt text. */
export function removeImageAt(media: MediaSet, index: number): MediaSet {
  const images = media.images.filter((_, i) => i !== index);
  return { ...media, images, alt: images.length ? media.alt : "" };
}

/** A saved set's tags after the current ones, skipping tags already there (compared without "#"). */
export function mergeTags(current: string[], set: string[]): string[] {
  const bare = (t: string) => t.replace(/^#+/, "");
  const out = [...current];
  const seen = new Set(current.map((t) => bare(t).toLowerCase()));
  for (const t of set) {
    const b = bare(t);
    if (!b || seen.has(b.toLowerCase())) continue;
    seen.add(b.toLowerCase());
    out.push(b);
  }
  return out;
}

/** The banner's text: the first non-blank line, else the whole text, else a stand-in headline. */
export function bannerText(text: string): string {
  const line = text.split("\n").find((l) => l.trim());
  return line?.trim() || text.trim() || "Your headline here";
}

export function quickImagePrompt(text: string): string {
  return (
    "Create an original, social-media-ready image that captures the mood and theme of this post. " +
    "Do NOT depict any copyrighted characters, franchises, celebrities, or brand logos — use generic, " +
    `original visuals that evoke the topic instead. The post: "${text.trim()}"`
  );
}

export function wordCount(text: string): number {
  return text.split(/\s+/).filter(Boolean).length;
}
