// Guarded browser storage: private modes and disabled storage throw on access, and no
// page may fail because of that. Reads fall back to null, writes are dropped.

type Area = "local" | "session";

function area(kind: Area): Storage | null {
  try {
    return kind === "local" ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

export function readStore(kind: Area, key: string): string | null {
  try {
    return area(kind)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStore(kind: Area, key: string, value: string): void {
  try {
    area(kind)?.setItem(key, value);
  } catch {
    /* storage unavailable: nothing to keep */
  }
}

export function removeStore(kind: Area, key: string): void {
  try {
    area(kind)?.removeItem(key);
  } catch {
    /* storage unavailable */
  }
}

export const local = {
  get: (key: string) => readStore("local", key),
  set: (key: string, value: string) => writeStore("local", key, value),
  remove: (key: string) => removeStore("local", key),
};

export const tab = {
  get: (key: string) => readStore("session", key),
  set: (key: string, value: string) => writeStore("session", key, value),
  remove: (key: string) => removeStore("session", key),
};
