// Release offers: asking the service, reading the release manifests, and installing
// through the shell's updater with a download fallback.
import { shellOpen } from "./bridge";
import { BUILD_TARGET, CLIENT_VERSION, isNativeBuild, serviceOrigin } from "./buildInfo";
import { local } from "../foundation/storage";

export interface UpdateOffer {
  version: string;
  notes: string;
  size: number;
  url: string;
  required: boolean;
}

export interface ReleaseManifest {
  version: string;
  notes: string;
  size: number;
  url: string;
}

export interface InstallResult {
  mode: "installed" | "download";
  error: string;
}

export const SKIP_KEY = "update_skip_version";
export const NO_PACKAGE = "updater found no package (version/target mismatch)";

/** Asks the service whether a newer release exists; every failure reads as no offer. */
export async function checkForUpdate(): Promise<UpdateOffer | null> {
  if (!isNativeBuild() || !CLIENT_VERSION) return null;
  const platform = BUILD_TARGET === "android" ? "android" : "desktop";
  try {
    const r = await fetch(
      `${serviceOrigin()}/api/app/update?platform=${platform}&current=${encodeURIComponent(CLIENT_VERSION)}`,
      { cache: "no-store" },
    );
    if (!r.ok) return null;
    const body = (await r.json()) as Record<string, unknown>;
    if (body?.has_update !== true) return null;
    return {
      version: String(body.version ?? ""),
      notes: typeof body.notes === "string" ? body.notes : "",
      size: typeof body.size === "number" ? body.size : 0,
      url: typeof body.url === "string" ? body.url : "",
      required: body.required === true,
    };
  } catch {
    return null;
  }
}

export async function readReleaseManifest(target: "desktop" | "android" = BUILD_TARGET): Promise<ReleaseManifest> {
  const origin = serviceOrigin();
  const file = target === "android" ? "android.json" : "latest.json";
  const r = await fetch(`${origin}/downloads/${file}?t=${Date.now()}`, { cache: "no-store" });
  if (!r.ok) throw new Error("manifest unavailable");
  const m = (await r.json()) as {
    version?: string;
    notes?: string;
    size?: number;
    url?: string;
    platforms?: Record<string, { url?: string }>;
  };
  const url =
    m.url ||
    m.platforms?.["windows-x86_64"]?.url ||
    origin + (target === "android" ? "/downloads/Zentrova.apk" : "/downloads/Zentrova-Setup.exe");
  return { version: m.version ?? "", notes: m.notes ?? "", size: typeof m.size === "number" ? m.size : 0, url };
}

function failureText(e: unknown): string {
  let text = "";
  if (e instanceof Error) text = e.message;
  else if (typeof e === "string") text = e;
  else if (e && typeof e === "object" && "message" in e) text = String((e as { message: unknown }).message);
  else if (e !== undefined && e !== null) text = String(e);
  return (text || "updater error").slice(0, 200);
}

/** Installs through the shell; when it cannot, hands the installer's address to the browser. */
export async function installUpdate(offer: UpdateOffer): Promise<InstallResult> {
  let error = "";
  try {
    const updater = await import("./hostUpdater");
    const update = await updater.check();
    if (update) {
      await updater.downloadAndInstall(update);
      await updater.restart();
      return { mode: "installed", error: "" };
    }
    error = NO_PACKAGE;
  } catch (e) {
    error = failureText(e);
  }
  try {
    await shellOpen(offer.url);
  } catch {
    try {
      window.open(offer.url, "_blank");
    } catch {
      /* nothing left to try */
    }
  }
  return { mode: "download", error };
}

/** "1.5 MB", "293 KB", or nothing when the size is unknown. */
export function formatSize(bytes: number | null | undefined): string {
  if (!bytes) return "";
  const mib = bytes / 1_048_576;
  if (mib >= 1) return `${mib.toFixed(1)} MB`;
  return `${Math.round(bytes / 1024)} KB`;
}

export function isSkipped(version: string): boolean {
  return !!version && local.get(SKIP_KEY) === version;
}

export function skipVersion(version: string): void {
  local.set(SKIP_KEY, version);
}
