import { describe, expect, it } from "vitest";
import type { QueuePost } from "../api";
import {
  clampPostsPerDay,
  delivery,
  distinctPostIds,
  droppedAt,
  filterPairs,
  fullRecord,
  groupForList,
  nextBatch,
  pairsOf,
  parseHashtags,
  summary,
  toggleDay,
} from "./logic";

describe("autopilot settings", () => {
  it("clamps posts per day and keeps days sorted from Monday", () => {
    expect([9, 0, "3", "x"].map((v) => clampPostsPerDay(v as number))).toEqual([5, 1, 3, 1]);
    expect(toggleDay(toggleDay([], 6), 0)).toEqual([0, 6]); // Sun then Mon
    expect(toggleDay([0, 6], 6)).toEqual([0]);
  });

  it("reads delivery from mode, or from auto_publish when mode is empty", () => {
    expect(delivery({ mode: "", auto_publish: true })).toBe("auto");
    expect(delivery({ mode: "", auto_publish: false })).toBe("approval");
    expect(delivery({ mode: "draft", auto_publish: true })).toBe("draft");
  });

  it("writes the summary with chosen days and times", () => {
    const c = fullRecord({ platforms: ["mastodon", "bluesky"], posts_per_day: 2, days: [0, 6], times: ["09:00", "17:30"] });
    expect(summary(c)).toBe("4 posts a day on Mon/Sun at 09:00, 17:30, then held in Approvals for your OK. Hit Run now for an instant batch.");
    expect(summary(fullRecord({ platforms: ["x"], mode: "auto" }))).toBe(
      "1 post a day at 09:00, then published automatically. Hit Run now for an instant batch.",
    );
    expect(summary(fullRecord({}))).toBe("Pick at least one account above to start automating.");
  });

  it("puts the next batch at the first coming time on an allowed day", () => {
    // Wednesday 2025-06-04, 10:00 UTC.
    const now = new Date("2025-06-04T10:00:00Z");
    const cases: Array<[Parameters<typeof nextBatch>[0], string]> = [
      [{ times: [], best_time: "09:00", days: [] }, "tomorrow 09:00"],
      [{ times: ["18:00", "08:00"], best_time: "09:00", days: [] }, "today 18:00"], // times win over best_time
      [{ times: [], best_time: "09:00", days: [4] }, "Friday 09:00"], // 4 = Friday
      [{ times: [], best_time: "nine", days: [2] }, "Wednesday 09:00"], // today's has passed: next week
    ];
    for (const [c, label] of cases) expect(nextBatch(c, now, "UTC").label).toBe(label);
    expect(nextBatch({ times: [], best_time: "09:00", days: [] }, now, "Asia/Kolkata").label).toBe("tomorrow 09:00");
  });
});

const post = (id: number, brand: number | null, at: string | null, platforms: string[]): QueuePost => ({
  id,
  brand_id: brand,
  brand_name: brand ? `Brand ${brand}` : null,
  scheduled_at: at,
  created_at: "2025-06-01T00:00:00Z",
  variants: platforms.map((p, i) => ({ id: id * 10 + i, platform: p, caption: `c${id}`, hashtags: [] })),
});

describe("approval queue", () => {
  const queue = [
    post(1, 7, null, ["mastodon", "bluesky"]),
    post(2, 8, "2025-06-05T09:00:00Z", ["mastodon"]),
    post(3, 7, "2025-06-03T09:00:00Z", ["bluesky"]),
  ];

  it("filters pairs and approves each post once", () => {
    const pairs = pairsOf(queue);
    expect(pairs).toHaveLength(4);
    const brand7 = filterPairs(pairs, "7", null);
    expect(distinctPostIds(brand7)).toEqual([1, 3]); // a post with two versions counts once
    expect(distinctPostIds(filterPairs(pairs, null, "bluesky"))).toEqual([1, 3]);
  });

  it("lists dated pairs by date, undated last, grouped by brand", () => {
    const groups = groupForList(pairsOf(queue));
    expect(groups.map((g) => g.key)).toEqual(["7", "8"]);
    expect(groups[0].pairs.map((p) => p.post.id)).toEqual([3, 1, 1]);
  });

  it("moves a dropped post to the day, keeping its time, unless nothing changes or it is past", () => {
    const now = new Date(2025, 5, 4, 12, 0);
    const at = new Date(2025, 5, 5, 18, 0).toISOString();
    expect(droppedAt(at, new Date(2025, 5, 9), now)).toBe(new Date(2025, 5, 9, 18, 0).toISOString());
    expect(droppedAt(at, new Date(2025, 5, 5), now)).toBeNull(); // its own day
    expect(droppedAt(new Date(2025, 5, 5, 9, 0).toISOString(), new Date(2025, 5, 4), now)).toBeNull(); // today, time passed
  });

  it("splits typed hashtags at blanks and commas", () => {
    expect(parseHashtags(" #kiln, glaze  ##pots,, ")).toEqual(["kiln", "glaze", "pots"]);
  });
});
