import { useId, useRef, useState, type ReactNode } from "react";
import { CircleHelp } from "lucide-react";
import { cx } from "../components/cx";
import { useDismiss } from "../components/useDismiss";

export interface HelpEntry {
  title: ReactNode;
  text: ReactNode;
}

/** A "?" button with a small explanation under it; closes on a press outside or Escape. */
export function HelpPopover({
  label,
  intro,
  entries,
  footer,
  align = "right",
  className,
}: {
  label: string;
  intro?: ReactNode;
  entries: HelpEntry[];
  footer?: ReactNode;
  align?: "left" | "right";
  className?: string;
}) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const id = useId();
  useDismiss(box, open, () => setOpen(false));
  return (
    <div ref={box} className={cx("relative", className)}>
      <button
        type="button"
        aria-expanded={open}
        aria-controls={open ? id : undefined}
        onClick={() => setOpen((o) => !o)}
        className="inline-flex h-9 items-center gap-1.5 rounded-lg px-2 text-sm text-muted hover:bg-surface-2 hover:text-fg cursor-pointer"
      >
        <CircleHelp size={16} aria-hidden /> {label}
      </button>
      {open ? (
        <div
          id={id}
          role="note"
          aria-label={label}
          className={cx(
            "absolute z-40 mt-1 w-80 rounded-xl border border-line bg-surface p-4 text-left shadow-xl",
            align === "right" ? "right-0" : "left-0",
          )}
        >
          {intro ? <p className="mb-3 text-sm text-muted">{intro}</p> : null}
          <ul className="space-y-3">
            {entries.map((e, i) => (
              <li key={i}>
                <span className="block text-sm font-semibold">{e.title}</span>
                <span className="block text-xs text-muted">{e.text}</span>
              </li>
            ))}
          </ul>
          {footer ? <p className="mt-3 text-xs text-muted">{footer}</p> : null}
        </div>
      ) : null}
    </div>
  );
}
