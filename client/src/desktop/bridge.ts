// The only module that touches the host's injected globals. Everything else asks
// `isNativeHost()` / `isMobileHost()` and calls the typed wrappers below.
//
// Host kinds are decided at the moment of use, never cached: the desktop shell injects
// its bridge before page scripts run, but tests and the mobile shell may add theirs later.

interface HostBridge {
  invoke: (cmd: string, args?: Record<string, unknown>, options?: unknown) => Promise<unknown>;
  transformCallback?: (fn: (value: unknown) => void, once?: boolean) => number;
  unregisterCallback?: (id: number) => void;
}

type HostWindow = Window & {
  __MOLVEN__?: { core?: { invoke?: HostBridge["invoke"] } };
  __MOLVEN_INTERNALS__?: Partial<HostBridge>;
  Nauvel?: unknown;
};

function host(): HostWindow {
  return window as HostWindow;
}

function desktopBridge(): HostBridge | null {
  const w = host();
  const core = w.__MOLVEN__?.core;
  if (core && typeof core.invoke === "function") {
    return { ...(w.__MOLVEN_INTERNALS__ ?? {}), invoke: core.invoke.bind(core) } as HostBridge;
  }
  const internals = w.__MOLVEN_INTERNALS__;
  if (internals && typeof internals.invoke === "function") return internals as HostBridge;
  return null;
}

/** Running inside the desktop shell. */
export function isNativeHost(): boolean {
  return desktopBridge() !== null;
}

/** Running inside the mobile shell. */
export function isMobileHost(): boolean {
  return typeof host().Nauvel !== "undefined" && host().Nauvel !== null;
}

/** Sends a page command; rejects when there is no desktop host or the shell refuses. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = desktopBridge();
  if (!b) return Promise.reject(new Error("no desktop host"));
  try {
    return Promise.resolve(b.invoke(cmd, args)) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

/**
 * A stream of ordered messages from the shell. It serialises as `__CHANNEL__:<id>`;
 * messages are delivered strictly by index and the callback is dropped after the end.
 */
export class Channel<T = unknown> {
  readonly id: number;
  private next = 0;
  private end: number | null = null;
  private early = new Map<number, T>();
  constructor(private onMessage: (m: T) => void = () => undefined) {
    const b = desktopBridge();
    if (!b?.transformCallback) throw new Error("no desktop host");
    const unregister = b.unregisterCallback?.bind(b);
    this.id = b.transformCallback((raw) => {
      const msg = raw as { index: number; message?: T; end?: boolean };
      if (msg.end) this.end = msg.index;
      else this.early.set(msg.index, msg.message as T);
      while (this.early.has(this.next)) {
        const m = this.early.get(this.next) as T;
        this.early.delete(this.next);
        this.next += 1;
        this.onMessage(m);
      }
      if (this.end !== null && this.next >= this.end) unregister?.(this.id);
    });
  }
  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

/** Opens a link or file address with the system's handler (the user's browser). */
export function shellOpen(path: string): Promise<void> {
  return invoke<void>("plugin:shell|open", { path });
}

/** Hands an address to the mobile shell's system browser. */
export function mobileOpen(url: string): void {
  window.open(url, "_system");
}
