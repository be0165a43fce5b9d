// The CSV files of the posts list: the template for the service's import, and the page's own
// reading of the simpler "caption, platform, scheduled_at" lines of the bulk import dialog.
import type { BulkItem } from "./api";

/** "posts-template.csv": the header and two example rows. */
export const POSTS_TEMPLATE =
  "platforms,caption,hashtags,scheduled_at,status\n" +
  'bluesky,"Your caption here",growth marketing,,draft\n' +
  '"x,linkedin","Post to two networks at once",,2026-09-01T09:00,scheduled\n';

/**
 * Lines of the bulk import dialog. Quotes mean nothing here: every comma splits, so a caption
 * with a comma loses what follows it (the dialog's own format; the CSV import handles quotes).
 */
export function parseBulkLines(text: string): BulkItem[] {
  const lines = text
    .split("\n")
    .map((l) => l.replace(/\r$/, "").trim())
    .filter(Boolean);
  if (lines.length && lines[0].toLowerCase().includes("caption")) lines.shift();
  const items: BulkItem[] = [];
  for (const line of lines) {
    const [caption = "", platform = "", when = ""] = line.split(",").map((p) => p.trim());
    if (!caption) continue;
    const item: BulkItem = { caption, platform: platform.toLowerCase() || "instagram" };
    if (when) {
      const t = new Date(when);
      if (!Number.isNaN(t.getTime())) item.scheduled_at = t.toISOString();
    }
    items.push(item);
  }
  return items;
}
