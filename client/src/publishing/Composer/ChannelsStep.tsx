// Step 1: which brands and which networks the post goes to.
import { useId, useRef, useState } from "react";
import { Check, ChevronDown, CircleHelp } from "lucide-react";
import { Button } from "../../components/Button";
import { cx } from "../../components/cx";
import { PlatformIcon } from "../../engagement/PlatformIcon";
import { toast } from "../../foundation/toast";
import { toggleNetwork, toggleSkipped } from "./actions";
import {
  brandConnectedCount,
  brandNetworks,
  gridNetworks,
  netName,
  type ComposerAccount,
  type ComposerBrand,
} from "./model";
import { BrandIcon, NetBadge, Section, useDismiss, type StepProps } from "./parts";

interface ChannelsProps extends StepProps {
  brands: ComposerBrand[];
  accounts: ComposerAccount[];
  available: string[];
  accountsState: "loading" | "ready" | "failed";
  onRetryAccounts: () => void;
  onOpenAccounts: () => void;
  onNext: () => void;
}

function brandMenuLabel(selected: number[], selectable: ComposerBrand[], brands: ComposerBrand[]): string {
  if (selected.length === 0) return "Select brands";
  if (selectable.length > 0 && selectable.every((b) => selected.includes(b.id))) return "All brands";
  if (selected.length === 1) return brands.find((b) => b.id === selected[0])?.name ?? "1 brand";
  return `${selected.length} brands`;
}

function BrandMenu({ s, patch, brands, accounts }: StepProps & { brands: ComposerBrand[]; accounts: ComposerAccount[] }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const menuId = useId();
  useDismiss(open, box, () => setOpen(false));
  const counts = new Map(brands.map((b) => [b.id, brandConnectedCount(accounts, b.id)]));
  const selectable = brands.filter((b) => (counts.get(b.id) ?? 0) >= 1);
  const allSelected = selectable.length > 0 && selectable.every((b) => s.brands.includes(b.id));
  const chosen = s.brands.map((id) => brands.find((b) => b.id === id)).filter(Boolean) as ComposerBrand[];

  const pick = (b: ComposerBrand) => {
    if ((counts.get(b.id) ?? 0) === 0) {
      toast.error(`No social account connected for ${b.name} yet — connect one in Brands → Accounts.`);
      return;
    }
    patch({ brands: s.brands.includes(b.id) ? s.brands.filter((id) => id !== b.id) : [...s.brands, b.id] });
  };

  return (
    <div ref={box} className="relative">
      <button
        type="button"
        aria-haspopup="true"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen((o) => !o)}
        className="inline-flex h-10 items-center gap-2 rounded-lg border border-line bg-surface px-3 text-sm font-medium hover:bg-surface-2 cursor-pointer"
      >
        <span className="flex -space-x-1">
          {chosen.slice(0, 3).map((b) => (
            <BrandIcon key={b.id} brand={b} size={18} />
          ))}
        </span>
        <span className="max-w-48 truncate">{brandMenuLabel(s.brands, selectable, brands)}</span>
        <ChevronDown size={15} className="text-muted" aria-hidden />
      </button>
      {open ? (
        <div
          id={menuId}
          role="group"
          aria-label="Brands"
          className="absolute left-0 z-40 mt-1 w-72 rounded-xl border border-line bg-surface p-1 shadow-xl"
        >
          <button
            type="button"
            onClick={() => patch({ brands: allSelected ? [] : selectable.map((b) => b.id) })}
            aria-pressed={allSelected}
            className="flex w-full items-center gap-2 rounded-lg px-2.5 py-2 text-left text-sm font-medium hover:bg-surface-2 cursor-pointer"
          >
            <span className="flex-1">All brands</span>
            <span className="text-xs text-muted">{selectable.length}</span>
            {allSelected ? <Check size={15} className="text-accent" aria-hidden /> : null}
          </button>
          <div className="max-h-72 overflow-y-auto">
            {brands.map((b) => {
              const n = counts.get(b.id) ?? 0;
              const on = s.brands.includes(b.id);
              const tip =
                n === 0 ? "No social account connected yet" : `${n} social ${n === 1 ? "account" : "accounts"} connected`;
              return (
                <button
                  key={b.id}
                  type="button"
                  aria-pressed={on}
                  title={tip}
                  onClick={() => pick(b)}
                  className={cx(
                    "flex w-full items-center gap-2 rounded-lg px-2.5 py-2 text-left text-sm hover:bg-surface-2 cursor-pointer",
                    n === 0 && "opacity-60",
                  )}
                >
                  <BrandIcon brand={b} />
                  <span className="min-w-0 flex-1 truncate">{b.name}</span>
                  {n === 0 ? <span className="text-[11px] text-muted">no accounts</span> : <span className="text-xs text-muted">{n}</span>}
                  {on ? <Check size={15} className="text-accent" aria-hidden /> : null}
                </button>
              );
            })}
          </div>
          <div className="mt-1 flex items-center justify-between border-t border-line px-2.5 pb-1 pt-2 text-xs text-muted">
            <span>{s.brands.length ? `${s.brands.length} selected` : "None selected"}</span>
            <button type="button" onClick={() => patch({ brands: [] })} className="font-medium text-accent hover:underline cursor-pointer">
              Clear
            </button>
          </div>
        </div>
      ) : null}
    </div>
  );
}

