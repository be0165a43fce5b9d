// Notices for the return from a social network's sign-in page (`?meta=connected&n=2`, …).
export interface ConnectionReturn {
  kind: "success" | "error";
  message: string;
  section: string;
}

const KEYS = ["meta", "ig", "threads", "pinterest", "youtube", "google_business", "google_drive"] as const;

const SUCCESS: Record<(typeof KEYS)[number], string> = {
  meta: "",
  ig: "Instagram connected! 🎉",
  threads: "Threads connected! 🎉",
  pinterest: "Pinterest connected! 🎉",
  youtube: "YouTube connected! 🎉",
  google_business: "Google Business connected! 🎉",
  google_drive: "Google Drive connected! 🎉",
};

const FAILED_ORDER: Array<[string, string]> = [
  ["google_drive", "Google Drive"],
  ["google_business", "Google Business"],
  ["youtube", "YouTube"],
  ["pinterest", "Pinterest"],
  ["threads", "Threads"],
  ["ig", "Instagram"],
];

export function readConnectionReturn(search: string): ConnectionReturn | null {
  const q = new URLSearchParams(search);
  if (!KEYS.some((k) => q.has(k))) return null;
  for (const k of KEYS) {
    if (q.get(k) !== "connected") continue;
    if (k === "meta") {
      const n = q.get("n");
      const count = n !== null ? ` ${n} account${n === "1" ? "" : "s"} linked.` : "";
      return { kind: "success", message: `Facebook connected!${count} 🎉`, section: "social" };
    }
    return { kind: "success", message: SUCCESS[k], section: k === "google_drive" ? "media" : "social" };
  }
  const network = FAILED_ORDER.find(([k]) => q.has(k))?.[1] ?? "Facebook";
  const reason = q.get("reason");
  return {
    kind: "error",
    message: reason ? `${network}: ${reason}` : `${network} connection failed or was cancelled. Try again.`,
    section: "",
  };
}
