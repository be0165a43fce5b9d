import { useId, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { cx } from "./cx";
import { useFocusTrap } from "./useFocusTrap";

export interface DialogProps {
  open: boolean;
  onClose: () => void;
  /** Accessible name; shown as the heading unless `hideTitle`. */
  title: ReactNode;
  /** When the name differs from the visible heading. */
  label?: string;
  description?: ReactNode;
  children?: ReactNode;
  footer?: ReactNode;
  size?: "sm" | "md" | "lg";
  /** A required decision: no close control, backdrop and Escape do nothing. */
  dismissible?: boolean;
  hideTitle?: boolean;
  closeLabel?: string;
  className?: string;
}

const WIDTHS = { sm: "max-w-sm", md: "max-w-lg", lg: "max-w-2xl" };

/** Modal dialog under the focus trap, drawn over a dimmed backdrop. */
export function Dialog({
  open,
  onClose,
  title,
  label,
  description,
  children,
  footer,
  size = "md",
  dismissible = true,
  hideTitle,
  closeLabel = "Close",
  className,
}: DialogProps) {
  const titleId = useId();
  const descId = useId();
  const ref = useFocusTrap<HTMLDivElement>(() => dismissible && onClose(), open);
  if (!open) return null;
  return createPortal(
    <div className="fixed inset-0 z-[60] flex items-center justify-center p-4">
      <div
        className="absolute inset-0 bg-overlay backdrop-blur-[2px]"
        aria-hidden
        onClick={() => dismissible && onClose()}
      />
      <div
        ref={ref}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        aria-labelledby={label ? undefined : titleId}
        aria-describedby={description ? descId : undefined}
        className={cx(
          "relative flex max-h-[90dvh] w-full flex-col overflow-hidden rounded-2xl border border-line bg-surface shadow-2xl outline-none",
          WIDTHS[size],
          className,
        )}
      >
        <div className={cx("flex items-start gap-3 px-5 pt-5", hideTitle && "sr-only")}>
          <div className="min-w-0 flex-1">
            <h2 id={titleId} className="text-lg font-semibold">
              {title}
            </h2>
            {description ? (
              <p id={descId} className="mt-1 text-sm text-muted">
                {description}
              </p>
            ) : null}
          </div>
          {dismissible && !hideTitle ? (
            <button
              type="button"
              onClick={onClose}
              aria-label={closeLabel}
              title={closeLabel}
              className="-mr-1 -mt-1 flex h-8 w-8 items-center justify-center rounded-lg text-muted hover:bg-surface-2 hover:text-fg cursor-pointer"
            >
              <X size={18} aria-hidden />
            </button>
          ) : null}
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-5 py-4">{children}</div>
        {footer ? <div className="flex flex-wrap justify-end gap-2 border-t border-line px-5 py-3">{footer}</div> : null}
      </div>
    </div>,
    document.body,
  );
}
