// The brand cards: search, sort, favourites and drag (or keyboard) reordering.
import { useEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent } from "react";
import { Building, FileText, GripVertical, Globe, Plus, Search, Star } from "lucide-react";
import { Button } from "../../components/Button";
import { ComingSoonPanel } from "../../components/ComingSoonPanel";
import { EmptyState } from "../../components/EmptyState";
import { Select } from "../../components/Select";
import { cx } from "../../components/cx";
import type { Brand } from "./api";
import { channelsOf, matchesSearch, moveBefore, sortBrands, SORTS, type SortKey } from "./logic";
import { BrandIcon, ChannelBadges } from "./parts";
import { SearchInput } from "../../components/SearchInput";

export interface BrandListProps {
  brands: Brand[];
  canManage: boolean;
  onOpen: (id: number) => void;
  onAdd: () => void;
  onFavorite: (brand: Brand) => void;
  /** A new order chosen by the user, every brand included. */
  onReorder: (next: Brand[]) => void;
}

function Count({ value, label, title }: { value: number; label: string; title: string }) {
  return (
    <div title={title} className="flex flex-col">
      <span className="text-base font-semibold tabular-nums">{value}</span>
      <span className="text-[11px] uppercase tracking-wide text-muted">{label}</span>
    </div>
  );
}

