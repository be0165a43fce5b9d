// Step 3: when the post goes out, the remaining options, the last checks and the send buttons.
import { useId, useState, type ReactNode } from "react";
import { CalendarClock, ChevronDown, ListOrdered, Send, Sparkles } from "lucide-react";
import { Button } from "../../components/Button";
import { cx } from "../../components/cx";
import { Input } from "../../components/Input";
import { Switch } from "../../components/Switch";
import { utcToWallClock, zoneLabel } from "../../foundation/time";
import {
  blankNetworks,
  brandNetworks,
  mediaWarning,
  plural,
  tooLongNetworks,
  type ComposerAccount,
  type ComposerBrand,
  type Named,
  type Timing,
} from "./model";
import { BrandIcon, NetBadge, Section, type StepProps } from "./parts";
import { Chip } from "../../components/Chip";
import type { Intent } from "./send";

const TILES: Array<{ key: Timing; label: string; sub: string; icon: ReactNode }> = [
  { key: "now", label: "Post now", sub: "Right away", icon: <Send size={18} aria-hidden /> },
  { key: "time", label: "Schedule", sub: "Pick a time", icon: <CalendarClock size={18} aria-hidden /> },
  { key: "queue", label: "Queue", sub: "Next slot", icon: <ListOrdered size={18} aria-hidden /> },
];

const BEST_SOURCE: Record<string, string> = {
  engagement: "Your audience engages most at this time",
  history: "You usually post around this time",
};

function Toggle({ label, checked, onChange, children }: { label: string; checked: boolean; onChange: (v: boolean) => void; children?: ReactNode }) {
  return (
    <div className="space-y-2">
      <div className="flex items-center justify-between gap-3">
        <span className="text-sm">{label}</span>
        <Switch label={label} checked={checked} onChange={onChange} />
      </div>
      {checked && children ? <div className="pl-1">{children}</div> : null}
    </div>
  );
}

function LabelledInput(props: { label: string; value: string; onChange: (v: string) => void; placeholder?: string; type?: string; min?: string }) {
  const id = useId();
  return (
    <div className="space-y-1">
      <label htmlFor={id} className="text-sm font-medium">
        {props.label}
      </label>
      <Input
        id={id}
        type={props.type ?? "text"}
        value={props.value}
        min={props.min}
        placeholder={props.placeholder}
        onChange={(e) => props.onChange(e.target.value)}
      />
    </div>
  );
}

function Timing({ s, patch, zone, onBestTime, onQueue, bestBusy }: StepProps & { zone: string; onBestTime: () => void; onQueue: () => void; bestBusy: boolean }) {
  const min = utcToWallClock(new Date(), zone);
  const pick = (t: Timing) => {
    if (t === "queue") onQueue();
    else patch({ timing: t });
  };
  return (
    <Section title="Schedule" aside="· post now, pick a time, or queue it">
      <div role="radiogroup" aria-label="When" className="grid grid-cols-3 gap-2">
        {TILES.map((t) => (
          <button
            key={t.key}
            type="button"
            role="radio"
            aria-checked={s.timing === t.key}
            onClick={() => pick(t.key)}
            className={cx(
              "flex flex-col items-start gap-1 rounded-xl border px-3 py-2.5 text-left transition-colors cursor-pointer",
              s.timing === t.key ? "border-accent bg-accent-soft" : "border-line bg-surface hover:bg-surface-2",
            )}
          >
            <span className="text-accent">{t.icon}</span>
            <span className="text-sm font-semibold">{t.label}</span>
            <span className="text-xs text-muted">{t.sub}</span>
          </button>
        ))}
      </div>
      {s.timing === "now" ? <p className="text-sm text-muted">Publishes to every selected brand immediately.</p> : null}
      {s.timing === "time" ? (
        <div className="space-y-2">
          <div className="flex flex-wrap items-end gap-2">
            <div className="min-w-56 flex-1">
              <LabelledInput
                label="Date and time"
                type="datetime-local"
                value={s.scheduleAt}
                min={min}
                onChange={(v) => patch({ scheduleAt: v, bestTime: null })}
              />
            </div>
            <Button
              variant="secondary"
              icon={<Sparkles size={16} aria-hidden />}
              title="Fill in the time your audience is most active"
              busy={bestBusy}
              onClick={onBestTime}
            >
              Suggest best time
            </Button>
          </div>
          {s.bestTime ? (
            <span
              title={BEST_SOURCE[s.bestTime.source] ?? "A generally good posting time"}
              className="inline-flex items-center gap-1 rounded-full bg-accent-soft px-2.5 py-0.5 text-xs font-medium text-accent"
            >
              <Sparkles size={12} aria-hidden /> {s.bestTime.label}
            </span>
          ) : null}
          <p className="text-xs text-muted">Times are in {zoneLabel(zone)} — your workspace timezone (change in Settings).</p>
        </div>
      ) : null}
      {s.timing === "queue" ? (
        s.slots && !s.slots.configured ? (
          <p className="text-sm text-muted">No posting slots enabled — set them in Settings → Posting Schedule.</p>
        ) : (
          <div className="space-y-1.5 text-sm">
            {s.slots && s.slots.slots.length ? (
              <p>
                {s.slots.slots.length > 1 ? "Goes out in your next posting slots:" : "Goes out in your next posting slot:"}{" "}
                {s.slots.slots.map((slot, i) => (
                  <span key={slot.utc_iso + i} className={cx("mr-1.5 inline-block rounded-full px-2 py-0.5 text-xs", i === 0 ? "bg-accent text-on-accent" : "bg-surface-2")}>
                    {slot.label}
                  </span>
                ))}
              </p>
            ) : (
              <p role="status" className="text-muted">
                Loading next slot…
              </p>
            )}
            <p className="text-xs text-muted">Multiple brands fill consecutive slots. Manage times in Settings → Posting Schedule.</p>
          </div>
        )
      ) : null}
    </Section>
  );
}

