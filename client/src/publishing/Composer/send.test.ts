import { variant } from "./fixtures";
import { initialState, type ComposerAccount, type ComposerState, type Post } from "./model";
import {
  assignSlots,
  autofixPosts,
  buildPosts,
  commonFields,
  expiryProblem,
  failedInPublish,
  failureLine,
  summariseBatch,
  utmRewrite,
} from "./send";
import { AxiosError, AxiosHeaders } from "axios";

const state = (over: Partial<ComposerState>): ComposerState => ({ ...initialState(), ...over });

describe("UTM rewrite", () => {
  const utm = { source: "zentrova", medium: "social", campaign: "" };
  it.each([
    ["Shop https://shop.test/p?utm_source=old&x=1 now", "Shop https://shop.test/p?utm_source=zentrova&x=1&utm_medium=social now"],
    ["two http://a.test/ and https://b.test/q", "two http://a.test/?utm_source=zentrova&utm_medium=social and https://b.test/q?utm_source=zentrova&utm_medium=social"],
    ["no link here", "no link here"],
    ["broken https://[nope and more", "broken https://[nope and more"],
  ])("%s", (text, want) => expect(utmRewrite(text, utm)).toBe(want));
});

describe("common fields", () => {
  const s = state({
    caption: "x".repeat(80),
    timing: "time",
    scheduleAt: "2030-01-15T09:30",
    expireOn: true,
    expireAt: "2030-01-20T00:00",
    pillarId: 4,
    evergreen: true,
  });

  it("converts the schedule and expiry from the workspace zone to UTC", () => {
    const f = commonFields(s, "time", "Asia/Kolkata");
    expect(f).toEqual({
      concept: "x".repeat(60),
      source: "manual",
      pillar_id: 4,
      campaign_id: null,
      evergreen: true,
      expire_at: "2030-01-19T18:30:00.000Z",
      scheduled_at: "2030-01-15T04:00:00.000Z",
    });
  });

  it.each([
    ["approval", "pending_approval"],
    ["draft", "draft"],
  ] as const)("%s carries status %s and no schedule", (kind, status) => {
    const f = commonFields(s, kind, "Asia/Kolkata");
    expect(f.status).toBe(status);
    expect(f).not.toHaveProperty("scheduled_at");
  });
});

describe("expiry", () => {
  const NOW = Date.parse("2030-01-10T00:00:00Z");
  const at = (scheduleAt: string, expireAt: string) => state({ timing: "time", scheduleAt, expireOn: true, expireAt });
  it.each([
    ["after the scheduled time", at("2030-01-15T09:30", "2030-01-15T10:00"), "time", null],
    ["at the scheduled time", at("2030-01-15T09:30", "2030-01-15T09:30"), "time", "The expiry time must be after the post goes out."],
    ["before a post that goes out now", at("", "2030-01-09T10:00"), "now", "The expiry time must be after the post goes out."],
    ["on a draft, checked when it is sent", at("", "2020-01-01T00:00"), "draft", null],
    ["switched off", { ...at("2030-01-15T09:30", "2020-01-01T00:00"), expireOn: false }, "time", null],
  ] as const)("%s", (_what, s, kind, problem) => {
    expect(expiryProblem(s, kind, "UTC", NOW)).toBe(problem);
  });
});

describe("one post per brand", () => {
  const accounts: ComposerAccount[] = [
    { platform: "mastodon", brand_id: 1, status: "connected" },
    { platform: "bluesky", brand_id: 1, status: "connected", publishable: false },
    { platform: "bluesky", brand_id: 2, status: "connected" },
    { platform: "mastodon", brand_id: 3, status: "pending" },
  ];
  const s = state({ caption: "Hi https://a.test/", networks: ["mastodon", "bluesky"], utmOn: true, utm: { source: "s", medium: "", campaign: "" } });

  it("routes each brand to its connected networks, minus those switched off, and skips brands with none", () => {
    const posts = buildPosts({ ...s, brands: [1, 2, 3], skipped: { 1: ["bluesky"] } }, accounts, "now", "");
    expect(posts.map((p) => [p.brand_id, p.variants.map((v) => v.platform)])).toEqual([
      [1, ["mastodon"]],
      [2, ["bluesky"]],
    ]);
    expect(posts[0].variants[0].caption).toBe("Hi https://a.test/?utm_source=s");
  });

  it("sends one workspace-wide post to every selected network when no brand is chosen", () => {
    const posts = buildPosts({ ...s, brands: [] }, [], "draft", "");
    expect(posts).toHaveLength(1);
    expect(posts[0].brand_id).toBeNull();
    expect(posts[0].variants.map((v) => v.platform)).toEqual(["mastodon", "bluesky"]);
  });

  it("gives the last slot to every post beyond the slots returned", () => {
    const posts = [1, 2, 3].map((id) => ({ brand_id: id }) as Post);
    const slots = [
      { label: "Mon 9:00", utc_iso: "2030-01-01T09:00:00Z" },
      { label: "Mon 13:00", utc_iso: "2030-01-01T13:00:00Z" },
    ];
    expect(assignSlots(posts, slots).map((p) => p.scheduled_at)).toEqual([slots[0].utc_iso, slots[1].utc_iso, slots[1].utc_iso]);
  });
});

