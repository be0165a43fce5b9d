// The session: a bearer token and the signed-in user record in browser storage.
// Reads prefer the tab store (an operator hand-off tab) over the local store; an ordinary
// sign-in always writes the local store so the session outlives the browser window.
import { local, readStore, removeStore, tab, writeStore } from "./storage";

export interface User {
  name?: string;
  email?: string;
  role?: string;
  [key: string]: unknown;
}

export interface AuthResponse {
  access_token: string;
  user: User;
}

/** Which store currently holds the token, if any. */
export function tokenStore(): "session" | "local" | null {
  if (readStore("session", "token")) return "session";
  if (readStore("local", "token")) return "local";
  return null;
}

export function getToken(): string | null {
  return tab.get("token") || local.get("token") || null;
}

export function saveAuth(token: string, user: User): void {
  local.set("token", token);
  local.set("user", JSON.stringify(user ?? {}));
}

export function currentUser(): User | null {
  const raw = tab.get("user") ?? local.get("user");
  if (!raw) return null;
  try {
    const parsed = JSON.parse(raw) as unknown;
    return parsed && typeof parsed === "object" ? (parsed as User) : null;
  } catch {
    return null;
  }
}

export function setStoredUser(user: User): void {
  local.set("user", JSON.stringify(user ?? {}));
}

/** Ends the session in this browser; the caller then goes to /login. */
export function logout(): void {
  for (const kind of ["session", "local"] as const) {
    removeStore(kind, "token");
    removeStore(kind, "user");
  }
}

/** Clears only the store that holds the token: a rejected hand-off leaves the operator's own session. */
export function clearRejectedSession(): void {
  const kind = tokenStore() ?? "local";
  removeStore(kind, "token");
  removeStore(kind, "user");
}

/** First word of the user's name, or the given fallback. */
export function firstName(user: User | null | undefined, fallback: string): string {
  const word = (user?.name ?? "").trim().split(/\s+/)[0];
  return word || fallback;
}

/**
 * Operator hand-off: the staff console opens `/app#imptoken=…&impuser=…` in a new tab.
 * The token (and user) move into this tab's store and the fragment leaves the address
 * without a new history entry.
 */
export function consumeHandoff(): void {
  try {
    const hash = window.location.hash.replace(/^#/, "");
    if (!hash) return;
    const q = new URLSearchParams(hash);
    const token = q.get("imptoken");
    if (!token) return;
    writeStore("session", "token", token);
    const user = q.get("impuser");
    if (user) writeStore("session", "user", user);
    const { pathname, search } = window.location;
    window.history.replaceState(window.history.state, "", pathname + search);
  } catch {
    /* a broken hand-off leaves the tab as it was */
  }
}