const HELP: Array<[string, string]> = [
  ["Pick channels", "Choose the brands and platforms to post to."],
  ["Write once", "Tailor per platform if you like — AI drafts or improves it."],
  ["Add media & preview", "See exactly how each network renders your post."],
  ["Publish", "Post now, schedule a time, or add to your queue."],
];

function HowItWorks() {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const id = useId();
  useDismiss(open, box, () => setOpen(false));
  return (
    <div ref={box} className="relative">
      <button
        type="button"
        aria-expanded={open}
        aria-controls={open ? id : undefined}
        onClick={() => setOpen((o) => !o)}
        className="inline-flex h-8 items-center gap-1.5 rounded-lg px-2 text-sm text-muted hover:bg-surface-2 hover:text-fg cursor-pointer"
      >
        <CircleHelp size={16} aria-hidden /> How the Composer works
      </button>
      {open ? (
        <div id={id} role="note" className="absolute right-0 z-40 mt-1 w-80 rounded-xl border border-line bg-surface p-4 shadow-xl">
          <ol className="space-y-3">
            {HELP.map(([title, text], i) => (
              <li key={title} className="flex gap-3">
                <span className="flex h-6 w-6 shrink-0 items-center justify-center rounded-full bg-accent-soft text-xs font-bold text-accent">
                  {i + 1}
                </span>
                <span>
                  <span className="block text-sm font-semibold">{title}</span>
                  <span className="block text-xs text-muted">{text}</span>
                </span>
              </li>
            ))}
          </ol>
        </div>
      ) : null}
    </div>
  );
}

function RoutingTable({ s, patch, brands, accounts }: StepProps & { brands: ComposerBrand[]; accounts: ComposerAccount[] }) {
  const rows = s.brands.map((id) => brands.find((b) => b.id === id)).filter(Boolean) as ComposerBrand[];
  const routes = rows.map((b) => {
    const has = brandNetworks(accounts, b.id);
    const networks = s.networks.filter((n) => has.has(n));
    const off = s.skipped[b.id] ?? [];
    return { brand: b, networks, live: networks.filter((n) => !off.includes(n)) };
  });
  const publishing = routes.filter((r) => r.live.length > 0).length;
  return (
    <Section title="Where this posts" aside={<>· tap a network to switch it off for that brand · {publishing} publishing</>}>
      <ul className="divide-y divide-line rounded-xl border border-line" aria-label="Where this posts">
        {routes.map(({ brand, networks, live }) => (
          <li key={brand.id} className="flex flex-wrap items-center gap-3 px-3 py-2.5">
            <BrandIcon brand={brand} />
            <span className="min-w-0 flex-1 truncate text-sm font-medium">{brand.name}</span>
            {networks.length === 0 ? (
              <span className="text-xs text-muted">No selected network connected — skipped</span>
            ) : (
              <span className="flex flex-wrap gap-1.5">
                {networks.map((n) => {
                  const on = live.includes(n);
                  const tip = on
                    ? `Posting to ${netName(n)} — click to skip it for ${brand.name}`
                    : `${netName(n)} skipped for ${brand.name} — click to include`;
                  return (
                    <button
                      key={n}
                      type="button"
                      aria-pressed={on}
                      aria-label={tip}
                      title={tip}
                      onClick={() => patch(toggleSkipped(s, brand.id, n))}
                      className={cx("rounded-full transition-opacity cursor-pointer", !on && "opacity-30 grayscale")}
                    >
                      <PlatformIcon platform={n} variant="badge" size={12} />
                    </button>
                  );
                })}
              </span>
            )}
          </li>
        ))}
      </ul>
    </Section>
  );
}

