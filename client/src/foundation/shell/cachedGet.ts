// A short-lived memory of GET answers, shared by the sections of one page life.
import { api } from "../api";

interface Entry {
  at: number;
  value?: unknown;
  pending?: Promise<unknown>;
}

const memory = new Map<string, Entry>();

export const CACHE_TTL = 60_000;

/**
 * GET through `api`, remembered under the exact path. A fresh answer is reused without a
 * request; callers that arrive while a request runs share it; a failure is forgotten.
 */
export function cachedGet<T = unknown>(path: string, ttl: number = CACHE_TTL): Promise<T> {
  const now = Date.now();
  const hit = memory.get(path);
  if (hit?.pending) return hit.pending as Promise<T>;
  if (hit && "value" in hit && now - hit.at < ttl) return Promise.resolve(hit.value as T);
  const pending = api.get<T>(path).then(
    (r) => {
      memory.set(path, { at: Date.now(), value: r.data });
      return r.data;
    },
    (err: unknown) => {
      memory.delete(path);
      throw err;
    },
  );
  memory.set(path, { at: now, pending });
  return pending;
}

/** Forgets every remembered path that contains `text`. */
export function invalidateCached(text: string): void {
  for (const key of [...memory.keys()]) if (key.includes(text)) memory.delete(key);
}

/**
 * Forgets a workspace's brand and account lists, which brand pickers read: called after any
 * change to a brand or an account, so a picker elsewhere never shows a stale choice.
 */
export function invalidateBrandsAndAccounts(workspaceId: number): void {
  invalidateCached(`/workspaces/${workspaceId}/brands`);
  invalidateCached(`/workspaces/${workspaceId}/accounts`);
}
