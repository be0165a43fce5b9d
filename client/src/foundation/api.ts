// The one request object for the service API and the conventions around it.
// Pages call the typed endpoint functions in foundation/api/*.ts (or beside their
// section), which use `api`; nothing else talks to the service through its own client.
import axios, { AxiosError, type AxiosInstance, type AxiosResponse } from "axios";
import { serviceOrigin } from "../desktop/buildInfo";
import { clearRejectedSession, getToken } from "./session";

export const DEFAULT_TIMEOUT = 120_000;
export const PLAN_LIMIT_TEXT = "You've reached your plan limit. Upgrade to continue.";

export function apiBase(): string {
  return `${serviceOrigin()}/api`;
}

/** Paths where a 401 means a wrong password or code, not an ended session. */
function onSignInPage(): boolean {
  const p = window.location.pathname;
  return p.startsWith("/login") || p.startsWith("/signup");
}

/** What every failed answer goes through before the caller sees it. */
export function onFailedResponse(status: number | undefined, data: unknown): void {
  if (status === 401) {
    if (onSignInPage()) return;
    clearRejectedSession();
    window.location.assign("/login");
    return;
  }
  if (status === 402) {
    const detail = data && typeof data === "object" ? (data as { detail?: unknown }).detail : undefined;
    const message = typeof detail === "string" && detail ? detail : PLAN_LIMIT_TEXT;
    window.dispatchEvent(new CustomEvent("ztv:upgrade", { detail: { message } }));
  }
}

function createApi(): AxiosInstance {
  const instance = axios.create({ baseURL: apiBase(), timeout: DEFAULT_TIMEOUT });
  instance.interceptors.request.use((config) => {
    // Looked up at send time: a sign-in without a reload is used by the very next request.
    const token = getToken();
    if (token) config.headers.set("Authorization", `Bearer ${token}`);
    return config;
  });
  instance.interceptors.response.use(
    (r) => r,
    (error: unknown) => {
      if (axios.isAxiosError(error) && error.response) onFailedResponse(error.response.status, error.response.data);
      return Promise.reject(error);
    },
  );
  return instance;
}

export const api: AxiosInstance = createApi();

export type ApiError = AxiosError<{ detail?: unknown }>;

/** HTTP status of a failed call, if the service answered. */
export function errorStatus(err: unknown): number | undefined {
  return axios.isAxiosError(err) ? err.response?.status : undefined;
}

/**
 * The words to show for a failed call: the service's `detail` when it sent a sentence,
 * otherwise the page's own fallback. Never a status code or exception text.
 */
export function errorText(err: unknown, fallback: string): string {
  if (axios.isAxiosError(err)) {
    const detail = (err.response?.data as { detail?: unknown } | undefined)?.detail;
    if (typeof detail === "string" && detail.trim()) return detail;
    // Validation answers may carry a list of problems; show the first one's message.
    if (Array.isArray(detail) && detail.length && typeof detail[0]?.msg === "string") return detail[0].msg;
  }
  return fallback;
}

/** Saves a downloaded file (requested with responseType "blob") under `filename`. */
export function saveDownload(response: AxiosResponse<Blob> | Blob, filename: string, type?: string): void {
  const data = response instanceof Blob ? response : response.data;
  const blob = type && data.type !== type ? new Blob([data], { type }) : data;
  const url = URL.createObjectURL(blob);
  const a = document.createElement("a");
  a.href = url;
  a.download = filename;
  a.rel = "noopener";
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

/**
 * A save that must still reach the service while the page closes (the composer's draft
 * on page hide). It cannot use `api`, whose requests die with the page.
 */
export function keepAliveSave(path: string, body: unknown): void {
  let base = "/api";
  try {
    base = api.defaults.baseURL || base;
  } catch {
    /* keep the page-origin default */
  }
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  const token = getToken();
  if (token) headers.Authorization = `Bearer ${token}`;
  try {
    void fetch(base + path, { method: "POST", keepalive: true, headers, body: JSON.stringify(body) }).catch(() => undefined);
  } catch {
    /* the page is going away */
  }
}

/** Anonymous read of a public path on the page's own origin; failures read as nothing. */
export async function publicGet<T>(path: string): Promise<T | null> {
  try {
    const r = await fetch(`/api${path}`);
    if (!r.ok) return null;
    return (await r.json()) as T;
  } catch {
    return null;
  }
}

/** Address of the service's event stream; the token rides in the query since streams carry no headers. */
export function eventsUrl(): string | null {
  const token = getToken();
  if (!token) return null;
  return `${api.defaults.baseURL ?? apiBase()}/events?token=${encodeURIComponent(token)}`;
}
