// Build constants and the native flag.
//
// The embedded desktop copy is built with the native flag on. The hosted build turns the
// same behaviour on for one tab when it is opened with `?native=1` (the desktop window
// loads /app?native=1): the mark is kept in the tab store, which lives as long as the tab
// and survives full navigations inside it, including the round trip through a social
// network's sign-in page. A new tab or window starts without it.
import { tab } from "../foundation/storage";

export const NATIVE_TAB_KEY = "ztv_native";

export const BUILD_TARGET: "desktop" | "android" =
  __ZTV_BUILD_TARGET__ === "android" ? "android" : "desktop";

export const CLIENT_VERSION: string = __ZTV_CLIENT_VERSION__;

/** Origin of the service: a build setting for the native copy, the page's own origin otherwise. */
export function serviceOrigin(): string {
  if (__ZTV_SERVICE_ORIGIN__) return __ZTV_SERVICE_ORIGIN__;
  return typeof window !== "undefined" ? window.location.origin : "";
}

/** Host name of the service origin, used to keep its own links inside the window. */
export function serviceHost(): string {
  try {
    return new URL(serviceOrigin()).host;
  } catch {
    return "";
  }
}

/** Called once at start-up: remembers `?native=1` for the rest of this tab's life. */
export function rememberNativeQuery(search: string = window.location.search): void {
  if (new URLSearchParams(search).get("native") === "1") tab.set(NATIVE_TAB_KEY, "1");
}

export function isNativeBuild(): boolean {
  return __ZTV_NATIVE_BUILD__ || tab.get(NATIVE_TAB_KEY) === "1";
}
