// The composer's records and the pure rules over its state: which networks can be chosen,
// what each network will actually carry, and the payloads built from it. Everything here is
// a plain function of the state so the screens and the send pipeline agree on one answer.
import { networkLabel } from "../../engagement/PlatformIcon";
import { utcToWallClock } from "../../foundation/time";

export type PostStatus = "draft" | "scheduled" | "pending_approval" | "approved" | "rejected" | "published" | "failed";
export type PostType = "feed" | "story" | "reel";

export interface PostVariant {
  id?: number;
  platform: string;
  post_type: PostType | string;
  caption: string;
  hashtags: string[];
  first_comment: string;
  location: string;
  images: string[];
  image_url: string;
  video_url: string;
  alt_text: string;
  options: Record<string, string>;
  external_url?: string;
  publish_error?: string;
  /** When the copy was taken down from its network (the address stays as the record of where it was). */
  removed_at?: string | null;
}

export interface Post {
  id?: number;
  status?: PostStatus | string;
  concept: string;
  source: string;
  brand_id: number | null;
  pillar_id?: number | null;
  campaign_id?: number | null;
  evergreen?: boolean;
  expire_at?: string;
  scheduled_at?: string | null;
  variants: PostVariant[];
  brand_name?: string;
  brand_color?: string;
  created_at?: string;
  updated_at?: string;
}

export interface ComposerBrand {
  id: number;
  name: string;
  logo_url?: string;
  favicon_url?: string;
  accent_color?: string;
  utm?: { source?: string; medium?: string; campaign?: string; on?: boolean } | null;
}

export interface ComposerAccount {
  platform: string;
  brand_id?: number | null;
  status?: string;
  publishable?: boolean;
}

export interface Named {
  id: number;
  name: string;
}

/** The networks the composer offers, in the order it shows them. */
export const COMPOSER_NETWORKS = [
  "bluesky",
  "mastodon",
  "nostr",
  "instagram",
  "facebook",
  "threads",
  "x",
  "linkedin",
  "discord",
  "devto",
  "reddit",
  "youtube",
  "pinterest",
  "google_business",
] as const;

const LIMITS: Record<string, number> = {
  bluesky: 300,
  mastodon: 500,
  nostr: 100000,
  instagram: 2200,
  facebook: 63206,
  x: 280,
  linkedin: 3000,
  discord: 2000,
  devto: 100000,
  reddit: 40000,
  youtube: 5000,
  pinterest: 500,
  threads: 500,
};

export function charLimit(network: string): number {
  return LIMITS[network] ?? 2200;
}

/** Networks that refuse a post without media, with the words the warning uses. */
export const MEDIA_REQUIRED: Record<string, { name: string; needs: string }> = {
  instagram: { name: "Instagram", needs: "an image or video" },
  youtube: { name: "YouTube", needs: "a video" },
  pinterest: { name: "Pinterest", needs: "an image" },
};

export interface OptionField {
  key: string;
  label: string;
  kind: "select" | "url";
  choices?: Array<{ value: string; label: string }>;
  placeholder?: string;
  fallback: string;
  hint: string;
  /** Hidden while this returns false for the network's current options. */
  shown?: (opts: Record<string, string>) => boolean;
}

export const NETWORK_OPTIONS: Record<string, OptionField[]> = {
  youtube: [
    {
      key: "privacy",
      label: "Privacy",
      kind: "select",
      choices: [
        { value: "public", label: "Public" },
        { value: "unlisted", label: "Unlisted" },
        { value: "private", label: "Private" },
      ],
      fallback: "public",
      hint: "Who can see the video once it's uploaded.",
    },
  ],
  pinterest: [
    {
      key: "link",
      label: "Destination link",
      kind: "url",
      placeholder: "https://yoursite.com/product",
      fallback: "",
      hint: "Where the Pin sends people when clicked.",
    },
  ],
  google_business: [
    {
      key: "cta_type",
      label: "Button",
      kind: "select",
      choices: [
        { value: "", label: "No button" },
        { value: "LEARN_MORE", label: "Learn more" },
        { value: "BOOK", label: "Book" },
        { value: "ORDER", label: "Order online" },
        { value: "SHOP", label: "Shop" },
        { value: "SIGN_UP", label: "Sign up" },
        { value: "CALL", label: "Call now" },
      ],
      fallback: "",
      hint: "The action button under your post.",
    },
    {
      key: "cta_url",
      label: "Button link",
      kind: "url",
      placeholder: "https://yoursite.com/book",
      fallback: "",
      hint: "Required for every button except “Call now”.",
      shown: (o) => !!o.cta_type && o.cta_type !== "CALL",
    },
  ],
};

