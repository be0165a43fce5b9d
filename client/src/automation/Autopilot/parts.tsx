// Small pieces the Autopilot page's tabs share: a titled block, a pressable chip, the "how it works"
// pop-over and the network label.
import { useCallback, useRef, useState, type ReactNode } from "react";
import { CircleHelp } from "lucide-react";
import { Button } from "../../components/Button";
import { cx } from "../../components/cx";
import { useDismiss } from "../../components/useDismiss";

export function Block({ title, hint, children, actions }: { title: ReactNode; hint?: ReactNode; children: ReactNode; actions?: ReactNode }) {
  return (
    <section className="rounded-2xl border border-line bg-surface p-4 shadow-xs">
      <div className="mb-3 flex flex-wrap items-center justify-between gap-2">
        <h3 className="text-sm font-semibold">
          {title} {hint ? <span className="font-normal text-muted">{hint}</span> : null}
        </h3>
        {actions}
      </div>
      {children}
    </section>
  );
}


/** A "How … works" button with its steps in a pop-over that closes on an outside press or Escape. */
export function HowItWorks({ label, steps }: { label: string; steps: Array<[string, string]> }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useDismiss(box, open, close);
  return (
    <div ref={box} className="relative">
      <Button variant="secondary" size="sm" icon={<CircleHelp size={15} aria-hidden />} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {label}
      </Button>
      {open ? (
        <div role="dialog" aria-label={label} className="absolute right-0 z-30 mt-2 w-80 rounded-2xl border border-line bg-surface p-4 shadow-xl">
          <ol className="flex flex-col gap-3">
            {steps.map(([title, text], i) => (
              <li key={title} className="flex gap-3">
                <span className="flex h-6 w-6 shrink-0 items-center justify-center rounded-full bg-accent-soft text-xs font-semibold text-accent">
                  {i + 1}
                </span>
                <span className="text-sm">
                  <span className="font-medium">{title}</span>
                  <span className="block text-muted">{text}</span>
                </span>
              </li>
            ))}
          </ol>
        </div>
      ) : null}
    </div>
  );
}

export function Counter({ label, value, onClick }: { label: string; value: ReactNode; onClick?: () => void }) {
  const body = (
    <>
      <span className="text-[11px] uppercase tracking-wide text-muted">{label}</span>
      <span className="text-lg font-semibold tabular-nums">{value}</span>
    </>
  );
  const cls = "flex flex-col items-start rounded-2xl border border-line bg-surface px-4 py-3 text-left shadow-xs";
  return onClick ? (
    <button type="button" onClick={onClick} className={cx(cls, "cursor-pointer hover:bg-surface-2")}>
      {body}
    </button>
  ) : (
    <div className={cls}>{body}</div>
  );
}
