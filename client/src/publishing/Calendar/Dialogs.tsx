// The calendar's two dialogs: fill empty days with AI posts, and clear unpublished posts.
import { useEffect, useState } from "react";
import { Button } from "../../components/Button";
import { Dialog } from "../../components/Dialog";
import { Input } from "../../components/Input";
import { Select } from "../../components/Select";
import { networkLabel, PlatformIcon } from "../../engagement/PlatformIcon";
import { errorText } from "../../foundation/api";
import { toast } from "../../foundation/toast";
import { clearUnpublished, fillGaps, type ClearFilter } from "../posts/api";
import { preferredOrder } from "./logic";
import { Chip } from "../../components/Chip";

export interface DialogBrand {
  id: number;
  name: string;
}

export interface DialogAccount {
  platform: string;
  brand_id?: number | null;
  status?: string;
}

/** Networks with a connected account for the brand (any brand when none is chosen). */
export function connectedNetworks(accounts: DialogAccount[], brandId: number | null): string[] {
  return preferredOrder(
    accounts.filter((a) => a.status === "connected" && (brandId === null || a.brand_id === brandId)).map((a) => a.platform),
  );
}

function NetworkChips({ networks, chosen, onToggle }: { networks: string[]; chosen: string[]; onToggle: (n: string) => void }) {
  return (
    <div role="group" aria-label="Networks" className="flex flex-wrap gap-1.5">
      {networks.map((n) => (
        <Chip key={n} on={chosen.includes(n)} onClick={() => onToggle(n)}>
          <PlatformIcon platform={n} size={14} /> {networkLabel(n)}
        </Chip>
      ))}
    </div>
  );
}

function BrandSelect({ brands, value, onChange, none }: { brands: DialogBrand[]; value: number | null; onChange: (id: number | null) => void; none: string }) {
  return (
    <label className="flex flex-col gap-1 text-sm font-medium">
      Brand
      <Select
        value={value === null ? "" : String(value)}
        onChange={(e) => onChange(e.target.value ? Number(e.target.value) : null)}
        options={[{ value: "", label: none }, ...brands.map((b) => ({ value: String(b.id), label: b.name }))]}
      />
    </label>
  );
}

const toggle = (list: string[], n: string) => (list.includes(n) ? list.filter((x) => x !== n) : [...list, n]);

function todayUtc(): string {
  return new Date().toISOString().slice(0, 10);
}

export function FillGapsDialog({
  open,
  workspaceId,
  startBrand,
  brands,
  accounts,
  onClose,
  onBusy,
  onConnect,
}: {
  open: boolean;
  workspaceId: number;
  startBrand: number | null;
  brands: DialogBrand[];
  accounts: DialogAccount[];
  onClose: () => void;
  onBusy: (busy: boolean) => void;
  onConnect: () => void;
}) {
  const [brandId, setBrandId] = useState<number | null>(startBrand);
  const [chosen, setChosen] = useState<string[]>([]);
  const [horizon, setHorizon] = useState("14");
  const [until, setUntil] = useState("");
  const [error, setError] = useState("");

  useEffect(() => {
    if (!open) return;
    setBrandId(startBrand);
    setChosen([]);
    setHorizon("14");
    setUntil("");
    setError("");
  }, [open, startBrand]);

  const networks = connectedNetworks(accounts, brandId);
  const changeBrand = (id: number | null) => {
    const keep = connectedNetworks(accounts, id);
    setBrandId(id);
    setChosen((c) => c.filter((n) => keep.includes(n)));
  };
  const start = async () => {
    if (horizon === "until" && !until) {
      setError("Pick a date to fill until.");
      return;
    }
    onClose();
    onBusy(true);
    try {
      await fillGaps(workspaceId, {
        brand_id: brandId,
        platforms: chosen,
        ...(horizon === "until" ? { until } : { horizon_days: Number(horizon) }),
      });
      toast.success("Filling empty days — runs in the background, you'll be notified 🔔");
    } catch (err) {
      toast.error(errorText(err, "Couldn't start. Analyze the brand's website first."));
    }
    onBusy(false);
  };

  return (
    <Dialog
      open={open}
      onClose={onClose}
      title="Fill empty days with AI"
      description="Generates one on-brand post per empty day (days you've planned are left alone) → Approvals."
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => void start()}>Fill gaps</Button>
        </>
      }
    >
      <div className="space-y-4">
        <BrandSelect brands={brands} value={brandId} onChange={changeBrand} none="All brands (default)" />
        <div className="space-y-1.5">
          <p className="text-sm font-medium">
            Networks <span className="font-normal text-muted">(connected accounts · blank = brand's Autopilot default)</span>
          </p>
          {networks.length ? (
            <NetworkChips networks={networks} chosen={chosen} onToggle={(n) => setChosen((c) => toggle(c, n))} />
          ) : (
            <p className="text-sm text-muted">
              No connected accounts{brandId !== null ? " for this brand" : ""} yet — posts use the brand's Autopilot default.{" "}
              <button type="button" className="font-medium text-accent underline cursor-pointer" onClick={onConnect}>
                Connect one →
              </button>
            </p>
          )}
        </div>
        <label className="flex flex-col gap-1 text-sm font-medium">
          Window
          <Select
            value={horizon}
            onChange={(e) => {
              setHorizon(e.target.value);
              setError("");
            }}
            options={[
              { value: "7", label: "Next 7 days" },
              { value: "14", label: "Next 2 weeks" },
              { value: "30", label: "Next 30 days" },
              { value: "until", label: "Until a date…" },
            ]}
          />
        </label>
        {horizon === "until" ? (
          <label className="flex flex-col gap-1 text-sm font-medium">
            Fill until
            <Input type="date" min={todayUtc()} value={until} onChange={(e) => setUntil(e.target.value)} />
          </label>
        ) : null}
        {error ? (
          <p role="alert" className="text-sm text-danger">
            {error}
          </p>
        ) : null}
      </div>
    </Dialog>
  );
}

