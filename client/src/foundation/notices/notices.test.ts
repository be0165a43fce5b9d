import { badgeText, bellSection, groupBell, newArrival } from "./bellModel";
import { chooseBanner } from "./planBanner";
import { placeCard } from "./tourPlacement";
import type { AppNotification } from "../api/notifications";

const note = (id: number, created_at?: string, read = false): AppNotification => ({ id, kind: "failed", title: `n${id}`, read, created_at });

describe("bell", () => {
  it("groups items by day in the order sent", () => {
    const now = new Date(2025, 5, 11, 15, 0).getTime(); // a Wednesday afternoon
    const local = (d: number, h: number) => new Date(2025, 5, d, h).toISOString();
    const groups = groupBell([note(9, local(11, 9)), note(8, local(10, 22)), note(7, local(10, 1)), note(6, local(8, 12)), note(5)], now, "en-US");
    expect(groups.map((g) => [g.label, g.items.map((i) => i.id)])).toEqual([
      ["Today", [9]],
      ["Yesterday", [8, 7]],
      ["Sun, Jun 8", [6]],
      ["Earlier", [5]],
    ]);
  });

  it.each([
    ["first refresh records, never announces", null, [note(5), note(4)], 5, null],
    ["a newer unread item is announced once", 5, [note(6), note(5)], 6, 6],
    ["nothing newer", 6, [note(6), note(5)], 6, null],
    ["newer but already read (another tab)", 6, [note(7, undefined, true)], 7, null],
    ["an empty first refresh", null, [], 0, null],
    ["a newer item after an empty start", 0, [note(1)], 1, 1],
  ] as const)("%s", (_name, seen, items, nextSeen, announced) => {
    const r = newArrival(seen, [...items]);
    expect(r.seen).toBe(nextSeen);
    expect(r.announce?.id ?? null).toBe(announced);
  });

  it.each([
    [{ kind: "channel" }, "integrations"],
    [{ kind: "account" }, null],
    [{ kind: "odd", entity_type: "approval" }, "approvals"],
    [{ kind: "comment" }, "inbox"],
  ])("opens %j in %s", (n, section) => expect(bellSection(n)).toBe(section));

  it("caps the badge", () => {
    expect(badgeText(9)).toBe("9");
    expect(badgeText(10)).toBe("9+");
  });
});

describe("plan banner", () => {
  const usage = (used: number, limit: number, extra: object = {}) => ({ used, limit, remaining: limit - used, ...extra });
  it.each([
    ["85% of brands", { status: "active", usage: { brands: usage(17, 20) } }, { kind: "usage", key: "brands", used: 17, limit: 20, full: false }],
    ["the fuller of 90% and 95%", { status: "active", usage: { channels: usage(9, 10), posts_per_month: usage(95, 100) } }, { kind: "usage", key: "posts_per_month", words: "posts this month" }],
    ["79% is not enough", { status: "active", usage: { brands: usage(79, 100) } }, null],
    ["all used", { status: "active", usage: { team_members: usage(5, 5) } }, { kind: "usage", words: "team members", full: true }],
    ["unlimited and zero limits never count", { status: "active", usage: { brands: usage(10, 10, { unlimited: true }), x: usage(3, 0) } }, null],
    ["trial with days left", { status: "trialing", plan_name: "Pro", trial_days_left: 5 }, { kind: "trial", plan: "Pro", days: "5 days left", urgent: false }],
    ["trial's last day", { status: "trialing", plan_name: "Pro", trial_days_left: 0 }, { kind: "trial", days: "last day", urgent: true }],
    ["trial with one day", { status: "trialing", plan_name: "Pro", trial_days_left: 1 }, { days: "1 day left", urgent: true }],
    ["free plan", { status: "free", usage: { brands: usage(20, 20) } }, { kind: "free" }],
  ])("%s", (_name, ent, want) => {
    const b = chooseBanner(ent);
    if (want === null) expect(b).toBeNull();
    else expect(b).toMatchObject(want);
  });
});

describe("tour card placement", () => {
  const view = { width: 1280, height: 800 };
  it.each([
    ["right of a sidebar entry", { top: 200, left: 10, right: 250, bottom: 236 }, "right", 266, 200],
    ["above a target at the right edge, low down", { top: 600, left: 1100, right: 1260, bottom: 640 }, "above", 928, 380],
    ["below a target at the top right", { top: 10, left: 1000, right: 1200, bottom: 50 }, "below", 928, 66],
    ["kept 260 px above the bottom", { top: 760, left: 10, right: 100, bottom: 790 }, "right", 116, 540],
  ] as const)("%s", (_name, rect, side, left, top) => {
    expect(placeCard(rect, view)).toEqual({ side, left, top });
  });
  it("centres a step without a target", () => {
    expect(placeCard(null, view)).toEqual({ side: "centre", left: 470, top: 270 });
  });
});
