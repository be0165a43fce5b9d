// A searchable picker of the time zones the browser knows.
import { useCallback, useMemo, useRef, useState } from "react";
import { Check, ChevronDown } from "lucide-react";
import { Input } from "../../components/Input";
import { useDismiss } from "../../components/useDismiss";
import { allZones, searchZones, shortOffset } from "./settingsModel";

export function zoneButtonText(zone: string | undefined): string {
  if (!zone) return "Select";
  const place = zone.split("/").pop()!.replace(/_/g, " ");
  const offset = shortOffset(zone);
  return offset ? `${place} ${offset}` : place;
}

export function TimezonePicker({ value, onChange, label }: { value: string | undefined; onChange: (zone: string) => void; label: string }) {
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const box = useRef<HTMLDivElement>(null);
  const close = useCallback(() => {
    setOpen(false);
    setQuery("");
  }, []);
  useDismiss(box, open, close);
  const zones = useMemo(() => allZones(), []);
  const shown = open ? searchZones(zones, query) : [];
  return (
    <div ref={box} className="relative">
      <button
        type="button"
        aria-label={label}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="inline-flex h-9 items-center gap-2 rounded-lg border border-line bg-surface px-3 text-sm cursor-pointer"
      >
        {zoneButtonText(value)} <ChevronDown size={14} aria-hidden />
      </button>
      {open ? (
        <div className="absolute right-0 z-30 mt-1 w-72 rounded-xl border border-line bg-surface p-2 shadow-xl">
          <Input autoFocus aria-label="Search cities or timezones" placeholder="Search cities or timezones" value={query} onChange={(e) => setQuery(e.target.value)} />
          <ul role="listbox" aria-label="Time zones" className="mt-2 max-h-64 overflow-y-auto">
            {shown.map((z) => (
              <li key={z}>
                <button
                  type="button"
                  role="option"
                  aria-selected={z === value}
                  onClick={() => {
                    onChange(z);
                    close();
                  }}
                  className="flex w-full items-center justify-between rounded-lg px-2 py-1.5 text-left text-sm hover:bg-surface-2 cursor-pointer"
                >
                  <span>
                    {z} <span className="text-muted">({shortOffset(z)})</span>
                  </span>
                  {z === value ? <Check size={14} aria-hidden /> : null}
                </button>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
    </div>
  );
}
