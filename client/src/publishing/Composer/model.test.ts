import { toggleNetwork, changeMedia, mediaRefusal } from "./actions";
import { variant } from "./fixtures";
import {
  availableNetworks,
  buildVariants,
  counterTarget,
  initialState,
  isDirty,
  mediaWarning,
  parseHashtags,
  rescuePayload,
  stateFromPost,
  type ComposerAccount,
  type ComposerState,
  type Post,
} from "./model";

const state = (over: Partial<ComposerState>): ComposerState => ({ ...initialState(), ...over });


describe("available networks", () => {
  const accounts: ComposerAccount[] = [
    { platform: "mastodon", brand_id: 1, status: "connected" },
    { platform: "x", brand_id: 2, status: "connected" },
    { platform: "bluesky", brand_id: 1, status: "expired" },
    { platform: "linkedin", brand_id: 1, status: "connected", publishable: false },
    { platform: "mastodon", brand_id: 2, status: "connected" },
    { platform: "discord", brand_id: null, status: "connected" },
    { platform: "threads", status: "connected" },
  ];
  it.each([
    { brands: [1], want: ["mastodon"] },
    { brands: [2, 1], want: ["mastodon", "x"] },
    { brands: [], want: ["discord", "threads"] },
    { brands: [9], want: [] },
  ])("brands $brands give $want (connected, publishable, distinct, in account order)", ({ brands, want }) => {
    expect(availableNetworks(accounts, brands)).toEqual(want);
  });
});

describe("caption counter", () => {
  it("measures All against the tightest selected network and a tab against its own", () => {
    const s = state({ networks: ["linkedin", "x"], caption: "abc" });
    expect(counterTarget(s)).toEqual({ network: "x", limit: 280 });
    expect(counterTarget({ ...s, tab: "linkedin" })).toEqual({ network: "linkedin", limit: 3000 });
    // On a tie the earlier network is named.
    expect(counterTarget(state({ networks: ["threads", "mastodon"] })).network).toBe("threads");
  });
});

describe("network selection", () => {
  it("never removes the last network, and moves the active network and tab off a removed one", () => {
    const one = state({ networks: ["x"], active: "x" });
    expect(toggleNetwork(one, "x")).toEqual({});
    const two = state({ networks: ["x", "mastodon"], active: "x", tab: "x" });
    expect(toggleNetwork(two, "x")).toEqual({ networks: ["mastodon"], active: "mastodon", tab: "all" });
    expect(toggleNetwork(state({ networks: [] }), "bluesky")).toEqual({ networks: ["bluesky"], active: "bluesky" });
  });
});

describe("hashtag input", () => {
  it.each([
    ["marketing smallbiz", ["marketing", "smallbiz"]],
    ["#a,#b  c,, ", ["a", "b", "c"]],
    ["", []],
  ])("%j → %j", (text, tags) => expect(parseHashtags(text)).toEqual(tags));
});

describe("variants", () => {
  const base = state({
    networks: ["x", "mastodon"],
    caption: "Shared",
    hashtags: ["shared"],
    media: { images: ["https://cdn.test/a.png", "https://cdn.test/b.png"], video: "", alt: "alt" },
    captions: { mastodon: "Own toot" },
    netHashtags: { mastodon: ["fedi"] },
    netMedia: { mastodon: { images: [], video: "https://cdn.test/v.mp4", alt: "" } },
    options: { mastodon: { k: "v" } },
    firstComment: "first",
  });

  it("tailored mode sends each network's own caption, tags and media, falling back to the shared ones", () => {
    const [x, m] = buildVariants({ ...base, mode: "tailored" }, base.networks);
    expect(x).toMatchObject({ platform: "x", caption: "Shared", hashtags: ["shared"], image_url: "https://cdn.test/a.png", options: {} });
    expect(x.images).toHaveLength(2);
    expect(m).toMatchObject({ caption: "Own toot", hashtags: ["fedi"], images: [], image_url: "", video_url: "https://cdn.test/v.mp4" });
    expect(m.options).toEqual({ k: "v" });
    expect(m.first_comment).toBe("first");
    // The post type follows the shared media (images → feed) until chosen by hand.
    expect(m.post_type).toBe("feed");
  });

  it("same mode sends the shared caption even where a network tab holds other text", () => {
    const [, m] = buildVariants(base, base.networks);
    expect(m).toMatchObject({ caption: "Shared", hashtags: ["shared"], video_url: "", image_url: "https://cdn.test/a.png" });
  });

  it("tailored media changes start the network's own set from a copy of the shared set", () => {
    const s = state({ mode: "tailored", tab: "x", networks: ["x"], media: { images: ["https://cdn.test/a.png"], video: "", alt: "" } });
    const p = changeMedia(s, (m) => ({ ...m, alt: "new" }));
    expect(p.netMedia?.x).toEqual({ images: ["https://cdn.test/a.png"], video: "", alt: "new" });
    expect(p.media).toBeUndefined();
  });

  it.each([
    [{ images: [], video: "", alt: "" }, "ftp://cdn.test/a.png", "invalid"],
    [{ images: [], video: "", alt: "" }, "not a url", "invalid"],
    [{ images: ["https://a.test/1.png"], video: "", alt: "" }, "https://a.test/v.mp4", "mixed"],
    [{ images: [], video: "https://a.test/v.mp4", alt: "" }, "https://a.test/1.png", "mixed"],
    [{ images: Array(10).fill("https://a.test/1.png"), video: "", alt: "" }, "https://a.test/2.png", "full"],
    [{ images: [], video: "", alt: "" }, "https://a.test/v.webm?x=1", ""],
  ])("media %j + %s → %j", (media, address, why) => expect(mediaRefusal(media, address)).toBe(why));
});

