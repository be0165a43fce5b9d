import { forwardRef, type SelectHTMLAttributes } from "react";
import { ChevronDown } from "lucide-react";
import { cx } from "./cx";

export interface SelectOption {
  value: string;
  label: string;
  disabled?: boolean;
}

/** Native select in the kit's look: keyboard and screen-reader behaviour come from the platform. */
export const Select = forwardRef<
  HTMLSelectElement,
  SelectHTMLAttributes<HTMLSelectElement> & { options: SelectOption[] }
>(function Select({ options, className, ...rest }, ref) {
  return (
    <div className={cx("relative", className)}>
      <select
        ref={ref}
        className="h-10 w-full appearance-none rounded-lg border border-line bg-surface pl-3 pr-9 text-sm text-fg focus:border-accent focus:outline-none focus:ring-3 focus:ring-accent-soft cursor-pointer"
        {...rest}
      >
        {options.map((o) => (
          <option key={o.value} value={o.value} disabled={o.disabled}>
            {o.label}
          </option>
        ))}
      </select>
      <ChevronDown size={16} aria-hidden className="pointer-events-none absolute right-3 top-1/2 -translate-y-1/2 text-muted" />
    </div>
  );
});
