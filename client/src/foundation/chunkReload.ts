// Recovery from a chunk that can no longer be fetched (a deployment replaced it): reload
// the page, but at most once per ten seconds so a chunk that keeps failing cannot loop.
import { tab } from "./storage";

export const CHUNK_RELOAD_KEY = "ztv_chunk_reloaded_at";
export const CHUNK_RELOAD_WINDOW = 10_000;

const CHUNK_MESSAGES = /Loading chunk|ChunkLoadError|dynamically imported module|Importing a module script failed/i;

export function isChunkFailure(message: unknown): boolean {
  return typeof message === "string" && CHUNK_MESSAGES.test(message);
}

/** Returns true when it reloaded. */
export function chunkReloadGuard(now: number = Date.now(), reload: () => void = () => window.location.reload()): boolean {
  const last = Number(tab.get(CHUNK_RELOAD_KEY) ?? 0) || 0;
  if (now - last < CHUNK_RELOAD_WINDOW) return false;
  tab.set(CHUNK_RELOAD_KEY, String(now));
  reload();
  return true;
}

function messageOf(reason: unknown): unknown {
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && "message" in reason) return (reason as { message: unknown }).message;
  return reason;
}

/** Listens for the bundler's preload failures and for chunk errors that escape to the window. */
export function installChunkReloadGuard(): void {
  window.addEventListener("vite:preloadError", (e) => {
    e.preventDefault();
    chunkReloadGuard();
  });
  window.addEventListener("error", (e) => {
    if (isChunkFailure(e.message) || isChunkFailure(messageOf(e.error))) chunkReloadGuard();
  });
  window.addEventListener("unhandledrejection", (e) => {
    if (isChunkFailure(messageOf(e.reason))) chunkReloadGuard();
  });
}