export function BrandList({ brands, canManage, onOpen, onAdd, onFavorite, onReorder }: BrandListProps) {
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<SortKey>("recent");
  const [dragging, setDragging] = useState<number | null>(null);
  const [over, setOver] = useState<number | null>(null);
  const [announce, setAnnounce] = useState("");
  const [focusHandle, setFocusHandle] = useState<number | null>(null);
  const handles = useRef(new Map<number, HTMLButtonElement>());

  const dragEnabled = sort === "recent" && search.trim() === "" && canManage;
  const shown = useMemo(
    () => (dragEnabled ? brands : sortBrands(brands.filter((b) => matchesSearch(b, search)), sort)),
    [brands, dragEnabled, search, sort],
  );

  // A keyboard move re-orders the DOM, which drops focus; give it back to the moved card's handle.
  useEffect(() => {
    if (focusHandle == null) return;
    handles.current.get(focusHandle)?.focus();
    setFocusHandle(null);
  }, [focusHandle, brands]);

  if (brands.length === 0) {
    return (
      <ComingSoonPanel
        badge=""
        icon={<Building size={24} aria-hidden />}
        title="No brands yet"
        text="Add a brand from its website — the AI crawls it, learns its voice and gets it ready to post."
        action={
          <Button icon={<Plus size={16} aria-hidden />} onClick={onAdd}>
            Add brand
          </Button>
        }
      />
    );
  }

  const drop = (target: number) => {
    if (dragging != null && dragging !== target) onReorder(moveBefore(brands, dragging, target));
    setDragging(null);
    setOver(null);
  };

  const keyMove = (e: KeyboardEvent, brand: Brand) => {
    const i = brands.findIndex((b) => b.id === brand.id);
    const step = e.key === "ArrowUp" || e.key === "ArrowLeft" ? -1 : e.key === "ArrowDown" || e.key === "ArrowRight" ? 1 : 0;
    if (!step) return;
    e.preventDefault();
    const neighbour = brands[i + step];
    if (!neighbour) return;
    onReorder(moveBefore(brands, brand.id, neighbour.id));
    setFocusHandle(brand.id);
    setAnnounce(`${brand.name} moved to position ${i + step + 1} of ${brands.length}.`);
  };

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-3">
        <SearchInput label="Search brands" placeholder="Search brands…" value={search} onValueChange={setSearch} boxClassName="min-w-56 flex-1" />
        <label className="flex items-center gap-2 text-sm text-muted">
          Sort by
          <Select
            aria-label="Sort by"
            value={sort}
            onChange={(e) => setSort(e.target.value as SortKey)}
            options={SORTS}
            className="w-40"
          />
        </label>
        {canManage ? (
          <Button icon={<Plus size={16} aria-hidden />} onClick={onAdd}>
            Add brand
          </Button>
        ) : null}
      </div>
      <p className="text-sm text-muted">
        {brands.length} {brands.length === 1 ? "brand" : "brands"}
        {dragEnabled ? " · drag cards to reorder" : ""}
      </p>
      <p className="sr-only" aria-live="polite">
        {announce}
      </p>
      {shown.length === 0 ? (
        <EmptyState icon={<Search size={22} aria-hidden />} title={`No brands match “${search.trim()}”`} text="Try another name, domain or word." />
      ) : (
        <ul className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3" aria-label="Brands">
          {shown.map((b) => {
            const channels = channelsOf(b);
            return (
              <li
                key={b.id}
                data-brand={b.id}
                draggable={dragEnabled}
                onDragStart={(e: DragEvent) => {
                  setDragging(b.id);
                  e.dataTransfer.effectAllowed = "move";
                  e.dataTransfer.setData("text/plain", String(b.id));
                }}
                onDragOver={(e: DragEvent) => {
                  if (dragging == null) return;
                  e.preventDefault();
                  setOver(b.id);
                }}
                onDragLeave={() => setOver((o) => (o === b.id ? null : o))}
                onDrop={(e: DragEvent) => {
                  e.preventDefault();
                  drop(b.id);
                }}
                onDragEnd={() => {
                  setDragging(null);
                  setOver(null);
                }}
                onClick={() => onOpen(b.id)}
                className={cx(
                  "group relative flex cursor-pointer flex-col gap-3 rounded-2xl border bg-surface p-4 shadow-xs transition-colors hover:border-accent",
                  over === b.id && dragging !== b.id ? "border-accent ring-3 ring-accent-soft" : "border-line",
                  dragging === b.id && "opacity-50",
                )}
                style={b.accent_color ? { borderTopColor: b.accent_color, borderTopWidth: 3 } : undefined}
              >
                <div className="flex items-start gap-3">
                  {dragEnabled ? (
                    <button
                      type="button"
                      ref={(el) => {
                        if (el) handles.current.set(b.id, el);
                        else handles.current.delete(b.id);
                      }}
                      aria-label={`Reorder ${b.name}`}
                      title="Drag, or use the arrow keys, to reorder"
                      onClick={(e) => e.stopPropagation()}
                      onKeyDown={(e) => keyMove(e, b)}
                      className="-ml-1 mt-2 cursor-grab rounded text-muted hover:text-fg"
                    >
                      <GripVertical size={16} aria-hidden />
                    </button>
                  ) : null}
                  <BrandIcon brand={b} size={44} />
                  <div className="min-w-0 flex-1">
                    <h3 className="truncate text-base font-semibold">
                      <button
                        type="button"
                        onClick={(e) => {
                          e.stopPropagation();
                          onOpen(b.id);
                        }}
                        className="max-w-full truncate text-left hover:underline cursor-pointer"
                      >
                        {b.name}
                      </button>
                    </h3>
                    {b.domain ? (
                      <p className="flex items-center gap-1 truncate text-xs text-muted">
                        <Globe size={12} aria-hidden /> {b.domain}
                      </p>
                    ) : null}
                  </div>
                  <button
                    type="button"
                    aria-pressed={!!b.is_favorite}
                    aria-label={b.is_favorite ? `Remove ${b.name} from favourites` : `Add ${b.name} to favourites`}
                    title={b.is_favorite ? "Remove from favourites" : "Add to favourites"}
                    onClick={(e) => {
                      e.stopPropagation();
                      onFavorite(b);
                    }}
                    className={cx(
                      "rounded-lg p-1.5 transition-colors cursor-pointer",
                      b.is_favorite ? "text-amber-500" : "text-muted hover:text-amber-500",
                    )}
                  >
                    <Star size={18} aria-hidden fill={b.is_favorite ? "currentColor" : "none"} />
                  </button>
                </div>
                {b.description ? <p className="line-clamp-2 text-sm text-muted">{b.description}</p> : null}
                <ChannelBadges brand={b} />
                {b.status !== "ready" ? (
                  <p className="text-xs font-medium text-warn">
                    <FileText size={12} aria-hidden className="mr-1 inline" />
                    {b.status}
                  </p>
                ) : null}
                <div className="mt-auto grid grid-cols-3 gap-2 border-t border-line pt-3">
                  <Count value={channels.length} label="Networks" title="Connected networks" />
                  <Count value={b.pages_crawled ?? 0} label="Pages" title="Pages crawled" />
                  <Count value={b.post_count ?? 0} label="Posts" title="Posts created" />
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
