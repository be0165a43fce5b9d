// The view `calendar`: the workspace's posts on a month grid (a day strip on narrow screens, or a
// list), in the workspace's zone, clock and week start. Posts waiting to go out move to another
// day by drag and drop or from the keyboard, keeping their time of day.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ChevronLeft, ChevronRight, Eraser, Sparkles } from "lucide-react";
import { Button, IconButton } from "../components/Button";
import { cx } from "../components/cx";
import { networkLabel, PlatformIcon } from "../engagement/PlatformIcon";
import { errorText } from "../foundation/api";
import { getWorkspaceSettings } from "../foundation/api/workspaces";
import { MONTHS_LONG } from "../foundation/holidays/logic";
import { BrandPicker } from "../foundation/shell/BrandPicker";
import { cachedGet } from "../foundation/shell/cachedGet";
import type { SectionProps } from "../foundation/shell/sections";
import { toast } from "../foundation/toast";
import { utcToWallClock } from "../foundation/time";
import { ClearDialog, FillGapsDialog, type DialogAccount, type DialogBrand } from "./Calendar/Dialogs";
import { brandColours, dayKey, itemInstant, monthGrid, moved, orderNetworks, planDrop, weekdayHeaders } from "./Calendar/logic";
import { MonthGrid, STATUS_MARKS, type GridBrand } from "./Calendar/MonthGrid";
import { DayStrip, ListView } from "./Calendar/Views";
import { calendarItems, reschedule, type CalendarItem } from "./posts/api";
import { Chip } from "../components/Chip";

interface Settings {
  weekStart: "sunday" | "monday";
  twentyFour: boolean;
  zone: string;
}

const DEFAULTS: Settings = { weekStart: "sunday", twentyFour: false, zone: "" };

function listOf<T>(data: unknown): T[] {
  if (Array.isArray(data)) return data as T[];
  const items = (data as { items?: unknown } | null)?.items;
  return Array.isArray(items) ? (items as T[]) : [];
}

function useNarrow(): boolean {
  const query = "(max-width: 767px)";
  const [narrow, setNarrow] = useState(() => typeof window.matchMedia === "function" && window.matchMedia(query).matches);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const m = window.matchMedia(query);
    const on = () => setNarrow(m.matches);
    m.addEventListener("change", on);
    return () => m.removeEventListener("change", on);
  }, []);
  return narrow;
}

function Placeholder() {
  return (
    <div aria-hidden className="grid grid-cols-7 gap-px overflow-hidden rounded-2xl border border-line bg-line">
      {weekdayHeaders("sunday").map((d) => (
        <div key={d} className="bg-surface-2 py-1.5 text-center text-xs text-muted">
          {d}
        </div>
      ))}
      {Array.from({ length: 42 }, (_, i) => (
        <div key={i} className="min-h-28 animate-pulse bg-surface" />
      ))}
    </div>
  );
}

