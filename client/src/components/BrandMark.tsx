import { cx } from "./cx";

/** The product's mark: a rounded square with a stylised Z. */
export function BrandMark({ size = 28, className }: { size?: number; className?: string }) {
  return (
    <svg width={size} height={size} viewBox="0 0 32 32" className={cx("shrink-0", className)} aria-hidden>
      <rect width="32" height="32" rx="9" fill="#14110F" />
      <path d="M10 10.5h12l-12 11h12" fill="none" stroke="#FF7A45" strokeWidth="3.2" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

/** Mark and name side by side. */
export function BrandLockup({ className }: { className?: string }) {
  return (
    <span className={cx("inline-flex items-center gap-2 font-display text-lg font-bold tracking-tight text-fg", className)}>
      <BrandMark />
      Zentrova
    </span>
  );
}