function MoreOptions({ s, patch, categories, campaigns, zone }: StepProps & { categories: Named[]; campaigns: Named[]; zone: string }) {
  const [open, setOpen] = useState(false);
  const id = useId();
  return (
    <section className="rounded-xl border border-line">
      <button
        type="button"
        aria-expanded={open}
        aria-controls={id}
        onClick={() => setOpen((o) => !o)}
        className="flex w-full items-center justify-between px-3 py-2.5 text-sm font-semibold cursor-pointer"
      >
        More options
        <ChevronDown size={16} aria-hidden className={cx("text-muted transition-transform", open && "rotate-180")} />
      </button>
      {open ? (
        <div id={id} className="space-y-4 border-t border-line px-3 py-3">
          <LabelledInput label="First comment" value={s.firstComment} placeholder="e.g. drop your favorite 👇" onChange={(v) => patch({ firstComment: v })} />
          <LabelledInput label="Location" value={s.location} placeholder="e.g. Mumbai, India" onChange={(v) => patch({ location: v })} />
          <div className="space-y-1.5">
            <span className="text-sm font-medium">Category</span>
            {categories.length === 0 ? (
              <p className="text-xs text-muted">No categories yet — add some in Content Categories.</p>
            ) : (
              <div className="flex flex-wrap gap-1.5" role="group" aria-label="Category">
                <Chip on={s.pillarId === null} onClick={() => patch({ pillarId: null })}>
                  None
                </Chip>
                {categories.map((c) => (
                  <Chip key={c.id} on={s.pillarId === c.id} onClick={() => patch({ pillarId: c.id })}>
                    {c.name}
                  </Chip>
                ))}
              </div>
            )}
          </div>
          {campaigns.length ? (
            <div className="space-y-1.5">
              <span className="text-sm font-medium">Campaign</span>
              <div className="flex flex-wrap gap-1.5" role="group" aria-label="Campaign">
                <Chip on={s.campaignId === null} onClick={() => patch({ campaignId: null })}>
                  None
                </Chip>
                {campaigns.map((c) => (
                  <Chip key={c.id} on={s.campaignId === c.id} onClick={() => patch({ campaignId: c.id })}>
                    {c.name}
                  </Chip>
                ))}
              </div>
            </div>
          ) : null}
          <Toggle label="Evergreen — recycle this post later" checked={s.evergreen} onChange={(v) => patch({ evergreen: v })} />
          <Toggle label="Expire post" checked={s.expireOn} onChange={(v) => patch({ expireOn: v })}>
            <LabelledInput
              label="Expires at"
              type="datetime-local"
              value={s.expireAt}
              min={utcToWallClock(new Date(), zone)}
              onChange={(v) => patch({ expireAt: v })}
            />
          </Toggle>
          <Toggle label="Add UTM tracking to links" checked={s.utmOn} onChange={(v) => patch({ utmOn: v })}>
            <div className="grid gap-2 sm:grid-cols-3">
              <LabelledInput label="source" value={s.utm.source} onChange={(v) => patch({ utm: { ...s.utm, source: v } })} />
              <LabelledInput label="medium" value={s.utm.medium} onChange={(v) => patch({ utm: { ...s.utm, medium: v } })} />
              <LabelledInput label="campaign" value={s.utm.campaign} onChange={(v) => patch({ utm: { ...s.utm, campaign: v } })} />
            </div>
          </Toggle>
        </div>
      ) : null}
    </section>
  );
}

export function mainLabel(s: StepProps["s"]): string {
  if (s.networks.length === 0) return "Connect an account";
  if (s.busy === "main" && s.progress) return `Publishing ${s.progress.done}/${s.progress.total}…`;
  if (s.saveAsDraft) return "Save draft";
  if (s.timing === "queue") return "Add to Queue";
  if (s.timing === "time") return "Schedule post";
  return "Publish now";
}

