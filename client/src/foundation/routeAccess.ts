// Which paths the native build keeps reachable. Everything else is replaced by /app.
export const NATIVE_ALLOWED = ["/login", "/signup", "/forgot-password", "/reset-password", "/app", "/admin", "/approve", "/bio"];

/** True when the path equals an allowed prefix or continues it with "/". */
export function isNativeAllowed(path: string): boolean {
  return NATIVE_ALLOWED.some((p) => path === p || path.startsWith(p + "/"));
}
