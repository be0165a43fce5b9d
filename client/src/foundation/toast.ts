// The client-wide notice and confirmation facility. Pages raise notices only through
// `toast`; one host (components/ToastHost) draws them. Lifetimes are kept here so that
// every notice ends on time whether or not the host is drawing at that moment.

export type ToastVariant = "success" | "error" | "info" | "warn" | "loading";

export interface ToastAction {
  label: string;
  onAction: () => unknown;
}

export interface Notice {
  id: number;
  variant: ToastVariant;
  msg: string;
  ttl?: number;
  persist?: boolean;
  action?: ToastAction;
}

export interface ConfirmRequest {
  id: number;
  msg: string;
  confirmText?: string;
  cancelText?: string;
  danger?: boolean;
  answer: (ok: boolean) => void;
}

export interface ToastState {
  notices: Notice[];
  confirm: ConfirmRequest | null;
}

const ERROR_TTL = 6500;
const DEFAULT_TTL = 3800;
const UPDATED_TTL = 4200;

let counter = 0;
let state: ToastState = { notices: [], confirm: null };
const timers = new Map<number, ReturnType<typeof setTimeout>>();
const listeners = new Set<() => void>();

function emit(next: ToastState) {
  state = next;
  listeners.forEach((l) => l());
}

function schedule(id: number, ms: number) {
  clearTimeout(timers.get(id));
  timers.set(
    id,
    setTimeout(() => remove(id), ms),
  );
}

function remove(id: number) {
  clearTimeout(timers.get(id));
  timers.delete(id);
  if (!state.notices.some((n) => n.id === id)) return;
  emit({ ...state, notices: state.notices.filter((n) => n.id !== id) });
}

function push(notice: Omit<Notice, "id">): number {
  const id = ++counter;
  emit({ ...state, notices: [...state.notices, { ...notice, id }] });
  if (!notice.persist) schedule(id, notice.ttl ?? (notice.variant === "error" ? ERROR_TTL : DEFAULT_TTL));
  return id;
}

export const toast = {
  success: (msg: string, ttl?: number) => push({ variant: "success", msg, ttl }),
  error: (msg: string, ttl?: number) => push({ variant: "error", msg, ttl }),
  info: (msg: string, ttl?: number) => push({ variant: "info", msg, ttl }),
  warn: (msg: string, ttl?: number) => push({ variant: "warn", msg, ttl }),
  action: (msg: string, opts: { label: string; onAction: () => unknown; ttl?: number }) =>
    push({ variant: "info", msg, ttl: opts.ttl ?? 6000, action: { label: opts.label, onAction: opts.onAction } }),
  loading: (msg: string) => push({ variant: "loading", msg, persist: true }),
  update(id: number, patch: Partial<Omit<Notice, "id">>) {
    if (!state.notices.some((n) => n.id === id)) return;
    emit({
      ...state,
      notices: state.notices.map((n) => (n.id === id ? { ...n, ...patch, persist: false } : n)),
    });
    schedule(id, patch.ttl ?? (patch.variant === "error" ? ERROR_TTL : UPDATED_TTL));
  },
  dismiss: (id: number) => remove(id),
  /** Asks a question in a modal; true for the confirm button, false for cancel or Escape. */
  confirm(msg: string, opts: { confirmText?: string; cancelText?: string; danger?: boolean } = {}): Promise<boolean> {
    return new Promise<boolean>((resolve) => {
      // One question at a time: a newer request replaces the one on screen, which counts as declined.
      state.confirm?.answer(false);
      const id = ++counter;
      const answer = (ok: boolean) => {
        if (state.confirm?.id === id) emit({ ...state, confirm: null });
        resolve(ok);
      };
      emit({ ...state, confirm: { id, msg, ...opts, answer } });
    });
  },
};

export function subscribeToasts(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function toastSnapshot(): ToastState {
  return state;
}

/** Pressing a notice's action runs it and removes the notice, even when the action fails. */
export function runNoticeAction(notice: Notice): void {
  try {
    const r = notice.action?.onAction();
    if (r instanceof Promise) r.catch(() => undefined);
  } catch {
    /* the notice goes away regardless */
  }
  remove(notice.id);
}
