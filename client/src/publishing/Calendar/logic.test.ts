import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CalendarItem } from "../posts/api";
import { brandColours, dayKey, monthGrid, moved, orderNetworks, planDrop, weekdayHeaders } from "./logic";

describe("month grid", () => {
  it.each([
    // March 2026 starts on a Sunday
    [2026, 2, "sunday", "2026-03-01", 0],
    [2026, 2, "monday", "2026-02-23", 6],
    // April 2026 starts on a Wednesday
    [2026, 3, "sunday", "2026-03-29", 3],
    [2026, 3, "monday", "2026-03-30", 2],
  ] as const)("%i-%i starting %s opens on %s with %i days of the month before", (y, m, start, first, before) => {
    const cells = monthGrid(y, m, start);
    expect(cells).toHaveLength(42);
    expect(cells[0].key).toBe(first);
    expect(cells.findIndex((c) => c.inMonth)).toBe(before);
    expect(cells.filter((c) => c.inMonth)).toHaveLength(m === 2 ? 31 : 30);
  });

  it("names the weekdays from the week start", () => {
    expect(weekdayHeaders("monday")[0]).toBe("Mon");
    expect(weekdayHeaders("monday")[6]).toBe("Sun");
    expect(weekdayHeaders("sunday")[0]).toBe("Sun");
  });
});

describe("day keys in the workspace zone", () => {
  it.each([
    // 23:30 in Tokyo is still the 4th there, though it is the 4th at 14:30 in UTC
    ["2026-03-04T14:30:00Z", "Asia/Tokyo", "2026-03-04"],
    // 00:30 on the 5th in Tokyo is the 4th in UTC and in New York
    ["2026-03-04T15:30:00Z", "Asia/Tokyo", "2026-03-05"],
    ["2026-03-04T15:30:00Z", "America/New_York", "2026-03-04"],
    ["2026-03-05T03:30:00Z", "America/New_York", "2026-03-04"],
    ["", "UTC", ""],
  ])("%s in %s is %s", (instant, zone, key) => {
    expect(dayKey(instant, zone)).toBe(key);
  });
});

describe("brand colours", () => {
  it.each([
    [{ brand_color: "#FFEE00", brand_id: 1 }, "#FFEE00", "#111827"],
    [{ brand_color: "#1e3a8a", brand_id: 1 }, "#1e3a8a", "#ffffff"],
    [{ brand_color: "#fff", brand_id: null }, "#ffffff", "#111827"],
    [{ brand_color: "#0a0", brand_id: null }, "#00aa00", "#ffffff"],
    [{ brand_color: "teal", brand_id: 3 }, "#f59e0b", "#ffffff"],
    [{ brand_color: null, brand_id: 11 }, "#6366f1", "#ffffff"],
    [{ brand_color: null, brand_id: 10 }, "#3b82f6", "#ffffff"],
    [{ brand_color: null, brand_id: null }, "#64748b", "#ffffff"],
  ])("%j → %s on %s", (item, bg, fg) => {
    expect(brandColours(item)).toEqual({ bg, fg });
  });
});

it("orders networks as the filter row shows them", () => {
  expect(orderNetworks(["mastodon", "zoom", "x", "instagram", "google_business"])).toEqual(["instagram", "x", "mastodon", "google_business", "zoom"]);
});

describe("dropping an item on another day", () => {
  const NOW = Date.parse("2026-03-10T12:00:00Z");
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());
  const item = (p: Partial<CalendarItem>): CalendarItem => ({ id: 1, status: "scheduled", concept: "Launch", ...p });

  it("keeps the time of day in the workspace zone", () => {
    // 18:00 in Kolkata on the 12th
    const drop = planDrop(item({ scheduled_at: "2026-03-12T12:30:00Z" }), "2026-03-13", "Asia/Kolkata", NOW);
    expect(drop).toEqual({ kind: "move", at: "2026-03-13T12:30:00.000Z", ask: null });
    // across New York's change to summer time the wall-clock hour stays
    const ny = planDrop(item({ scheduled_at: "2026-03-06T23:00:00Z" }), "2026-03-09", "America/New_York", Date.parse("2026-03-01T00:00:00Z"));
    expect(ny).toEqual({ kind: "move", at: "2026-03-09T22:00:00.000Z", ask: null });
  });

  it.each([
    ["its own day", item({ scheduled_at: "2026-03-12T12:30:00Z" }), "2026-03-12", { kind: "none" }],
    ["a published item", item({ status: "published", date: "2026-03-12T12:30:00Z" }), "2026-03-14", { kind: "none" }],
    ["a failed item", item({ status: "failed", date: "2026-03-12T12:30:00Z" }), "2026-03-14", { kind: "none" }],
    ["yesterday", item({ scheduled_at: "2026-03-12T12:30:00Z" }), "2026-03-09", { kind: "past" }],
  ])("on %s changes nothing", (_what, it_, target, expected) => {
    expect(planDrop(it_, target, "Asia/Kolkata", NOW)).toEqual(expected);
  });

  it("asks first when the title names the holiday it was planned for", () => {
    const drop = planDrop(item({ concept: "World Water Day tips", scheduled_at: "2026-03-22T04:30:00Z" }), "2026-03-24", "Asia/Kolkata", NOW);
    expect(drop.kind === "move" && drop.ask).toBe(
      "💧 This post is tied to World Water Day — which is on March 22. Move it to March 24 anyway? It'll land off the holiday.",
    );
    const plain = planDrop(item({ concept: "Happy day", scheduled_at: "2026-03-22T04:30:00Z" }), "2026-03-24", "Asia/Kolkata", NOW);
    expect(plain.kind === "move" && plain.ask).toBeNull();
  });

  it("leaves a post waiting for review waiting", () => {
    expect(moved(item({ status: "pending_approval" }), "2026-03-13T12:30:00.000Z").status).toBe("pending_approval");
    expect(moved(item({ status: "scheduled" }), "2026-03-13T12:30:00.000Z")).toMatchObject({ status: "scheduled", date: "2026-03-13T12:30:00.000Z" });
  });
});
