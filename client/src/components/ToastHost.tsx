import { useSyncExternalStore, type ReactElement } from "react";
import { TriangleExclamationPoint, CircleCheck, Info, X, CircleX } from "lucide-react";
import { runNoticeAction, subscribeToasts, toast, toastSnapshot, type Notice, type ToastVariant } from "../foundation/toast";
import { Button } from "./Button";
import { cx } from "./cx";
import { Dialog } from "./Dialog";
import { Spinner } from "./Loader";

const ICONS: Record<ToastVariant, ReactElement> = {
  success: <CircleCheck size={18} className="text-success" aria-hidden />,
  error: <CircleX size={18} className="text-danger" aria-hidden />,
  info: <Info size={18} className="text-accent" aria-hidden />,
  warn: <TriangleExclamationPoint size={18} className="text-warn" aria-hidden />,
  loading: <Spinner className="text-accent text-lg" />,
};

function NoticeRow({ n }: { n: Notice }) {
  return (
    <div
      role={n.variant === "error" ? "alert" : "status"}
      className="pointer-events-auto flex w-full items-start gap-3 rounded-xl border border-line bg-surface px-4 py-3 text-sm shadow-lg"
      data-variant={n.variant}
    >
      <span className="mt-0.5">{ICONS[n.variant]}</span>
      <p className="min-w-0 flex-1 break-words text-fg">{n.msg}</p>
      {n.action ? (
        <button
          type="button"
          onClick={() => runNoticeAction(n)}
          className="shrink-0 font-semibold text-accent hover:underline cursor-pointer"
        >
          {n.action.label}
        </button>
      ) : null}
      {n.variant !== "loading" ? (
        <button
          type="button"
          aria-label="Dismiss"
          onClick={() => toast.dismiss(n.id)}
          className="-mr-1 shrink-0 rounded text-muted hover:text-fg cursor-pointer"
        >
          <X size={16} aria-hidden />
        </button>
      ) : null}
    </div>
  );
}

/** Draws every notice and the one confirmation; mounted once at the top of the client. */
export function ToastHost() {
  const { notices, confirm } = useSyncExternalStore(subscribeToasts, toastSnapshot, toastSnapshot);
  const ordered = [...notices.filter((n) => n.variant === "loading"), ...notices.filter((n) => n.variant !== "loading")];
  return (
    <>
      <div
        aria-live="polite"
        className="pointer-events-none fixed right-4 top-4 z-[70] flex w-[min(380px,calc(100vw-2rem))] flex-col gap-2"
      >
        {ordered.map((n) => (
          <NoticeRow key={n.id} n={n} />
        ))}
      </div>
      <Dialog
        open={!!confirm}
        onClose={() => confirm?.answer(false)}
        title="Confirm"
        hideTitle
        size="sm"
        footer={
          confirm ? (
            <>
              <Button variant="secondary" onClick={() => confirm.answer(false)}>
                {confirm.cancelText || "Cancel"}
              </Button>
              <Button variant={confirm.danger ? "danger" : "primary"} onClick={() => confirm.answer(true)}>
                {confirm.confirmText || "Confirm"}
              </Button>
            </>
          ) : null
        }
      >
        <p className={cx("text-sm text-fg whitespace-pre-line")}>{confirm?.msg}</p>
      </Dialog>
    </>
  );
}
