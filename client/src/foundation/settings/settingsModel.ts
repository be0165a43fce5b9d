// The settings record's rules: partial saves merged deeply, posting slots, alert addresses.
import type { WorkspaceSettings } from "../api/workspaces";

type Obj = Record<string, unknown>;

const isObj = (v: unknown): v is Obj => !!v && typeof v === "object" && !Array.isArray(v);

/** Objects merge key by key; everything else (text, numbers, lists) replaces. Returns a new object. */
export function deepMerge<T extends Obj>(target: T, patch: Obj): T {
  const out: Obj = { ...target };
  for (const [k, v] of Object.entries(patch)) {
    out[k] = isObj(v) && isObj(out[k]) ? deepMerge(out[k] as Obj, v) : v;
  }
  return out as T;
}

export const WEEKDAYS = ["sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"] as const;
export type Weekday = (typeof WEEKDAYS)[number];

export interface DaySlots {
  on?: boolean;
  slots?: string[];
}

export type ScheduleDays = Partial<Record<Weekday, DaySlots>>;

/** The change that adds `time` to every chosen day: slots without repeats, sorted, the day on. */
export function addSlot(days: ScheduleDays, chosen: Weekday | "every", time: string): ScheduleDays {
  const targets = chosen === "every" ? [...WEEKDAYS] : [chosen];
  const change: ScheduleDays = {};
  for (const d of targets) {
    const slots = Array.from(new Set([...(days[d]?.slots ?? []), time])).sort();
    change[d] = { on: true, slots };
  }
  return change;
}

export const EMAIL_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export type RecipientCheck = "invalid" | "duplicate" | "ok";

/** Whether a typed address can be added to those that already receive alerts. */
export function checkRecipient(typed: string, members: Array<{ email: string }>, extras: string[]): RecipientCheck {
  const e = typed.trim();
  if (!EMAIL_SHAPE.test(e)) return "invalid";
  const lower = e.toLowerCase();
  if ([...members.map((m) => m.email), ...extras].some((x) => x.toLowerCase() === lower)) return "duplicate";
  return "ok";
}

export const ALERT_GROUPS: Array<{ title: string; alerts: Array<{ key: string; title: string; text: string }> }> = [
  {
    title: "Activity & Alerts",
    alerts: [
      { key: "post_failures", title: "Post Failures", text: "Alert when a scheduled post fails to publish." },
      { key: "channel_updates", title: "Channel Connection Updates", text: "Alert when a channel disconnects or permissions expire." },
      { key: "daily_comments_recap", title: "Daily Comments Recap", text: "Daily summary of comments awaiting your reply." },
      { key: "collaboration", title: "Collaboration", text: "Team activity like contributions and approval requests." },
      { key: "published_confirmations", title: "Published Post Confirmations", text: "Alert whenever a post is successfully published." },
      { key: "empty_queue_alerts", title: "Empty Queue Alerts", text: "Alert when a channel has no posts scheduled." },
      { key: "billing_reminders", title: "Billing & Payment Reminders", text: "Payment reminders and billing notices." },
    ],
  },
  {
    title: "Insights & Performance",
    alerts: [
      { key: "engagement_spikes", title: "Engagement Spike Alerts", text: "Notify when a post is taking off — engagement well above your norm." },
      { key: "daily_post_recap", title: "Daily Post Recap", text: "Daily summary of performance and upcoming posts." },
      { key: "weekly_report_card", title: "Weekly Report Card", text: "Weekly report on channel and post performance." },
      { key: "product_updates", title: "Product Updates & News", text: "Occasional product news and feature updates." },
    ],
  },
];

export type Settings = WorkspaceSettings & {
  notifications?: Record<string, unknown> & { push?: Record<string, boolean> };
  posting_schedule?: { timezone?: string; days?: ScheduleDays };
};

/** Every IANA zone the browser knows, or a short list when it cannot tell. */
export function allZones(): string[] {
  try {
    const list = (Intl as unknown as { supportedValuesOf?: (k: string) => string[] }).supportedValuesOf?.("timeZone");
    if (list && list.length) return list;
  } catch {
    /* older engines */
  }
  return ["UTC", "Asia/Kolkata", "America/New_York", "Europe/London"];
}

export function searchZones(zones: string[], text: string): string[] {
  const q = text.trim().toLowerCase();
  return zones.filter((z) => z.toLowerCase().includes(q)).slice(0, 60);
}

/** "GMT+5:30" in the browser's wording, or "" when it cannot be formatted. */
export function shortOffset(zone: string): string {
  try {
    const parts = new Intl.DateTimeFormat("en-US", { timeZone: zone, timeZoneName: "shortOffset" }).formatToParts(new Date());
    return parts.find((p) => p.type === "timeZoneName")?.value ?? "";
  } catch {
    return "";
  }
}