/** Display name of a network from the shared network table. */
export function netName(network: string): string {
  return networkLabel(network) || network;
}

export interface MediaSet {
  images: string[];
  video: string;
  alt: string;
}

export const EMPTY_MEDIA: MediaSet = { images: [], video: "", alt: "" };
export const MAX_IMAGES = 10;

export type Timing = "now" | "time" | "queue";
export type CaptionMode = "same" | "tailored";

export interface Slot {
  label: string;
  utc_iso: string;
}

export interface SlotAnswer {
  configured: boolean;
  slots: Slot[];
}

export interface UtmValues {
  source: string;
  medium: string;
  campaign: string;
}

/** One open composer. Wall-clock values are "YYYY-MM-DDTHH:MM" in the workspace zone. */
export interface ComposerState {
  step: 1 | 2 | 3;
  brands: number[];
  networks: string[];
  /** Networks switched off per brand in the routing table. */
  skipped: Record<number, string[]>;
  mode: CaptionMode;
  caption: string;
  captions: Record<string, string>;
  hashtags: string[];
  netHashtags: Record<string, string[]>;
  media: MediaSet;
  netMedia: Record<string, MediaSet>;
  options: Record<string, Record<string, string>>;
  postType: PostType;
  postTypeManual: boolean;
  firstComment: string;
  location: string;
  pillarId: number | null;
  campaignId: number | null;
  evergreen: boolean;
  expireOn: boolean;
  expireAt: string;
  utmOn: boolean;
  utm: UtmValues;
  timing: Timing;
  scheduleAt: string;
  bestTime: { label: string; source: string } | null;
  /** Slots fetched when the Queue tile was chosen; null while asking. */
  slots: SlotAnswer | null;
  saveAsDraft: boolean;
  active: string;
  tab: string;
  reviewed: Record<string, boolean>;
  result: string;
  done: boolean;
  progress: { done: number; total: number } | null;
  busy: "" | "main" | "approval";
  /** The post being edited, or null for a new post. */
  editingId: number | null;
  /** Captions offered by the AI's Variations and Ideas, to pick one from. */
  picks: string[];
}

export function initialState(): ComposerState {
  return {
    step: 1,
    brands: [],
    networks: [],
    skipped: {},
    mode: "same",
    caption: "",
    captions: {},
    hashtags: [],
    netHashtags: {},
    media: EMPTY_MEDIA,
    netMedia: {},
    options: {},
    postType: "feed",
    postTypeManual: false,
    firstComment: "",
    location: "",
    pillarId: null,
    campaignId: null,
    evergreen: false,
    expireOn: false,
    expireAt: "",
    utmOn: false,
    utm: { source: "zentrova", medium: "social", campaign: "" },
    timing: "now",
    scheduleAt: "",
    bestTime: null,
    slots: null,
    saveAsDraft: false,
    active: "instagram",
    tab: "all",
    reviewed: {},
    result: "",
    done: false,
    progress: null,
    busy: "",
    editingId: null,
    picks: [],
  };
}

/** Accounts that count: connected ones. */
export function connectedAccounts(accounts: ComposerAccount[]): ComposerAccount[] {
  return accounts.filter((a) => a.status === "connected");
}

/**
 * Networks the post can go to: distinct platforms, in account order, of connected and
 * publishable accounts of the selected brands (or of accounts without a brand when none is).
 */
export function availableNetworks(accounts: ComposerAccount[], brands: number[]): string[] {
  const out: string[] = [];
  for (const a of connectedAccounts(accounts)) {
    if (a.publishable === false) continue;
    const owner = a.brand_id ?? null;
    const matches = brands.length === 0 ? owner === null : owner !== null && brands.includes(owner);
    if (matches && !out.includes(a.platform)) out.push(a.platform);
  }
  return out;
}

/** Distinct networks among a brand's connected, publishable accounts. */
export function brandConnectedCount(accounts: ComposerAccount[], brandId: number): number {
  const set = new Set<string>();
  for (const a of connectedAccounts(accounts)) if (a.publishable !== false && a.brand_id === brandId) set.add(a.platform);
  return set.size;
}

