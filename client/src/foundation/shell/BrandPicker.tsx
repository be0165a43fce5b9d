// Brand filter drop-down shared by the sections that filter by brand.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Check, ChevronDown } from "lucide-react";
import { cx } from "../../components/cx";
import { useDismiss } from "../../components/useDismiss";
import { toast } from "../toast";
import { cachedGet } from "./cachedGet";

export interface PickerBrand {
  id: number;
  name: string;
  account_count?: number;
  is_favorite?: boolean;
  favicon_url?: string;
  logo_url?: string;
}

interface PickerAccount {
  status?: string;
  brand_id?: number | null;
}

function listOf<T>(data: unknown): T[] {
  if (Array.isArray(data)) return data as T[];
  const items = (data as { items?: unknown })?.items;
  return Array.isArray(items) ? (items as T[]) : [];
}

/** Most accounts first, then favourites, then by name. */
export function sortBrands(brands: PickerBrand[]): PickerBrand[] {
  return [...brands].sort(
    (a, b) =>
      (b.account_count ?? 0) - (a.account_count ?? 0) ||
      Number(!!b.is_favorite) - Number(!!a.is_favorite) ||
      a.name.localeCompare(b.name),
  );
}

function BrandIcon({ brand }: { brand: PickerBrand }) {
  const src = brand.favicon_url || brand.logo_url;
  if (src) return <img src={src} alt="" className="h-5 w-5 shrink-0 rounded" />;
  return (
    <span aria-hidden className="flex h-5 w-5 shrink-0 items-center justify-center rounded bg-accent-soft text-[10px] font-bold text-accent">
      {brand.name.slice(0, 1).toUpperCase()}
    </span>
  );
}

export function BrandPicker({
  workspaceId,
  value,
  onChange,
}: {
  workspaceId: number | null;
  value: number | null;
  onChange: (brandId: number | null) => void;
}) {
  const [brands, setBrands] = useState<PickerBrand[]>([]);
  const [connected, setConnected] = useState<Set<number> | null>(null);
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const closeMenu = useCallback(() => setOpen(false), []);

  useEffect(() => {
    if (!workspaceId) return;
    let alive = true;
    cachedGet(`/workspaces/${workspaceId}/brands`)
      .then((d) => alive && setBrands(listOf<PickerBrand>(d)))
      .catch(() => undefined);
    cachedGet(`/workspaces/${workspaceId}/accounts`)
      .then((d) => {
        if (!alive) return;
        const ids = listOf<PickerAccount>(d)
          .filter((a) => a.status === "connected" && a.brand_id != null)
          .map((a) => a.brand_id as number);
        setConnected(new Set(ids));
      })
      .catch(() => alive && setConnected(null));
    return () => {
      alive = false;
    };
  }, [workspaceId]);

  useDismiss(box, open, closeMenu);

  const sorted = useMemo(() => sortBrands(brands), [brands]);
  if (brands.length === 0) return null;
  const chosen = brands.find((b) => b.id === value) ?? null;
  const noAccounts = (b: PickerBrand) => connected !== null && !connected.has(b.id);

  const pick = (b: PickerBrand | null) => {
    if (b && noAccounts(b)) {
      toast.warn(`No social account connected for ${b.name} yet — connect one in Brands → Accounts.`);
      return;
    }
    onChange(b ? b.id : null);
    setOpen(false);
  };

  return (
    <div ref={box} className="relative inline-block">
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="inline-flex h-9 items-center gap-2 rounded-lg border border-line bg-surface px-3 text-sm font-medium hover:bg-surface-2 cursor-pointer"
      >
        {chosen ? <BrandIcon brand={chosen} /> : null}
        <span className="max-w-40 truncate">{chosen ? chosen.name : "All brands"}</span>
        <ChevronDown size={15} className="text-muted" aria-hidden />
      </button>
      {open ? (
        <ul
          role="listbox"
          aria-label="Brand"
          className="absolute left-0 z-40 mt-1 max-h-80 w-64 overflow-y-auto rounded-xl border border-line bg-surface p-1 shadow-xl"
        >
          <li role="option" aria-selected={value === null}>
            <button type="button" onClick={() => pick(null)} className="flex w-full items-center gap-2 rounded-lg px-2.5 py-2 text-left text-sm hover:bg-surface-2 cursor-pointer">
              <span className="flex-1">All brands</span>
              {value === null ? <Check size={15} className="text-accent" aria-hidden /> : null}
            </button>
          </li>
          {sorted.map((b) => {
            const grey = noAccounts(b);
            return (
              <li key={b.id} role="option" aria-selected={value === b.id} aria-disabled={grey || undefined}>
                <button
                  type="button"
                  onClick={() => pick(b)}
                  title={grey ? "No social account connected yet" : undefined}
                  className={cx(
                    "flex w-full items-center gap-2 rounded-lg px-2.5 py-2 text-left text-sm hover:bg-surface-2 cursor-pointer",
                    grey && "opacity-50",
                  )}
                >
                  <BrandIcon brand={b} />
                  <span className="min-w-0 flex-1 truncate">{b.name}</span>
                  {grey ? <span className="text-[11px] text-muted">no accounts</span> : null}
                  {value === b.id ? <Check size={15} className="text-accent" aria-hidden /> : null}
                </button>
              </li>
            );
          })}
        </ul>
      ) : null}
    </div>
  );
}
