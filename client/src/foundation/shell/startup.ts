// Pure decisions the shell makes at start.
import { normaliseKey } from "./sections";
import type { Workspace } from "../api/workspaces";

/** `?go=` first, then the fragment, then the stored section, else the dashboard. */
export function initialSection(search: string, hash: string, stored: string | null): { key: string; fromGo: boolean } {
  const go = new URLSearchParams(search).get("go");
  if (go) return { key: normaliseKey(go), fromGo: true };
  const frag = hash.replace(/^#/, "");
  if (frag) return { key: normaliseKey(decodeURIComponent(frag)), fromGo: false };
  return { key: normaliseKey(stored) || "dashboard", fromGo: false };
}

/** The stored workspace when it is in the list, else the first. */
export function pickWorkspace(list: Workspace[], stored: string | null): Workspace | null {
  const id = stored !== null && stored !== "" ? Number(stored) : NaN;
  return list.find((w) => w.id === id) ?? list[0] ?? null;
}