/** Networks a brand has any connected account on (publishable or not): the routing badges. */
export function brandNetworks(accounts: ComposerAccount[], brandId: number | null): Set<string> {
  const set = new Set<string>();
  for (const a of connectedAccounts(accounts)) if ((a.brand_id ?? null) === brandId) set.add(a.platform);
  return set;
}

/** The network grid: available networks first, then the rest of the fixed list. */
export function gridNetworks(available: string[]): string[] {
  return [...available, ...COMPOSER_NETWORKS.filter((n) => !available.includes(n))];
}

export function hasOwnCaption(s: ComposerState, network: string): boolean {
  return Object.prototype.hasOwnProperty.call(s.captions, network);
}

export function effectiveCaption(s: ComposerState, network: string): string {
  return hasOwnCaption(s, network) ? s.captions[network] : s.caption;
}

export function effectiveHashtags(s: ComposerState, network: string): string[] {
  return s.mode === "tailored" && s.netHashtags[network] ? s.netHashtags[network] : s.hashtags;
}

export function effectiveMedia(s: ComposerState, network: string): MediaSet {
  return s.mode === "tailored" && s.netMedia[network] ? s.netMedia[network] : s.media;
}

/** The media the preview shows for the active caption tab. */
export function tabMedia(s: ComposerState): MediaSet {
  return s.tab === "all" ? s.media : effectiveMedia(s, s.tab);
}

export function hasContent(s: ComposerState): boolean {
  if (s.caption.trim()) return true;
  return s.networks.some((n) => hasOwnCaption(s, n) && s.captions[n].trim() !== "");
}

export function blankNetworks(s: ComposerState): string[] {
  return s.networks.filter((n) => !effectiveCaption(s, n).trim());
}

export function tooLongNetworks(s: ComposerState): string[] {
  return s.networks.filter((n) => effectiveCaption(s, n).length > charLimit(n));
}

/** What the caption counter measures against: the tab's network, or the tightest selected one. */
export function counterTarget(s: ComposerState): { network: string | null; limit: number } {
  if (s.tab !== "all") return { network: s.tab, limit: charLimit(s.tab) };
  let best: string | null = null;
  for (const n of s.networks) if (best === null || charLimit(n) < charLimit(best)) best = n;
  return { network: best, limit: best ? charLimit(best) : charLimit(s.active) };
}

/** The text the caption box shows for the active tab. */
export function boxText(s: ComposerState): string {
  return s.tab === "all" ? s.caption : effectiveCaption(s, s.tab);
}

export function autoPostType(s: ComposerState): PostType {
  return s.media.video ? "reel" : "feed";
}

export function postType(s: ComposerState): PostType {
  return s.postTypeManual ? s.postType : autoPostType(s);
}