export default function Calendar({ workspaceId, go }: SectionProps) {
  const [settings, setSettings] = useState<Settings>(DEFAULTS);
  const [items, setItems] = useState<CalendarItem[] | null>(null);
  const [brandId, setBrandId] = useState<number | null>(null);
  const [network, setNetwork] = useState("");
  const [mode, setMode] = useState<"grid" | "list">("grid");
  const [brands, setBrands] = useState<Array<GridBrand & DialogBrand>>([]);
  const [accounts, setAccounts] = useState<DialogAccount[]>([]);
  const [dialog, setDialog] = useState<"" | "fill" | "clear">("");
  const [filling, setFilling] = useState(false);
  const narrow = useNarrow();
  const loads = useRef(0);

  const todayKey = dayKey(new Date().toISOString(), settings.zone);
  const [month, setMonth] = useState(() => ({ year: Number(todayKey.slice(0, 4)), month: Number(todayKey.slice(5, 7)) - 1 }));
  const [selected, setSelected] = useState(todayKey);

  useEffect(() => {
    if (!workspaceId) return;
    getWorkspaceSettings(workspaceId).then(
      (s) => {
        const zone = typeof s.timezone === "string" ? s.timezone : "";
        setSettings({ weekStart: s.week_start === "monday" ? "monday" : "sunday", twentyFour: s.time_format === "24h", zone });
        // The month and day shown at first are the workspace's today.
        const today = utcToWallClock(new Date(), zone).slice(0, 10);
        setMonth({ year: Number(today.slice(0, 4)), month: Number(today.slice(5, 7)) - 1 });
        setSelected(today);
      },
      () => setSettings(DEFAULTS),
    );
    cachedGet(`/workspaces/${workspaceId}/brands`).then((d) => setBrands(listOf(d)), () => undefined);
    cachedGet(`/workspaces/${workspaceId}/accounts`).then((d) => setAccounts(listOf(d)), () => undefined);
  }, [workspaceId]);

  const load = useCallback(() => {
    if (!workspaceId) return;
    const n = ++loads.current;
    calendarItems(workspaceId, brandId).then(
      (list) => n === loads.current && setItems(list),
      () => n === loads.current && setItems([]),
    );
  }, [workspaceId, brandId]);
  useEffect(load, [load]);

  const networks = useMemo(() => orderNetworks([...new Set((items ?? []).flatMap((i) => i.platforms ?? []))]), [items]);
  const visible = useMemo(() => (items ?? []).filter((i) => !network || (i.platforms ?? []).includes(network)), [items, network]);
  const byDay = useMemo(() => {
    const map = new Map<string, CalendarItem[]>();
    for (const i of visible) {
      const key = dayKey(itemInstant(i), settings.zone);
      if (!key) continue;
      const list = map.get(key) ?? [];
      list.push(i);
      map.set(key, list);
    }
    for (const list of map.values()) list.sort((a, b) => (itemInstant(a) ?? "").localeCompare(itemInstant(b) ?? ""));
    return map;
  }, [visible, settings.zone]);
  const cells = useMemo(() => monthGrid(month.year, month.month, settings.weekStart), [month, settings.weekStart]);
  const monthPrefix = `${month.year}-${String(month.month + 1).padStart(2, "0")}`;

  const goMonth = (delta: number) => {
    const d = new Date(Date.UTC(month.year, month.month + delta, 1));
    const next = { year: d.getUTCFullYear(), month: d.getUTCMonth() };
    setMonth(next);
    const prefix = `${next.year}-${String(next.month + 1).padStart(2, "0")}`;
    setSelected(todayKey.startsWith(prefix) ? todayKey : `${prefix}-01`);
  };

  const move = async (item: CalendarItem, target: string) => {
    if (!workspaceId) return;
    const plan = planDrop(item, target, settings.zone, Date.now());
    if (plan.kind === "none") return;
    if (plan.kind === "past") {
      toast.error("That date is in the past. Drop it on a future day.");
      return;
    }
    if (plan.ask && !(await toast.confirm(plan.ask, { confirmText: "Move it" }))) return;
    const before = items;
    setItems((list) => (list ?? []).map((i) => (i.id === item.id ? moved(i, plan.at) : i)));
    try {
      await reschedule(workspaceId, item.id, plan.at);
      toast.success("Post rescheduled.");
    } catch (err) {
      setItems(before);
      toast.error(errorText(err, "Couldn't reschedule."));
    }
  };

  const legend = useMemo(() => {
    const seen = new Map<string, { name: string; colour: string }>();
    for (const i of items ?? []) {
      const key = String(i.brand_id ?? "none");
      if (!seen.has(key)) seen.set(key, { name: i.brand_id == null ? "No brand" : i.brand_name || "Brand", colour: brandColours(i).bg });
    }
    return [...seen.entries()];
  }, [items]);

  return (
    <div className="space-y-4">
      <div className="flex flex-wrap items-center gap-2">
        <IconButton label="Previous month" onClick={() => goMonth(-1)}>
          <ChevronLeft size={18} aria-hidden />
        </IconButton>
        <h2 className="min-w-40 text-center text-lg font-semibold" aria-live="polite">
          {MONTHS_LONG[month.month]} {month.year}
        </h2>
        <IconButton label="Next month" onClick={() => goMonth(1)}>
          <ChevronRight size={18} aria-hidden />
        </IconButton>
        <Button
          size="sm"
          variant="secondary"
          onClick={() => {
            setMonth({ year: Number(todayKey.slice(0, 4)), month: Number(todayKey.slice(5, 7)) - 1 });
            setSelected(todayKey);
          }}
        >
          Today
        </Button>
        <BrandPicker workspaceId={workspaceId} value={brandId} onChange={setBrandId} />
        <div className="ml-auto flex flex-wrap items-center gap-2">
          <Button size="sm" variant="secondary" icon={<Sparkles size={15} aria-hidden />} busy={filling} onClick={() => setDialog("fill")}>
            Fill gaps
          </Button>
          <Button size="sm" variant="secondary" icon={<Eraser size={15} aria-hidden />} title="Clear unpublished posts (drafts, scheduled, pending)" onClick={() => setDialog("clear")}>
            Clear
          </Button>
          <div role="group" aria-label="View" className="inline-flex rounded-lg border border-line p-0.5">
            {(["grid", "list"] as const).map((m) => (
              <button
                key={m}
                type="button"
                aria-pressed={mode === m}
                onClick={() => setMode(m)}
                className={cx("h-8 rounded-md px-3 text-sm cursor-pointer", mode === m ? "bg-accent-soft font-medium text-accent" : "text-muted")}
              >
                {m === "grid" ? "Month grid" : "List"}
              </button>
            ))}
          </div>
        </div>
      </div>

      {networks.length > 1 ? (
        <div role="group" aria-label="Network filter" className="flex flex-wrap gap-1.5">
          <Chip on={network === ""} onClick={() => setNetwork("")}>
            All
          </Chip>
          {networks.map((n) => (
            <button
              key={n}
              type="button"
              aria-pressed={network === n}
              title={networkLabel(n)}
              aria-label={`Filter by ${networkLabel(n)}`}
              onClick={() => setNetwork((cur) => (cur === n ? "" : n))}
              className={cx("rounded-full p-0.5 cursor-pointer", network === n ? "ring-2 ring-accent" : "")}
            >
              <PlatformIcon platform={n} variant="badge" size={12} />
            </button>
          ))}
        </div>
      ) : null}

      {items === null ? (
        <Placeholder />
      ) : mode === "list" ? (
        <ListView items={visible.filter((i) => dayKey(itemInstant(i), settings.zone).startsWith(monthPrefix))} zone={settings.zone} twentyFour={settings.twentyFour} />
      ) : narrow ? (
        <DayStrip cells={cells} byDay={byDay} selected={selected} onSelect={setSelected} zone={settings.zone} twentyFour={settings.twentyFour} />
      ) : (
        <MonthGrid
          cells={cells}
          byDay={byDay}
          todayKey={todayKey}
          weekStart={settings.weekStart}
          zone={settings.zone}
          twentyFour={settings.twentyFour}
          brands={brands}
          onMove={(item, key) => void move(item, key)}
        />
      )}

      {items && items.length && mode === "grid" ? (
        <ul aria-label="Legend" className="flex flex-wrap gap-x-4 gap-y-1 text-xs text-muted">
          {legend.map(([key, b]) => (
            <li key={key} className="flex items-center gap-1.5">
              <span aria-hidden className="h-2.5 w-2.5 rounded-sm" style={{ background: b.colour }} />
              {b.name}
            </li>
          ))}
          <li className="flex items-center gap-1.5">
            <span aria-hidden>{STATUS_MARKS.published}</span> Published
          </li>
          <li className="flex items-center gap-1.5">
            <span aria-hidden>{STATUS_MARKS.scheduled}</span> Scheduled
          </li>
        </ul>
      ) : null}

      {workspaceId ? (
        <>
          <FillGapsDialog
            open={dialog === "fill"}
            workspaceId={workspaceId}
            startBrand={brandId}
            brands={brands}
            accounts={accounts}
            onClose={() => setDialog("")}
            onBusy={setFilling}
            onConnect={() => {
              setDialog("");
              go("settings", { tab: "accounts" });
            }}
          />
          <ClearDialog
            open={dialog === "clear"}
            workspaceId={workspaceId}
            startBrand={brandId}
            brands={brands}
            accounts={accounts}
            onClose={() => setDialog("")}
            onCleared={load}
          />
        </>
      ) : null}
    </div>
  );
}
