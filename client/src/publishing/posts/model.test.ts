import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PostVariant } from "../Composer/model";
import type { ListedPost } from "./api";
import { parseBulkLines } from "./csv";
import { fixHints } from "./fixHints";
import { bulkSummary, failedVariants, groupByDay, liveDeletable, matches, NO_FILTERS, remoteDeleteNotice, rowLine, sortPosts } from "./model";

const v = (p: Partial<PostVariant>): PostVariant =>
  ({ platform: "mastodon", caption: "", hashtags: [], external_url: "", publish_error: "", ...p }) as PostVariant;
const post = (p: Partial<ListedPost>): ListedPost =>
  ({ id: 1, status: "draft", concept: "", source: "manual", brand_id: null, variants: [], created_at: "2026-03-01T10:00:00Z", ...p }) as ListedPost;

describe("fix hints", () => {
  it.each([
    ["x", "Your credits depleted", "Your X API credits are used up."],
    ["x", "403 Forbidden: media upload", "Disconnect X in Brands → your brand → Accounts."],
    ["youtube", "Upload a video first", "YouTube posts must include a video."],
    ["instagram", "image required", "Instagram can't post text only — it needs an image or video."],
    ["mastodon", "No connected account for this brand", "No Mastodon account is connected for this brand."],
    ["bluesky", "Token has expired", "Your Bluesky session expired."],
    ["mastodon", "Text character limit of 500 exceeded", "The caption is too long for Mastodon."],
    ["x", "Status is a duplicate", "X rejected this as a duplicate of a recent post."],
    ["tiktok", "Publishing to TikTok is not available yet", "Publishing to Tiktok isn't wired up yet."],
    ["", "boom", "Check the the network account is connected and the media is valid, then Retry."],
  ])("%s: %s", (network, error, first) => {
    expect(fixHints(network, error)[0]).toBe(first);
  });
  it("takes the first rule that matches", () => {
    // "402" names credits even though "expired" appears too
    expect(fixHints("x", "402 session expired")[0]).toBe("Your X API credits are used up.");
    expect(fixHints("x", "media access denied")).toHaveLength(3);
  });
});

describe("filters, order and day groups", () => {
  const NOW = new Date(2026, 2, 10, 12, 0).getTime();
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());
  const at = (d: number, h = 10) => new Date(2026, 2, d, h).toISOString();

  it("files a published post under the day it went out, and names the planned time in its row", () => {
    const p = post({ status: "published", scheduled_at: at(3), updated_at: at(10, 9) });
    const [g] = groupByDay([p], NOW);
    expect(g.heading).toBe("Today");
    expect(rowLine(p).startsWith("Published ")).toBe(true);
    expect(rowLine(p)).toContain(new Date(at(3)).toLocaleString(undefined, { dateStyle: "medium", timeStyle: "short" }));
  });

  it("groups consecutive posts of one local day and names near days", () => {
    const posts = sortPosts(
      [
        post({ id: 1, scheduled_at: at(11) }),
        post({ id: 2, scheduled_at: at(10, 8) }),
        post({ id: 3, scheduled_at: at(10, 18) }),
        post({ id: 4, scheduled_at: at(9) }),
        post({ id: 5, created_at: "" }),
        post({ id: 6, scheduled_at: at(1) }),
      ],
      true,
    );
    expect(posts.map((p) => p.id)).toEqual([1, 3, 2, 4, 6, 5]);
    const groups = groupByDay(posts, NOW);
    expect(groups.map((g) => [g.heading, g.posts.length])).toEqual([
      ["Tomorrow", 1],
      ["Today", 2],
      ["Yesterday", 1],
      [new Date(at(1)).toLocaleDateString(undefined, { weekday: "long", month: "long", day: "numeric" }), 1],
      ["No date", 1],
    ]);
  });

  it.each([
    ["status", { status: "approved" }, [2]],
    ["platform", { platform: "bluesky" }, [2]],
    ["category", { category: "4" }, [1]],
    ["today", { date: "today" as const }, [1, 3]],
    ["last 7 days", { date: "7" as const }, [1, 3]],
    ["last 30 days", { date: "30" as const }, [1, 2, 3]],
    ["search in a hashtag", { search: "  SPRING " }, [2]],
    ["search in the title", { search: "mugs" }, [1]],
  ])("by %s", (_what, f, ids) => {
    const posts = [
      post({ id: 1, concept: "Mugs", pillar_id: 4, scheduled_at: at(10) }),
      post({ id: 2, status: "approved", scheduled_at: at(1), variants: [v({ platform: "bluesky", hashtags: ["spring"] })] }),
      post({ id: 3, created_at: "" }),
    ];
    expect(posts.filter((p) => matches(p, { ...NO_FILTERS, ...f }, NOW)).map((p) => p.id)).toEqual(ids);
  });
});

describe("failed networks", () => {
  it("counts an error with a live link as failed only in the failed view", () => {
    const p = post({ variants: [v({ publish_error: "late", external_url: "https://m/1" }), v({ platform: "x", publish_error: "no" })] });
    expect(failedVariants(p).map((x) => x.platform)).toEqual(["x"]);
    expect(failedVariants(p, true)).toHaveLength(2);
  });
  it("offers deleting from the networks only where that is possible", () => {
    const p = post({ variants: [v({ platform: "instagram", external_url: "https://i/1" }), v({ platform: "mastodon" })] });
    expect(liveDeletable(p)).toEqual([]);
    expect(liveDeletable(post({ variants: [v({ external_url: "https://m/1" })] }))).toEqual(["mastodon"]);
    expect(liveDeletable(post({ variants: [v({ external_url: "https://m/1", removed_at: "2026-01-02T00:00:00Z" })] }))).toEqual([]);
  });
});

describe("notices", () => {
  it.each([
    ["delete", 5, 0, "success", "Moved to Trash 5 posts."],
    ["delete", 3, 2, "info", "Moved to Trash 3 · 2 failed."],
    ["publish", 1, 0, "success", "Published 1 post."],
    ["recycle", 0, 1, "error", "Couldn't recycle 1 post."],
    ["publish", 0, 4, "error", "Couldn't publish 4 posts."],
  ] as const)("%s: %i ok, %i failed", (kind, ok, failed, tone, text) => {
    expect(bulkSummary(kind, ok, failed)).toEqual({ tone, text });
  });
  it("names the networks a remote delete missed", () => {
    expect(remoteDeleteNotice({ deleted: 1, results: [{ platform: "mastodon", ok: true }, { platform: "bluesky", ok: false }] })).toEqual({
      tone: "warn",
      text: "Removed from 1 network(s); couldn't remove from Bluesky.",
    });
  });
});

describe("bulk import lines", () => {
  it("splits every comma, skips the header and lines without a caption", () => {
    const items = parseBulkLines("caption,platform,scheduled_at\r\nHello, world, linkedin\n\n, x\nNew blog is live!, LinkedIn, 2026-07-10T09:00\nSolo\n");
    expect(items.map((i) => [i.caption, i.platform])).toEqual([
      ["Hello", "world"],
      ["New blog is live!", "linkedin"],
      ["Solo", "instagram"],
    ]);
    expect(items[1].scheduled_at).toBe(new Date(2026, 6, 10, 9, 0).toISOString());
    expect(items[0].scheduled_at).toBeUndefined();
  });
});
