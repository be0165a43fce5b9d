// When observance days come next, what to post for them, and which suit a brand.
import { OBSERVANCE_DAYS, type DayCategory, type ObservanceDay } from "./days";

const DAY = 86_400_000;

export interface Upcoming {
  day: ObservanceDay;
  date: Date;
  daysAway: number;
}

function midnight(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}

/** The day's next date counted from `today` (local); a movable day past its table keeps its last date. */
export function nextOccurrence(day: ObservanceDay, today: Date): Upcoming {
  const start = midnight(today);
  let date: Date;
  if (day.movable && day.y) {
    const years = Object.keys(day.y)
      .map(Number)
      .sort((a, b) => a - b);
    const dates = years.map((y) => new Date(y, day.y![y].m - 1, day.y![y].d));
    date = dates.find((d) => d >= start) ?? dates[dates.length - 1];
  } else {
    date = new Date(start.getFullYear(), (day.m ?? 1) - 1, day.d ?? 1);
    if (date < start) date = new Date(start.getFullYear() + 1, (day.m ?? 1) - 1, day.d ?? 1);
  }
  return { day, date, daysAway: Math.round((date.getTime() - start.getTime()) / DAY) };
}

/** Every day still to come, nearest first. */
export function upcomingDays(today: Date, days: ObservanceDay[] = OBSERVANCE_DAYS): Upcoming[] {
  return days
    .map((d) => nextOccurrence(d, today))
    .filter((u) => u.daysAway >= 0)
    .sort((a, b) => a.daysAway - b.daysAway);
}

export type Window = "This week" | "This month" | "Coming up";

export function windowOf(daysAway: number): Window | null {
  if (daysAway <= 7) return "This week";
  if (daysAway <= 31) return "This month";
  if (daysAway <= 150) return "Coming up";
  return null;
}

/** 09:00 local on the day; when that is under a minute away or past, five minutes from now. */
export function postTime(date: Date, now: Date): Date {
  const nine = new Date(date.getFullYear(), date.getMonth(), date.getDate(), 9, 0, 0);
  if (nine.getTime() - now.getTime() < 60_000) return new Date(now.getTime() + 5 * 60_000);
  return nine;
}

export function captionStarter(day: ObservanceDay): string {
  return `${day.emoji} ${day.name}!\n\n${day.idea}\n\n${day.tags.map((t) => `#${t}`).join(" ")}`;
}

export function imagePrompt(day: ObservanceDay): string {
  const about = (day.detail || day.idea).replace(/\s+/g, " ").trim();
  return (
    `A premium, editorial-quality lifestyle photograph celebrating ${day.name}. ${about} ` +
    "Authentic, culturally appropriate details, warm natural light, shallow depth of field, true-to-life colours, " +
    "clean negative space for a caption, photorealistic. No text, lettering, logos or watermarks."
  );
}

export const INDUSTRY_WORDS: Partial<Record<DayCategory, string[]>> = {
  Food: ["food", "restaurant", "cafe", "café", "coffee", "bakery", "beverage", "kitchen", "dining", "eat", "drink", "menu"],
  Tech: ["tech", "software", "saas", "app", "data", "digital", "fintech", "cyber", "developer", "startup", "ai"],
  Health: ["health", "wellness", "fitness", "medical", "clinic", "gym", "yoga", "care", "therapy", "nutrition"],
  Shopping: ["retail", "shop", "store", "ecommerce", "commerce", "fashion", "boutique", "apparel", "d2c"],
  Environment: ["eco", "green", "sustain", "environment", "climate", "energy", "nature", "organic"],
  Awareness: ["nonprofit", "charity", "community", "cause", "social", "impact"],
};

/** Whether a day suits a brand with this description. */
export function recommended(day: ObservanceDay, description: string | null | undefined): boolean {
  if (day.cat === "Major") return true;
  const text = (description ?? "").toLowerCase();
  if (!text.trim()) return day.cat === "Festival";
  if ((INDUSTRY_WORDS[day.cat] ?? []).some((w) => text.includes(w))) return true;
  const words = [day.name, ...day.tags]
    .join(" ")
    .toLowerCase()
    .split(/\W+/)
    .filter((w) => w.length > 4);
  return words.some((w) => text.includes(w));
}

/** The observance day on a calendar date, if any. */
export function holidayOn(year: number, month: number, day: number, days: ObservanceDay[] = OBSERVANCE_DAYS): ObservanceDay | null {
  return (
    days.find((h) => {
      if (h.movable) {
        const at = h.y?.[year];
        return !!at && at.m === month && at.d === day;
      }
      return h.m === month && h.d === day;
    }) ?? null
  );
}

const COMMON_WORDS = new Set(["india", "day", "the", "and", "for", "week", "world", "national", "international"]);

/** Whether a post's title names the day: one of the day's distinctive words (over four letters) appears in it. */
export function mentionsHoliday(concept: string | null | undefined, holidayName: string): boolean {
  const text = (concept ?? "").toLowerCase();
  if (!text) return false;
  return holidayName
    .replace(/[()]/g, " ")
    .toLowerCase()
    .split(/\s+/)
    .some((w) => w.length > 4 && !COMMON_WORDS.has(w) && text.includes(w));
}

export const MONTHS_SHORT = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
export const MONTHS_LONG = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];