/** Tags typed as free text: split at blanks and commas, leading "#" dropped, empties removed. */
export function parseHashtags(text: string): string[] {
  return text
    .split(/[\s,]+/)
    .map((t) => t.replace(/^#/, ""))
    .filter(Boolean);
}

/** Selected media-required networks whose media set holds neither an image nor a video. */
export function missingMedia(s: ComposerState): string[] {
  return s.networks.filter((n) => {
    if (!MEDIA_REQUIRED[n]) return false;
    const m = effectiveMedia(s, n);
    return m.images.length === 0 && !m.video;
  });
}

export function mediaWarning(s: ComposerState): string {
  const names = missingMedia(s).map((n) => MEDIA_REQUIRED[n].name);
  if (names.length === 0) return "";
  const list = names.join(", ");
  return names.length === 1
    ? `${list} needs media — this will fail without it.`
    : `${list} need media — these will fail without it.`;
}

export interface VariantOptions {
  /** Rewrites a caption before it is sent (links with UTM values); absent for the draft rescue. */
  rewrite?: (caption: string) => string;
}

/** One variant per network, in the order given. */
export function buildVariants(s: ComposerState, networks: string[], opts: VariantOptions = {}): PostVariant[] {
  const type = postType(s);
  return networks.map((n) => {
    const tailored = s.mode === "tailored";
    const caption = tailored ? effectiveCaption(s, n) : s.caption;
    const media = tailored ? effectiveMedia(s, n) : s.media;
    return {
      platform: n,
      post_type: type,
      caption: opts.rewrite ? opts.rewrite(caption) : caption,
      hashtags: [...(tailored ? effectiveHashtags(s, n) : s.hashtags)],
      first_comment: s.firstComment,
      location: s.location,
      images: [...media.images],
      image_url: media.images[0] ?? "",
      video_url: media.video || "",
      alt_text: media.alt || "",
      options: { ...(s.options[n] ?? {}) },
    };
  });
}

/** Dirty: a new post with something written that has not gone anywhere yet. */
export function isDirty(s: ComposerState): boolean {
  return s.editingId === null && !s.done && hasContent(s);
}

/** The draft that rescues unfinished writing (leave guard and page hide). */
export function rescuePayload(s: ComposerState): Post {
  const networks = s.networks.length ? s.networks : ["instagram"];
  return {
    concept: (s.caption.trim() || "Untitled draft").slice(0, 60),
    source: "manual",
    status: "draft",
    brand_id: s.brands[0] ?? null,
    variants: buildVariants(s, networks),
  };
}

function sameList(a: readonly string[] | undefined, b: readonly string[] | undefined): boolean {
  const x = a ?? [];
  const y = b ?? [];
  return x.length === y.length && x.every((v, i) => v === y[i]);
}

function imagesOf(v: PostVariant): string[] {
  if (Array.isArray(v.images) && v.images.length) return [...v.images];
  return v.image_url ? [v.image_url] : [];
}

function mediaOf(v: PostVariant): MediaSet {
  return { images: imagesOf(v), video: v.video_url || "", alt: v.alt_text || "" };
}

function cleanTags(tags: unknown): string[] {
  return Array.isArray(tags) ? tags.map((t) => String(t).replace(/^#/, "")).filter(Boolean) : [];
}

/**
 * The composer state for editing `post`. The first variant is the base; other variants keep
 * their own caption, tags and media only where they differ from it. Times are read in `zone`.
 */
export function stateFromPost(post: Post, zone: string): ComposerState {
  const s = initialState();
  const variants = Array.isArray(post.variants) ? post.variants : [];
  const base = variants[0];
  s.editingId = post.id ?? null;
  if (base) {
    s.caption = base.caption ?? "";
    s.hashtags = cleanTags(base.hashtags);
    s.media = mediaOf(base);
    s.firstComment = base.first_comment ?? "";
    s.location = base.location ?? "";
    const type = base.post_type;
    if (type === "feed" || type === "story" || type === "reel") {
      s.postType = type;
      s.postTypeManual = true;
    }
  }
  const baseMedia = s.media;
  for (const v of variants) {
    const n = v.platform;
    if (v.options && Object.keys(v.options).length) s.options[n] = { ...v.options };
    const tags = cleanTags(v.hashtags);
    if (!sameList(tags, s.hashtags)) s.netHashtags[n] = tags;
    if ((v.caption ?? "") !== s.caption) s.captions[n] = v.caption ?? "";
    const m = mediaOf(v);
    if (!sameList(m.images, baseMedia.images) || m.video !== baseMedia.video || m.alt !== baseMedia.alt) s.netMedia[n] = m;
  }
  const networks: string[] = [];
  for (const v of variants) if (v.platform && !networks.includes(v.platform)) networks.push(v.platform);
  s.networks = networks;
  s.active = networks[0] ?? "instagram";
  const tailored =
    Object.keys(s.netHashtags).length > 0 || Object.keys(s.netMedia).length > 0 || Object.keys(s.captions).length > 0;
  s.mode = tailored ? "tailored" : "same";
  if (tailored) for (const n of networks) s.reviewed[n] = true;
  s.brands = post.brand_id != null ? [post.brand_id] : [];
  s.pillarId = post.pillar_id ?? null;
  s.campaignId = post.campaign_id ?? null;
  s.evergreen = !!post.evergreen;
  if (post.expire_at) {
    s.expireOn = true;
    s.expireAt = utcToWallClock(post.expire_at, zone);
  }
  if (post.scheduled_at) {
    s.timing = "time";
    s.scheduleAt = utcToWallClock(post.scheduled_at, zone);
  }
  return s;
}

/** The reset of "Start fresh": writing goes, routing, tags per network, options and timing stay. */
export function freshState(s: ComposerState): ComposerState {
  return {
    ...s,
    caption: "",
    hashtags: [],
    media: EMPTY_MEDIA,
    netMedia: {},
    captions: {},
    firstComment: "",
    location: "",
    saveAsDraft: false,
    result: "",
    done: false,
    progress: null,
    tab: "all",
    step: 1,
    picks: [],
  };
}

/** "{n} thing" / "{n} things". */
export function plural(n: number, one: string, many: string = `${one}s`): string {
  return `${n} ${n === 1 ? one : many}`;
}