describe("media warning", () => {
  it("names the media-required networks without media, one or several", () => {
    const s = state({ networks: ["instagram", "x", "youtube"] });
    expect(mediaWarning(s)).toBe("Instagram, YouTube need media — these will fail without it.");
    const withVideo = state({ networks: ["instagram", "pinterest"], mode: "tailored", netMedia: { instagram: { images: [], video: "https://v.test/a.mp4", alt: "" } } });
    expect(mediaWarning(withVideo)).toBe("Pinterest needs media — this will fail without it.");
    expect(mediaWarning(state({ networks: ["x"] }))).toBe("");
  });
});

describe("draft rescue", () => {
  it("saves the trimmed caption as the title, cut to 60, without rewriting links", () => {
    const caption = `   ${"a".repeat(70)} https://shop.test/x   `;
    const s = state({ caption, networks: ["x"], brands: [4, 5], utmOn: true });
    const p = rescuePayload(s);
    expect(p).toMatchObject({ concept: "a".repeat(60), source: "manual", status: "draft", brand_id: 4 });
    expect(p.variants.map((v) => v.caption)).toEqual([caption]);
    expect(p).not.toHaveProperty("scheduled_at");
  });

  it("uses \"Untitled draft\" and Instagram alone when nothing else is known", () => {
    const s = state({ captions: { x: "only in a tab" } });
    const p = rescuePayload(s);
    expect(p.concept).toBe("Untitled draft");
    expect(p.brand_id).toBeNull();
    expect(p.variants.map((v) => v.platform)).toEqual(["instagram"]);
  });

  it("counts only a new, unsent post with writing as unfinished", () => {
    const s = state({ caption: "hi", networks: ["x"] });
    expect(isDirty(s)).toBe(true);
    expect(isDirty({ ...s, editingId: 3 })).toBe(false);
    expect(isDirty({ ...s, done: true })).toBe(false);
    expect(isDirty({ ...s, caption: "  " })).toBe(false);
  });
});

describe("editing a post", () => {
  const post: Post = {
    id: 12,
    concept: "Hello",
    source: "manual",
    brand_id: 3,
    pillar_id: 2,
    evergreen: true,
    scheduled_at: "2025-03-10T04:30:00Z",
    variants: [
      variant({ platform: "x", caption: "Hello", hashtags: ["#a", "b"], image_url: "https://cdn.test/a.png", post_type: "story" }),
      variant({ platform: "linkedin", caption: "Hello", hashtags: ["c"], image_url: "https://cdn.test/a.png" }),
    ],
  };

  it("opens variants that differ only in tags in tailored mode with every network reviewed", () => {
    const s = stateFromPost(post, "Asia/Kolkata");
    expect(s.mode).toBe("tailored");
    expect(s.hashtags).toEqual(["a", "b"]);
    expect(s.netHashtags).toEqual({ linkedin: ["c"] });
    expect(s.captions).toEqual({});
    expect(s.reviewed).toEqual({ x: true, linkedin: true });
    expect(s.media.images).toEqual(["https://cdn.test/a.png"]);
    expect(s).toMatchObject({ editingId: 12, brands: [3], networks: ["x", "linkedin"], active: "x", pillarId: 2, evergreen: true });
    expect(s).toMatchObject({ postType: "story", postTypeManual: true });
    expect(s).toMatchObject({ timing: "time", scheduleAt: "2025-03-10T10:00" });
  });

  it("opens identical variants in same mode", () => {
    const s = stateFromPost({ ...post, variants: [variant({ platform: "x", caption: "Hello" }), variant({ platform: "mastodon", caption: "Hello" })] }, "");
    expect(s.mode).toBe("same");
    expect(s.reviewed).toEqual({});
  });
});
