// The rules behind the API & Integrations cards: the addresses shown, how a key row reads, and
// the connector set-up (a fresh key of its own, after asking when keys already exist).
import type { ApiKey } from "../api/settings";

export const CONNECTOR_KEY_LABEL = "AI assistant (Claude / ChatGPT)";
export const API_KEY_LABEL = "API key";
export const CONNECTOR_FALLBACK = "Couldn't set up the connector. Try again.";
export const EXISTING_KEY_QUESTION =
  "You already have an API key. A connector needs its own fresh key (an existing key's secret can't be shown again). Create a new connector key? Your other keys keep working.";

/** The assistant's page for adding a custom connector (a build setting). */
export const ASSISTANT_CONNECTORS_URL: string =
  import.meta.env.VITE_ASSISTANT_CONNECTORS_URL ?? "https://claude.ai/settings/connectors";

const bare = (origin: string) => origin.replace(/\/+$/, "");

/** The private connector address: the key rides in the query, as assistants only take a URL. */
export function connectorUrl(origin: string, key: string): string {
  return `${bare(origin)}/api/mcp?key=${encodeURIComponent(key)}`;
}

export function publicApiBase(origin: string): string {
  return `${bare(origin)}/api/v1`;
}

/** A key's row: the visible prefix, then label, last use and whether it was revoked. */
export function keyRow(key: ApiKey, formatDate: (iso: string) => string = shortDate): { masked: string; detail: string } {
  const used = key.last_used_at ? `used ${formatDate(key.last_used_at)}` : "never used";
  return { masked: `${key.prefix}••••`, detail: `${key.label} · ${used}${key.revoked ? " · revoked" : ""}` };
}

function shortDate(iso: string): string {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? iso : d.toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" });
}

/** A request that creates and publishes a post, ready to paste into a terminal. */
export function sampleRequest(base: string): string {
  const body = JSON.stringify({ caption: "Hello from the Zentrova API 👋", platforms: ["x", "linkedin"], publish: true });
  return [`curl -X POST ${base}/posts \\`, `  -H "X-API-Key: ztv_your_key" \\`, `  -H "Content-Type: application/json" \\`, `  -d '${body}'`].join(
    "\n",
  );
}

export const ENDPOINTS: { method: "GET" | "POST"; paths: string[] }[] = [
  { method: "GET", paths: ["/me", "/brands", "/accounts", "/posts", "/stats"] },
  { method: "POST", paths: ["/posts", "/posts/{id}/publish"] },
];

export interface ConnectorSteps {
  listKeys: () => Promise<ApiKey[]>;
  confirm: (question: string) => Promise<boolean>;
  createKey: (label: string) => Promise<{ key: string }>;
}

/**
 * Makes the connector's key and answers its address, or null when the person declined. Only live
 * keys prompt the question (a revoked one is no key to keep); a key list that cannot be read counts
 * as none. A failed create throws.
 */
export async function setUpConnector(origin: string, steps: ConnectorSteps): Promise<string | null> {
  const existing = await steps.listKeys().catch(() => [] as ApiKey[]);
  if (existing.some((k) => !k.revoked) && !(await steps.confirm(EXISTING_KEY_QUESTION))) return null;
  const { key } = await steps.createKey(CONNECTOR_KEY_LABEL);
  return connectorUrl(origin, key);
}