export function ChannelsStep(props: ChannelsProps) {
  const { s, patch, brands, accounts, available, accountsState } = props;
  const editing = s.editingId !== null;
  const grid = gridNetworks(available);
  return (
    <div className="space-y-6">
      <div className="flex flex-wrap items-center gap-3">
        {!editing && brands.length > 0 ? <BrandMenu s={s} patch={patch} brands={brands} accounts={accounts} /> : null}
        <p className="text-sm text-muted">Pick where this post goes</p>
        <div className="ml-auto">
          <HowItWorks />
        </div>
      </div>

      <Section title="Platforms" aside={`${s.networks.length} selected`}>
        {accountsState === "loading" ? (
          <p role="status" className="text-sm text-muted">
            Loading your connected accounts…
          </p>
        ) : null}
        <div className="grid grid-cols-2 gap-2 sm:grid-cols-3 xl:grid-cols-4" role="group" aria-label="Platforms">
          {grid.map((n) => {
            const can = available.includes(n) || s.networks.includes(n);
            const on = s.networks.includes(n);
            return (
              <button
                key={n}
                type="button"
                aria-pressed={on}
                disabled={!can}
                title={can ? "Connected — click to post here" : "Not connected — add it under Brands → Accounts"}
                onClick={() => patch(toggleNetwork(s, n))}
                className={cx(
                  "flex items-center gap-2 rounded-xl border px-3 py-2.5 text-left text-sm transition-colors",
                  on ? "border-accent bg-accent-soft font-medium" : "border-line bg-surface hover:bg-surface-2",
                  can ? "cursor-pointer" : "cursor-not-allowed opacity-45",
                )}
              >
                <NetBadge network={n} size={11} title="" />
                <span className="min-w-0 flex-1 truncate">{netName(n)}</span>
                {on ? <Check size={15} className="text-accent" aria-hidden /> : null}
              </button>
            );
          })}
        </div>
        {accountsState === "failed" ? (
          <p role="alert" className="flex flex-wrap items-center gap-2 text-sm text-danger">
            Couldn't load your connected accounts.
            <Button size="sm" variant="secondary" onClick={props.onRetryAccounts}>
              Retry
            </Button>
          </p>
        ) : accountsState === "ready" && available.length === 0 && !editing ? (
          <p className="flex flex-wrap items-center gap-2 text-sm text-muted">
            No network is connected{s.brands.length ? " for the selected brands" : ""} yet — connect one in Brands → Accounts.
            <Button size="sm" variant="secondary" onClick={props.onOpenAccounts}>
              Open Brands
            </Button>
          </p>
        ) : null}
      </Section>

      {!editing && s.brands.length > 0 && s.networks.length > 0 ? (
        <RoutingTable s={s} patch={patch} brands={brands} accounts={accounts} />
      ) : null}

      <div className="flex justify-end">
        <Button onClick={props.onNext} disabled={s.networks.length === 0}>
          Next: Compose →
        </Button>
      </div>
    </div>
  );
}
