import type { ReactNode } from "react";
import { cx } from "./cx";

const SIZES = {
  sm: "h-7 px-2.5 text-xs",
  md: "h-8 px-3 text-sm",
} as const;

/** A pill that is pressed on and off (a filter, a choice among a few); `on` is announced as
 * pressed to assistive technology. */
export function Chip({
  on,
  onClick,
  children,
  title,
  disabled,
  size = "md",
  className,
}: {
  on: boolean;
  onClick: () => void;
  children: ReactNode;
  title?: string;
  disabled?: boolean;
  size?: keyof typeof SIZES;
  className?: string;
}) {
  return (
    <button
      type="button"
      aria-pressed={on}
      title={title}
      disabled={disabled}
      onClick={onClick}
      className={cx(
        "inline-flex shrink-0 items-center gap-1.5 rounded-full border transition-colors cursor-pointer disabled:cursor-not-allowed disabled:opacity-50",
        SIZES[size],
        on ? "border-accent bg-accent-soft font-medium text-accent" : "border-line bg-surface text-fg hover:bg-surface-2",
        className,
      )}
    >
      {children}
    </button>
  );
}
