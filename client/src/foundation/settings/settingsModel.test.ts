import { addSlot, checkRecipient, deepMerge, searchZones } from "./settingsModel";

describe("settings rules", () => {
  it("merges objects key by key and replaces everything else", () => {
    const stored = { a: { b: 1, c: [1, 2] }, d: "x", e: { f: { g: true } } };
    expect(deepMerge(stored, { a: { c: [3] }, e: { f: { h: false } }, d: "y" })).toEqual({
      a: { b: 1, c: [3] },
      d: "y",
      e: { f: { g: true, h: false } },
    });
    expect(stored.a.c).toEqual([1, 2]); // the copy, not the original, changes
  });

  it("adds one posting time to every day without repeating or unsorting it", () => {
    const days = { monday: { on: true, slots: ["09:00", "18:00"] }, tuesday: { on: false, slots: ["12:00"] } };
    const change = addSlot(days, "every", "09:00");
    expect(change.monday).toEqual({ on: true, slots: ["09:00", "18:00"] });
    expect(change.tuesday).toEqual({ on: true, slots: ["09:00", "12:00"] });
    expect(change.sunday).toEqual({ on: true, slots: ["09:00"] });
    expect(Object.keys(change)).toHaveLength(7);
    expect(addSlot(days, "monday", "07:30")).toEqual({ monday: { on: true, slots: ["07:30", "09:00", "18:00"] } });
  });

  it.each([
    ["ops@example.org", "ok"],
    ["  Ops@Example.org ", "ok"],
    ["ANN@EXAMPLE.COM", "duplicate"],
    ["boss@example.org", "duplicate"],
    ["no-at-sign", "invalid"],
    ["a@b", "invalid"],
    ["a b@c.d", "invalid"],
  ])("checks the alert address %s", (typed, want) => {
    expect(checkRecipient(typed, [{ email: "ann@example.com" }], ["Boss@example.org"])).toBe(want);
  });

  it("finds zones by a part of their name, at most 60", () => {
    const zones = ["America/New_York", "Europe/London", "America/North_Dakota/New_Salem", ...Array.from({ length: 100 }, (_, i) => `Etc/Zone${i}`)];
    expect(searchZones(zones, "new")).toEqual(["America/New_York", "America/North_Dakota/New_Salem"]);
    expect(searchZones(zones, "")).toHaveLength(60);
  });
});
