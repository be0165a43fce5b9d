// Which sidebar items the user hid, kept per browser.
import { local } from "../storage";

export const HIDDEN_KEY = "ztv_sidebar_hidden";

export function readHidden(): Set<string> {
  try {
    const v = JSON.parse(local.get(HIDDEN_KEY) ?? "[]") as unknown;
    return new Set(Array.isArray(v) ? v.filter((k): k is string => typeof k === "string" && k !== "dashboard") : []);
  } catch {
    return new Set();
  }
}

export function saveHidden(hidden: Set<string>): void {
  hidden.delete("dashboard");
  local.set(HIDDEN_KEY, JSON.stringify([...hidden]));
  window.dispatchEvent(new Event("ztv:sidebarprefs"));
}

export function resetHidden(): void {
  local.remove(HIDDEN_KEY);
  window.dispatchEvent(new Event("ztv:sidebarprefs"));
}
