import { forwardRef, useRef, type InputHTMLAttributes } from "react";
import { Search, X } from "lucide-react";
import { IconButton } from "./Button";
import { Input } from "./Input";
import { cx } from "./cx";

type Props = Omit<InputHTMLAttributes<HTMLInputElement>, "type" | "value" | "onChange"> & {
  value: string;
  onValueChange: (value: string) => void;
  /** Names the field for assistive technology. */
  label: string;
  /** Names the button that empties the field. */
  clearLabel?: string;
  /** Classes of the box around the field (width, flex). */
  boxClassName?: string;
};

/** A search field: the magnifier, the text and, once there is text, a clear button that empties
 * it and leaves the focus in the field so the next word can be typed at once. */
export const SearchInput = forwardRef<HTMLInputElement, Props>(function SearchInput(
  { value, onValueChange, label, clearLabel = "Clear search", boxClassName, className, ...rest },
  ref,
) {
  const own = useRef<HTMLInputElement | null>(null);
  const setRef = (el: HTMLInputElement | null) => {
    own.current = el;
    if (typeof ref === "function") ref(el);
    else if (ref) ref.current = el;
  };
  return (
    <div className={cx("relative", boxClassName)}>
      <Search size={15} aria-hidden className="pointer-events-none absolute left-3 top-1/2 -translate-y-1/2 text-muted" />
      <Input
        ref={setRef}
        type="search"
        aria-label={label}
        value={value}
        onChange={(e) => onValueChange(e.target.value)}
        className={cx("pl-9 pr-10 [&::-webkit-search-cancel-button]:hidden", className)}
        {...rest}
      />
      {value ? (
        <IconButton
          label={clearLabel}
          className="absolute right-0.5 top-1/2 h-8 w-8 -translate-y-1/2"
          onClick={() => {
            onValueChange("");
            own.current?.focus();
          }}
        >
          <X size={15} aria-hidden />
        </IconButton>
      ) : null}
    </div>
  );
});