export function sendBlocked(s: StepProps["s"]): boolean {
  return !!s.busy || s.networks.length === 0 || blankNetworks(s).length > 0 || tooLongNetworks(s).length > 0;
}

interface PublishProps extends StepProps {
  zone: string;
  brands: ComposerBrand[];
  accounts: ComposerAccount[];
  categories: Named[];
  campaigns: Named[];
  bestBusy: boolean;
  onBestTime: () => void;
  onQueue: () => void;
  onAddMedia: () => void;
  onSend: (intent: Intent) => void;
  onStartNew: () => void;
  onDone: () => void;
  onBack: () => void;
}

export function PublishStep(props: PublishProps) {
  const { s, patch, brands, accounts } = props;
  const editing = s.editingId !== null;
  const warning = !s.saveAsDraft && !s.done ? mediaWarning(s) : "";
  const blocked = sendBlocked(s);
  const chosen = s.brands.map((id) => brands.find((b) => b.id === id)).filter(Boolean) as ComposerBrand[];
  const footer =
    s.networks.length === 0
      ? "No connected account yet"
      : `Posting to ${plural(s.networks.length, "platform")}${s.brands.length ? ` · ${plural(s.brands.length, "brand")}` : ""}`;

  if (s.done && !editing) {
    return (
      <div className="flex flex-col items-center gap-4 py-10 text-center" role="status">
        <p className="text-base font-semibold" data-testid="composer-result">
          {s.result || "Done!"}
        </p>
        <div className="flex gap-2">
          <Button variant="secondary" onClick={props.onStartNew}>
            Start a new post
          </Button>
          <Button onClick={props.onDone}>Done</Button>
        </div>
      </div>
    );
  }

  return (
    <div className="space-y-6">
      <Timing s={s} patch={patch} zone={props.zone} onBestTime={props.onBestTime} onQueue={props.onQueue} bestBusy={props.bestBusy} />
      <MoreOptions s={s} patch={patch} categories={props.categories} campaigns={props.campaigns} zone={props.zone} />

      <Section title="Before You Publish">
        <Toggle label="Save as draft" checked={s.saveAsDraft} onChange={(v) => patch({ saveAsDraft: v })} />
        {!editing && chosen.length ? (
          <ul className="space-y-1.5" aria-label="Brands">
            {chosen.map((b) => {
              const has = brandNetworks(accounts, b.id);
              const off = s.skipped[b.id] ?? [];
              const nets = s.networks.filter((n) => has.has(n) && !off.includes(n));
              return (
                <li key={b.id} className="flex flex-wrap items-center gap-2 text-sm">
                  <BrandIcon brand={b} size={18} />
                  <span className="font-medium">{b.name}</span>
                  {nets.length ? (
                    nets.map((n) => <NetBadge key={n} network={n} size={9} />)
                  ) : (
                    <span className="text-xs text-muted">No selected network connected — nothing is sent for this brand</span>
                  )}
                </li>
              );
            })}
          </ul>
        ) : null}
        {warning ? (
          <div role="alert" className="flex flex-wrap items-center gap-2 rounded-lg bg-warn-soft px-3 py-2 text-sm text-warn">
            <span className="flex-1">{warning}</span>
            <Button size="sm" variant="secondary" onClick={props.onAddMedia}>
              Add media
            </Button>
          </div>
        ) : null}
      </Section>

      <div className="flex flex-wrap items-center justify-between gap-2">
        <Button variant="secondary" onClick={props.onBack}>
          Back
        </Button>
        <div className="flex gap-2">
          <Button variant="secondary" disabled={blocked} busy={s.busy === "approval"} onClick={() => props.onSend("approval")}>
            Approval
          </Button>
          <Button disabled={blocked} busy={s.busy === "main" && !s.progress} onClick={() => props.onSend("main")}>
            {mainLabel(s)}
          </Button>
        </div>
      </div>

      {s.progress && s.busy ? (
        <div className="space-y-1" role="status">
          <div className="flex justify-between text-xs text-muted">
            <span>Publishing to your brands…</span>
            <span>
              {s.progress.done}/{s.progress.total}
            </span>
          </div>
          <div className="h-1.5 overflow-hidden rounded-full bg-surface-2">
            <div className="h-full bg-accent transition-all" style={{ width: `${(s.progress.done / Math.max(1, s.progress.total)) * 100}%` }} />
          </div>
        </div>
      ) : null}
      {s.result ? (
        <p className="text-sm font-medium" role="status" data-testid="composer-result">
          {s.result}
        </p>
      ) : null}
      <p className="text-xs text-muted">{footer}</p>
    </div>
  );
}