export function ClearDialog({
  open,
  workspaceId,
  startBrand,
  brands,
  accounts,
  onClose,
  onCleared,
}: {
  open: boolean;
  workspaceId: number;
  startBrand: number | null;
  brands: DialogBrand[];
  accounts: DialogAccount[];
  onClose: () => void;
  onCleared: () => void;
}) {
  const [brandId, setBrandId] = useState<number | null>(startBrand);
  const [chosen, setChosen] = useState<string[]>([]);
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [found, setFound] = useState<number | null>(null);
  const [busy, setBusy] = useState<"" | "count" | "trash" | "permanent">("");

  useEffect(() => {
    if (!open) return;
    setBrandId(startBrand);
    setChosen([]);
    setFrom("");
    setTo("");
    setFound(null);
  }, [open, startBrand]);

  // Any change of the filter drops an earlier count.
  const change = <T,>(set: (v: T) => void) => (v: T) => {
    set(v);
    setFound(null);
  };
  const networks = connectedNetworks(accounts, brandId);
  const filter = (mode: ClearFilter["mode"]): ClearFilter => ({
    brand_id: brandId,
    mode,
    ...(chosen.length ? { platforms: chosen } : {}),
    ...(from ? { from } : {}),
    ...(to ? { to } : {}),
  });

  const count = async () => {
    setBusy("count");
    try {
      const n = await clearUnpublished(workspaceId, filter("count"));
      if (n === 0) toast.info("No unpublished posts match that filter.");
      setFound(n);
    } catch {
      toast.error("Couldn't check posts.");
    }
    setBusy("");
  };
  const clear = async (mode: "trash" | "permanent") => {
    setBusy(mode);
    try {
      const n = await clearUnpublished(workspaceId, filter(mode));
      toast.success(mode === "trash" ? `${n} posts moved to Trash.` : `${n} posts permanently deleted.`);
      setBusy("");
      onClose();
      onCleared();
    } catch (err) {
      toast.error(errorText(err, "Couldn't clear."));
      setBusy("");
    }
  };

  return (
    <Dialog
      open={open}
      onClose={() => busy === "" && onClose()}
      dismissible={busy === ""}
      title="Clear unpublished posts"
      description={
        <>
          Removes drafts, scheduled & pending-approval posts. <strong>Published posts are never touched.</strong>
        </>
      }
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={busy !== ""}>
            Cancel
          </Button>
          <Button onClick={() => void count()} busy={busy === "count"} disabled={busy !== ""}>
            Find posts
          </Button>
        </>
      }
    >
      <div className="space-y-4">
        <BrandSelect
          brands={brands}
          value={brandId}
          onChange={(id) => {
            setBrandId(id);
            setChosen([]);
            setFound(null);
          }}
          none="All brands"
        />
        {networks.length ? (
          <div className="space-y-1.5">
            <p className="text-sm font-medium">
              Networks <span className="font-normal text-muted">(optional — blank = all networks)</span>
            </p>
            <NetworkChips networks={networks} chosen={chosen} onToggle={(n) => change(setChosen)(toggle(chosen, n))} />
          </div>
        ) : null}
        <div className="space-y-1.5">
          <p className="text-sm font-medium">
            Date range <span className="font-normal text-muted">(optional — blank = all dates)</span>
          </p>
          <div className="flex items-center gap-2">
            <Input type="date" aria-label="From" value={from} onChange={(e) => change(setFrom)(e.target.value)} />
            <span className="text-sm text-muted">to</span>
            <Input type="date" aria-label="To" value={to} onChange={(e) => change(setTo)(e.target.value)} />
          </div>
        </div>
        {found ? (
          <div className="space-y-2 rounded-xl border border-line p-3">
            <p className="text-sm font-medium">
              {found} {found === 1 ? "post" : "posts"} match. How should we remove them?
            </p>
            <div className="grid gap-2 sm:grid-cols-2">
              <button
                type="button"
                disabled={busy !== ""}
                onClick={() => void clear("trash")}
                className="rounded-xl border border-accent bg-accent-soft p-3 text-left text-sm cursor-pointer disabled:opacity-55"
              >
                <span className="block font-semibold">
                  Move to Trash <span className="font-normal text-muted">· recommended</span>
                </span>
                <span className="block text-xs text-muted">Recoverable — restore anytime.</span>
              </button>
              <button
                type="button"
                disabled={busy !== ""}
                onClick={() => void clear("permanent")}
                className="rounded-xl border border-danger/40 p-3 text-left text-sm cursor-pointer disabled:opacity-55"
              >
                <span className="block font-semibold text-danger">Delete permanently</span>
                <span className="block text-xs text-muted">Gone for good — can't be undone.</span>
              </button>
            </div>
          </div>
        ) : null}
      </div>
    </Dialog>
  );
}
