import { describe, expect, it } from "vitest";
import { OBSERVANCE_DAYS, type ObservanceDay } from "./days";
import { captionStarter, mentionsHoliday, nextOccurrence, postTime, recommended, upcomingDays, windowOf } from "./logic";

const day = (name: string) => OBSERVANCE_DAYS.find((d) => d.name === name)!;

describe("observance days", () => {
  it("holds the sixty days, 44 on fixed dates and 16 movable", () => {
    expect(OBSERVANCE_DAYS).toHaveLength(60);
    expect(OBSERVANCE_DAYS.filter((d) => d.movable)).toHaveLength(16);
    expect(new Set(OBSERVANCE_DAYS.map((d) => d.name)).size).toBe(60);
  });

  it.each([
    // on 31 December the new year is one day away and its eve is today
    ["New Year's Day", new Date(2026, 11, 31, 15, 0), "2027-01-01", 1],
    ["New Year's Eve", new Date(2026, 11, 31, 15, 0), "2026-12-31", 0],
    // a fixed day already past this year moves to next year
    ["Valentine's Day", new Date(2026, 1, 15), "2027-02-14", 364],
    // a movable day takes the first date of its table still to come
    ["Diwali", new Date(2026, 10, 9), "2027-10-29", 354],
    ["Diwali", new Date(2026, 10, 8, 23, 59), "2026-11-08", 0],
  ])("%s seen on %s comes on %s", (name, today, date, away) => {
    const next = nextOccurrence(day(name), today);
    const d = next.date;
    expect(`${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`).toBe(date);
    expect(next.daysAway).toBe(away);
  });

  it("leaves out a movable day whose table has no date still to come", () => {
    const names = upcomingDays(new Date(2029, 0, 1)).map((u) => u.day.name);
    expect(names).not.toContain("Diwali");
    expect(names).toContain("Christmas Day");
  });

  it.each([
    [0, "This week"],
    [7, "This week"],
    [8, "This month"],
    [31, "This month"],
    [32, "Coming up"],
    [150, "Coming up"],
    [151, null],
  ])("%i days away is listed under %s", (away, window) => {
    expect(windowOf(away)).toBe(window);
  });
});

describe("post time", () => {
  it.each([
    // the morning of a day still to come
    [new Date(2026, 11, 20, 14, 0), new Date(2026, 11, 25), new Date(2026, 11, 25, 9, 0)],
    // 08:59:30 on the day itself: nine o'clock is under a minute away, so five minutes from now
    [new Date(2026, 11, 25, 8, 59, 30), new Date(2026, 11, 25), new Date(2026, 11, 25, 9, 4, 30)],
    // later on the day itself
    [new Date(2026, 11, 25, 13, 0), new Date(2026, 11, 25), new Date(2026, 11, 25, 13, 5)],
  ])("at %s for %s → %s", (now, date, expected) => {
    expect(postTime(date, now).getTime()).toBe(expected.getTime());
  });
});

describe("Recommended", () => {
  const bakery = "An organic bakery baking sourdough in the old town";
  it.each([
    ["Earth Day", bakery, true], // Environment: "organic"
    ["International Coffee Day", bakery, true], // Food: "bakery"
    ["Pi Day", bakery, false],
    ["Halloween", bakery, true], // major days always
    ["Holi", "", true], // no description: festivals too
    ["Data Privacy Day", "", false],
    ["Data Privacy Day", "We build privacy software", true],
    ["World Book Day", "A club for booklovers", false],
    ["World Book Day", "A reading club", true],
  ])("%s for %j → %s", (name, description, expected) => {
    expect(recommended(day(name), description)).toBe(expected);
  });
});

describe("a post's title names the day", () => {
  it.each([
    ["Diwali offers for everyone", "Diwali", true],
    ["World Water Day tips", "World Water Day", true],
    ["Happy day", "World Water Day", false],
    ["Happy day", "Republic Day (India)", false],
    ["Our republic at 75", "Republic Day (India)", true],
    ["", "Diwali", false],
  ])("%j and %s → %s", (concept, holiday, expected) => {
    expect(mentionsHoliday(concept, holiday)).toBe(expected);
  });
});

it("starts a caption with the day, its idea and its tags", () => {
  const d: ObservanceDay = { name: "Pi Day", emoji: "🥧", cat: "Fun", tags: ["PiDay", "Math"], idea: "Eat pie.", detail: "", m: 3, d: 14 };
  expect(captionStarter(d)).toBe("🥧 Pi Day!\n\nEat pie.\n\n#PiDay #Math");
});
