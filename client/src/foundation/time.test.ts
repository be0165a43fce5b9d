import { relativeTime, utcToWallClock, wallClockToUtc, zoneLabel } from "./time";

describe("wall clock to UTC", () => {
  it.each([
    // half-hour zone
    ["2026-01-15T10:00", "Asia/Kolkata", "2026-01-15T04:30:00.000Z"],
    // quarter-hour zone
    ["2026-06-01T00:00", "Asia/Kathmandu", "2026-05-31T18:15:00.000Z"],
    // summer and winter in the same zone
    ["2026-07-01T09:00", "America/New_York", "2026-07-01T13:00:00.000Z"],
    ["2026-01-01T09:00", "America/New_York", "2026-01-01T14:00:00.000Z"],
    // day the clocks go forward in Berlin (01:00Z): before and after the change
    ["2026-03-29T01:30", "Europe/Berlin", "2026-03-29T00:30:00.000Z"],
    ["2026-03-29T03:30", "Europe/Berlin", "2026-03-29T01:30:00.000Z"],
    // a time the clocks skip lands after the gap
    ["2026-03-29T02:30", "Europe/Berlin", "2026-03-29T01:30:00.000Z"],
    ["2026-03-08T02:30", "America/New_York", "2026-03-08T07:30:00.000Z"],
    // day the clocks go back in New York: an hour that happens twice reads as the first
    ["2026-11-01T01:30", "America/New_York", "2026-11-01T05:30:00.000Z"],
    ["2026-11-01T09:00", "America/New_York", "2026-11-01T14:00:00.000Z"],
    ["2026-06-01T12:00", "UTC", "2026-06-01T12:00:00.000Z"],
  ])("%s in %s → %s", (wall, zone, utc) => {
    expect(wallClockToUtc(wall, zone)).toBe(utc);
  });

  it("gives no value for an empty or malformed input", () => {
    expect(wallClockToUtc("", "UTC")).toBeNull();
    expect(wallClockToUtc("tomorrow", "UTC")).toBeNull();
  });

  it("reads the value as browser-local time without a zone", () => {
    expect(wallClockToUtc("2026-05-05T08:15")).toBe(new Date(2026, 4, 5, 8, 15).toISOString());
  });

  it("round-trips with the reverse conversion on ordinary times", () => {
    for (const zone of ["Asia/Kolkata", "Europe/Berlin", "America/Los_Angeles", "Australia/Adelaide"]) {
      const wall = "2026-10-10T18:45";
      expect(utcToWallClock(wallClockToUtc(wall, zone), zone)).toBe(wall);
    }
  });
});

describe("UTC to wall clock", () => {
  it.each([
    ["2026-01-15T04:30:00Z", "Asia/Kolkata", "2026-01-15T10:00"],
    ["2026-01-15T18:30:00Z", "Asia/Kolkata", "2026-01-16T00:00"],
    ["2026-03-29T01:30:00Z", "Europe/Berlin", "2026-03-29T03:30"],
  ])("%s in %s → %s", (utc, zone, wall) => {
    expect(utcToWallClock(utc, zone)).toBe(wall);
  });

  it("gives an empty text for no instant", () => {
    expect(utcToWallClock("", "UTC")).toBe("");
    expect(utcToWallClock(null)).toBe("");
  });
});

describe("zone label", () => {
  it.each([
    ["", "local time"],
    ["Asia/Kolkata", "Kolkata (GMT+5:30)"],
    ["America/Argentina/Buenos_Aires", "Buenos Aires (GMT-3)"],
  ])("%s → %s", (zone, label) => {
    expect(zoneLabel(zone)).toBe(label);
  });

  it("falls back to the place alone when the zone is unknown", () => {
    expect(zoneLabel("Mars/Olympus_Mons")).toBe("Olympus Mons");
  });
});

describe("relative time", () => {
  const now = Date.parse("2026-05-01T12:00:00Z");
  it.each([
    ["2026-05-01T11:59:01Z", "just now"],
    ["2026-05-01T12:00:30Z", "just now"],
    ["2026-05-01T11:59:00Z", "1m ago"],
    ["2026-05-01T11:00:01Z", "59m ago"],
    ["2026-05-01T11:00:00Z", "1h ago"],
    ["2026-04-30T12:00:01Z", "23h ago"],
    ["2026-04-30T12:00:00Z", "1d ago"],
    ["2026-04-20T00:00:00Z", "11d ago"],
  ])("%s → %s", (t, words) => {
    expect(relativeTime(t, now)).toBe(words);
  });
});
