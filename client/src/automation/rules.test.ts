import { describe, expect, it } from "vitest";
import type { AccountLite } from "./api";
import { clampNumber, offeredNetworks, postLabel, ruleSummary } from "./rules";

describe("automation rules", () => {
  it("summarises each kind", () => {
    expect(ruleSummary({ kind: "evergreen", config: {}, last_run_at: null })).toBe("Every 30 days · up to 3/run · never run");
    expect(ruleSummary({ kind: "recurring", config: { interval: "daily", time: "18:15" }, last_run_at: null })).toBe(
      "Every daily at 18:15 · never run",
    );
    expect(ruleSummary({ kind: "repost_top", config: {}, last_run_at: "2025-06-02T09:00:00Z" })).toMatch(/^Every weekly at 09:00 · last run /);
  });

  it("clamps the editor's numbers", () => {
    expect(clampNumber("0", 1, 365, 30)).toBe(1);
    expect(clampNumber("400", 1, 365, 30)).toBe(365);
    expect(clampNumber("12", 1, 10, 3)).toBe(10);
    expect(clampNumber("", 1, 10, 3)).toBe(1);
  });

  it("names a post by concept, caption start or id", () => {
    expect(postLabel({ id: 4, concept: "Spring sale", variants: [] })).toBe("Spring sale");
    expect(postLabel({ id: 4, variants: [{ caption: "x".repeat(80) }] })).toHaveLength(50);
    expect(postLabel({ id: 4, variants: [{}] })).toBe("Post #4");
  });

  it("offers a source's brand networks, or every connected network without a brand", () => {
    const accounts: AccountLite[] = [
      { id: 1, platform: "mastodon", status: "connected", brand_id: 1 },
      { id: 2, platform: "bluesky", status: "connected", brand_id: 2 },
      { id: 3, platform: "x", status: "expired", brand_id: 1 },
    ];
    expect(offeredNetworks(accounts, 1)).toEqual(["mastodon"]);
    expect(offeredNetworks(accounts, null)).toEqual(["mastodon", "bluesky"]);
  });
});