describe("batch report", () => {
  it.each([
    {
      name: "published everywhere but one network",
      results: [
        { post_id: 1, published: true, failed_platforms: ["x"] },
        { post_id: 2, published: true },
        { post_id: 3, published: true },
      ],
      total: 3,
      notice: "Published to 3/3 brands · failed on x",
      kind: "warn",
      result: "⚠️ Published to 3/3 brands. — but failed on x. Open Published and hit Retry.",
    },
    {
      name: "all good",
      results: [{ post_id: 1, published: true, failed_platforms: [] }],
      total: 1,
      notice: "Published to 1/1 brand 🎉",
      kind: "success",
      result: "✅ Published to 1/1 brand.",
    },
    {
      name: "created but not published",
      results: [
        { post_id: 1, published: true },
        { post_id: 2, published: false },
      ],
      total: 2,
      notice: "Published to 1/2 brands · 1 failed",
      kind: "warn",
      result: "⚠️ Published to 1/2 brands.",
    },
    {
      name: "nothing created",
      results: [{ published: false }],
      total: 1,
      notice: "Published to 0/1 brand",
      kind: "error",
      result: "⚠️ No connected accounts for the selected brand(s)/platform(s).",
    },
  ])("$name", ({ results, total, notice, kind, result }) => {
    const sum = summariseBatch(results, total);
    expect(sum.notice).toBe(notice);
    expect(sum.noticeKind).toBe(kind);
    expect(sum.result).toBe(result);
  });

  it("counts as failed every network of a single publish without a true ok", () => {
    expect(
      failedInPublish({ result: { calls: [{ x: { ok: true } }, { mastodon: { ok: false }, bluesky: {}, nostr: null }], failed: 1 } }),
    ).toEqual(["mastodon", "bluesky"]);
    expect(failedInPublish({})).toEqual([]);
  });

  it("reads an account problem as a saved draft and anything else as the service's words", () => {
    const err = (detail?: string) =>
      new AxiosError("x", "ERR_BAD_RESPONSE", undefined, null, {
        status: 422,
        statusText: "",
        headers: {},
        config: { headers: new AxiosHeaders() },
        data: detail ? { detail } : {},
      });
    expect(failureLine(err("No Credential stored for x"))).toBe("💾 Saved as draft — connect a social account to publish live.");
    expect(failureLine(err("Caption is too long for x."))).toBe("⚠️ Caption is too long for x.");
    expect(failureLine(err())).toBe("⚠️ Failed.");
  });
});

describe("AI fix before publishing", () => {
  const post = (brand: number | null, captions: Record<string, string>): Post => ({
    concept: "",
    source: "manual",
    brand_id: brand,
    variants: Object.entries(captions).map(([platform, caption]) => variant({ platform, caption })),
  });

  it("shortens only auto-fixable too-long captions, matching brand (null with null) and network in any case", async () => {
    const posts = [post(null, { x: "long x", mastodon: "long m" }), post(2, { x: "brand x" })];
    const asked: string[] = [];
    const fixed = await autofixPosts(
      posts,
      [
        { code: "too_long", autofixable: true, brand_id: null, platform: "X" },
        { code: "too_long", autofixable: false, brand_id: null, platform: "mastodon" },
        { code: "needs_media", autofixable: true, brand_id: 2, platform: "x" },
        { code: "too_long", autofixable: true, brand_id: 2, platform: "x" },
      ],
      async (caption) => {
        asked.push(caption);
        if (caption === "brand x") throw new Error("provider down");
        return `short ${caption}`;
      },
    );
    expect(asked).toEqual(["long x", "brand x"]);
    expect(fixed.map((p) => p.variants.map((v) => v.caption))).toEqual([["short long x", "long m"], ["brand x"]]);
    // The posts the dialog holds stay as they were.
    expect(posts[0].variants[0].caption).toBe("long x");
  });
});
