// The shell's updater and process commands. Loaded on demand by installUpdate, so the
// entry chunk carries none of it.
import { Channel, invoke } from "./bridge";

/** Update record answered by the shell's own check. */
export interface HostUpdate {
  rid: number;
  currentVersion?: string;
  version?: string;
  date?: string;
  body?: string;
  rawJson?: unknown;
}

export function check(): Promise<HostUpdate | null> {
  return invoke<HostUpdate | null>("plugin:updater|check", {});
}

export function downloadAndInstall(update: HostUpdate): Promise<void> {
  // The command always takes a channel; nothing listens to its progress here.
  return invoke<void>("plugin:updater|download_and_install", { onEvent: new Channel(), rid: update.rid });
}

export function restart(): Promise<void> {
  return invoke<void>("plugin:process|restart", {});
}
