// Jump to any section by typing part of its name.
import { useEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { CornerDownLeft, Search } from "lucide-react";
import { Badge } from "../../components/Badge";
import { cx } from "../../components/cx";
import { useFocusTrap } from "../../components/useFocusTrap";
import { SIDEBAR, type SectionDef } from "./sections";

export interface PaletteEntry {
  def: SectionDef;
  groupLabel: string;
}

export function paletteEntries(): PaletteEntry[] {
  return SIDEBAR.map((def) => ({ def, groupLabel: def.group || "General" }));
}

/** Entries whose "label group" text contains the trimmed, lower-cased query. */
export function filterEntries(entries: PaletteEntry[], query: string): PaletteEntry[] {
  const q = query.trim().toLowerCase();
  if (!q) return entries;
  return entries.filter((e) => `${e.def.label} ${e.groupLabel}`.toLowerCase().includes(q));
}

export function CommandPalette({ open, onClose, onOpen }: { open: boolean; onClose: () => void; onOpen: (key: string) => void }) {
  const [query, setQuery] = useState("");
  const [sel, setSel] = useState(0);
  const listRef = useRef<HTMLUListElement>(null);
  const trap = useFocusTrap<HTMLDivElement>(onClose, open);
  const all = useMemo(paletteEntries, []);
  const shown = useMemo(() => filterEntries(all, query), [all, query]);

  useEffect(() => {
    if (open) {
      setQuery("");
      setSel(0);
    }
  }, [open]);

  useEffect(() => {
    listRef.current?.querySelector<HTMLElement>(`[data-index="${sel}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [sel]);

  if (!open) return null;
  const choose = (i: number) => {
    const e = shown[i];
    if (!e) return;
    onClose();
    onOpen(e.def.key);
  };
  let lastGroup = "";
  return createPortal(
    <div className="fixed inset-0 z-[65] flex items-start justify-center p-4 pt-[12vh]">
      <div className="absolute inset-0 bg-overlay" aria-hidden onClick={onClose} />
      <div
        ref={trap}
        role="dialog"
        aria-modal="true"
        aria-label="Command palette"
        className="relative flex max-h-[70vh] w-full max-w-xl flex-col overflow-hidden rounded-2xl border border-line bg-surface shadow-2xl"
      >
        <div className="flex items-center gap-3 border-b border-line px-4">
          <Search size={18} className="text-muted" aria-hidden />
          <input
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setSel(0);
            }}
            onKeyDown={(e) => {
              if (e.key === "ArrowDown") {
                e.preventDefault();
                setSel((s) => Math.min(s + 1, Math.max(shown.length - 1, 0)));
              } else if (e.key === "ArrowUp") {
                e.preventDefault();
                setSel((s) => Math.max(s - 1, 0));
              } else if (e.key === "Enter") {
                e.preventDefault();
                choose(sel);
              }
            }}
            placeholder="Search sections…"
            aria-label="Search sections…"
            role="combobox"
            aria-expanded
            aria-controls="ztv-palette-list"
            aria-activedescendant={shown[sel] ? `ztv-palette-${shown[sel].def.key}` : undefined}
            className="h-14 flex-1 bg-transparent text-base outline-none placeholder:text-muted"
          />
        </div>
        <ul ref={listRef} id="ztv-palette-list" role="listbox" aria-label="Sections" className="min-h-0 flex-1 overflow-y-auto p-2">
          {shown.length === 0 ? (
            <li className="px-3 py-8 text-center text-sm text-muted">No matches for “{query}”</li>
          ) : (
            shown.map((e, i) => {
              const header = e.groupLabel !== lastGroup ? e.groupLabel : null;
              lastGroup = e.groupLabel;
              const Icon = e.def.icon;
              return (
                <li key={e.def.key} role="presentation">
                  {header ? <div className="px-3 pb-1 pt-3 text-[11px] font-semibold uppercase tracking-wider text-muted">{header}</div> : null}
                  <div
                    id={`ztv-palette-${e.def.key}`}
                    role="option"
                    aria-selected={i === sel}
                    data-index={i}
                    onMouseEnter={() => setSel(i)}
                    onClick={() => choose(i)}
                    className={cx(
                      "flex cursor-pointer items-center gap-3 rounded-lg px-3 py-2.5 text-sm",
                      i === sel ? "bg-accent-soft text-fg" : "text-fg",
                    )}
                  >
                    <Icon size={17} className={i === sel ? "text-accent" : "text-muted"} aria-hidden />
                    <span className="flex-1">{e.def.label}</span>
                    {e.def.isNew ? <Badge tone="accent">NEW</Badge> : null}
                    {i === sel ? <CornerDownLeft size={14} className="text-muted" aria-hidden /> : null}
                  </div>
                </li>
              );
            })
          )}
        </ul>
        <div className="flex items-center gap-4 border-t border-line px-4 py-2 text-xs text-muted">
          <span>
            <kbd className="font-sans">↑↓</kbd> navigate
          </span>
          <span>
            <kbd className="font-sans">↵</kbd> open
          </span>
          <span className="ml-auto">
            {shown.length} {shown.length === 1 ? "section" : "sections"}
          </span>
        </div>
      </div>
    </div>,
    document.body,
  );
}
