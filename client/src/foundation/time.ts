// Workspace time-zone helpers. The service stores UTC; the workspace setting `timezone`
// (an IANA name; empty = the browser's zone) decides how wall-clock times are read and shown.

const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(zone: string | undefined): Intl.DateTimeFormat {
  const key = zone ?? "";
  let f = formatters.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat("en-US", {
      timeZone: zone || undefined,
      hourCycle: "h23",
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
      hour: "2-digit",
      minute: "2-digit",
      second: "2-digit",
    });
    formatters.set(key, f);
  }
  return f;
}

interface Fields {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
  second: number;
}

function fieldsIn(ms: number, zone: string | undefined): Fields {
  const parts: Record<string, string> = {};
  for (const p of formatter(zone).formatToParts(new Date(ms))) parts[p.type] = p.value;
  const hour = Number(parts.hour);
  return {
    year: Number(parts.year),
    month: Number(parts.month),
    day: Number(parts.day),
    hour: hour === 24 ? 0 : hour,
    minute: Number(parts.minute),
    second: Number(parts.second),
  };
}

/** The zone's offset from UTC at instant `ms`, in milliseconds. */
function offsetAt(ms: number, zone: string): number {
  const f = fieldsIn(ms, zone);
  const asUtc = Date.UTC(f.year, f.month - 1, f.day, f.hour, f.minute, f.second);
  return asUtc - Math.floor(ms / 1000) * 1000;
}

const WALL = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/;

function pad(n: number): string {
  return String(n).padStart(2, "0");
}

/**
 * A wall-clock value "YYYY-MM-DDTHH:MM" in `zone` as an ISO-8601 UTC text, or null when
 * empty or unreadable. Without a zone the value is browser-local time.
 *
 * Near a daylight-saving change the zone's offset at the naive reading can differ from
 * the offset at the real instant, so the offset is checked once more at the first
 * answer. A time that does not exist (skipped by the clocks going forward) is read with
 * the offset from before the change, which lands after the gap.
 */
export function wallClockToUtc(value: string, zone?: string): string | null {
  if (!value) return null;
  const m = WALL.exec(value);
  if (!m) return null;
  if (!zone) {
    const local = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), 0);
    return Number.isNaN(local.getTime()) ? null : local.toISOString();
  }
  const u = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4]), Number(m[5]), 0);
  try {
    const first = u - offsetAt(u, zone);
    const second = offsetAt(first, zone);
    if (u - second === first) return new Date(first).toISOString();
    const corrected = u - second;
    const wall = utcToWallClock(new Date(corrected).toISOString(), zone);
    // In a skipped hour neither reading maps back; take the later one, past the gap.
    return new Date(wall === value.slice(0, 16) ? corrected : Math.max(first, corrected)).toISOString();
  } catch {
    return null;
  }
}

/** An instant's "YYYY-MM-DDTHH:MM" reading in `zone` (empty: the browser's zone); "" for no instant. */
export function utcToWallClock(instant: string | Date | null | undefined, zone?: string): string {
  if (!instant) return "";
  const ms = instant instanceof Date ? instant.getTime() : Date.parse(instant);
  if (Number.isNaN(ms)) return "";
  const f = fieldsIn(ms, zone || undefined);
  return `${f.year}-${pad(f.month)}-${pad(f.day)}T${pad(f.hour)}:${pad(f.minute)}`;
}

/** "Kolkata (GMT+5:30)", "local time" for no zone, the place alone when the offset cannot be named. */
export function zoneLabel(zone: string | null | undefined): string {
  if (!zone) return "local time";
  const place = (zone.split("/").pop() ?? zone).replace(/_/g, " ");
  try {
    const name = new Intl.DateTimeFormat("en-US", { timeZone: zone, timeZoneName: "shortOffset" })
      .formatToParts(new Date())
      .find((p) => p.type === "timeZoneName")?.value;
    return name ? `${place} (${name})` : place;
  } catch {
    return place;
  }
}

/** "just now", "5m ago", "3h ago", "2d ago" (rounded down). */
export function relativeTime(instant: string | number | Date, now: number = Date.now()): string {
  const ms = instant instanceof Date ? instant.getTime() : typeof instant === "number" ? instant : Date.parse(instant);
  const seconds = Math.floor((now - ms) / 1000);
  if (!Number.isFinite(seconds) || seconds < 60) return "just now";
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return `${Math.floor(hours / 24)}d ago`;
}
