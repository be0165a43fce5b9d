// The Autopilot page's "Setup & training" tab: the settings of the chosen brand (each change saved
// at once), one-off runs, previews, plans ahead and the brand's training.
import { useEffect, useState } from "react";
import { CalendarClock, Check, Eye, Plus, Sparkles, X, Zap } from "lucide-react";
import { Button } from "../../components/Button";
import { Dialog } from "../../components/Dialog";
import { Input, Textarea } from "../../components/Input";
import { Select } from "../../components/Select";
import { Switch } from "../../components/Switch";
import { networkLabel, PlatformIcon } from "../../engagement/PlatformIcon";
import { errorText } from "../../foundation/api";
import { toast } from "../../foundation/toast";
import {
  addSource,
  detectSources,
  planAhead,
  previewAutopilot,
  type AccountLite,
  type AutopilotConfig,
  type BrandLite,
  type ContentSource,
  type Delivery,
  type Sample,
} from "../api";
import { clampPostsPerDay, connectedNetworks, DAY_NAMES, delivery, KINDS, mixSum, mixValue, nextBatch, stateSentence, summary, toggleDay, withHash, type Settings } from "./logic";
import { Block } from "./parts";
import { Results, Training } from "./Training";
import { Chip } from "../../components/Chip";

const SUGGESTIONS = [
  "Promote this week's events & new speakers",
  "Share a quick tip or how-to",
  "Highlight a customer win or testimonial",
];

const DELIVERIES: Array<{ key: Delivery; label: string; text: string }> = [
  { key: "approval", label: "Approvals", text: "Waits in Approvals for your OK." },
  { key: "draft", label: "Drafts", text: "Saved to Drafts — edit and post whenever." },
  { key: "auto", label: "Auto-publish", text: "Publishes automatically at the best times." },
];

export interface SetupTabProps {
  workspaceId: number;
  config: Settings;
  configId: number | null;
  brandId: number | null;
  brands: BrandLite[];
  accounts: AccountLite[];
  feeds: ContentSource[];
  setFeeds: (f: ContentSource[]) => void;
  configs: AutopilotConfig[];
  zone: string;
  running: boolean;
  save: (patch: Partial<Settings>) => void;
  onBrand: (brand: number | null) => void;
  onRun: () => void;
  reloadQueue: () => void;
  go: (key: string) => void;
}

export function SetupTab(p: SetupTabProps) {
  const { workspaceId, config, brandId, brands, accounts, feeds, save } = p;
  const [focus, setFocus] = useState(config.guidance);
  const [busy, setBusy] = useState<"" | "preview" | "plan" | "detect">("");
  const [samples, setSamples] = useState<Sample[] | null>(null);
  // The focus text follows the record whenever another record is loaded.
  useEffect(() => setFocus(config.guidance), [p.configId, brandId]); // eslint-disable-line react-hooks/exhaustive-deps

  const brand = brands.find((b) => b.id === brandId) ?? null;
  const connected = accounts.filter((a) => a.status === "connected" && (brandId == null || a.brand_id === brandId));
  const mode = delivery(config);
  const next = nextBatch(config, new Date(), p.zone);

  const toggleNetwork = (platform: string) =>
    save({ platforms: config.platforms.includes(platform) ? config.platforms.filter((x) => x !== platform) : [...config.platforms, platform] });

  const preview = async () => {
    const nets = (config.platforms.length ? config.platforms : connectedNetworks(accounts, null)).slice(0, 2);
    if (!nets.length) return toast.info("Pick at least one connected account first.");
    setBusy("preview");
    try {
      const got = await previewAutopilot(workspaceId, { platforms: nets, per_platform: 1, brand_id: brandId, guidance: focus || config.guidance });
      if (!got.length) toast.info("No samples came back — is this brand trained?");
      else setSamples(got);
    } catch (err) {
      toast.error(errorText(err, "Preview failed."));
    } finally {
      setBusy("");
    }
  };

  const plan = async (days: 7 | 30) => {
    setBusy("plan");
    try {
      await planAhead(workspaceId, brandId, days);
      toast.success(`Planning your ${days === 7 ? "week" : "month"} in the background — you'll get a notification when it's ready. Feel free to keep working.`);
    } catch (err) {
      toast.error(errorText(err, "Couldn't start the plan."));
    } finally {
      setBusy("");
    }
  };

  const autoDetect = async () => {
    if (!brand?.domain) return;
    setBusy("detect");
    try {
      const found = await detectSources(workspaceId, `https://${brand.domain}`);
      if (!found.length) {
        toast.info(`No feed, sitemap or listing page found on ${brand.domain}. Use Brand voice instead.`);
        return;
      }
      const first = found[0];
      const feed = await addSource(workspaceId, { url: first.url, name: `${brand.name} · ${first.kind}` });
      p.setFeeds([feed, ...feeds.filter((f) => f.id !== feed.id)]);
      save({ feed_id: feed.id });
      toast.success(`Connected ${first.kind} — ${first.count} fresh items found.`);
    } catch (err) {
      toast.error(errorText(err, "Auto-detect failed."));
    } finally {
      setBusy("");
    }
  };

  const useFeed = () => {
    if (config.feed_id != null) return;
    if (!feeds.length) return p.go("rss");
    save({ feed_id: feeds[0].id });
  };

  const saveFocus = (text: string) => {
    if (text !== config.guidance) save({ guidance: text });
  };

  const setTime = (i: number, value: string) => save({ times: config.times.map((t, k) => (k === i ? value : t)) });
  const mix = config.content_mix;
  const sum = mixSum(mix);
  const activeName = (c: AutopilotConfig) =>
    c.brand_id == null ? "All brands" : (brands.find((b) => b.id === c.brand_id)?.name ?? `Brand ${c.brand_id}`);

  return (
    <div className="flex flex-col gap-4">
      {p.configs.some((c) => c.enabled) ? (
        <div className="flex flex-wrap items-center gap-2" aria-label="Active autopilots">
          <span className="text-sm font-medium">Active autopilots</span>
          {p.configs
            .filter((c) => c.enabled)
            .map((c) => (
              <Chip key={c.id ?? "all"} on={c.brand_id === brandId} onClick={() => p.onBrand(c.brand_id)}>
                {activeName(c)} {c.auto_publish ? "· auto" : "· approve"}
              </Chip>
            ))}
        </div>
      ) : null}

      <Block
        title="Autopilot"
        actions={
          <div className="flex flex-wrap items-center gap-2">
            {config.enabled ? (
              <span title={next.tooltip} className="rounded-full bg-accent-soft px-2.5 py-1 text-xs font-medium text-accent">
                Next: {next.label}
              </span>
            ) : null}
            <Button variant="secondary" size="sm" icon={<Eye size={15} aria-hidden />} busy={busy === "preview"} title="See 2 sample posts — nothing is saved" onClick={preview}>
              Preview
            </Button>
            <Button
              size="sm"
              icon={<Zap size={15} aria-hidden />}
              busy={p.running}
              title="One-off — make today's posts right now (you don't need this daily; the switch does it)"
              onClick={p.onRun}
            >
              Generate now
            </Button>
            <span title={config.enabled ? "Autopilot is ON — new posts every day. Tap to turn off." : "Autopilot is OFF. Tap to turn on daily posts."} className="flex items-center gap-2 text-sm">
              <Switch checked={config.enabled} label="Autopilot" onChange={(on) => save({ enabled: on })} />
              {config.enabled ? "On" : "Off"}
            </span>
          </div>
        }
      >
        <p className="text-sm">{stateSentence(config)}</p>
        <p className="mt-1 text-xs text-muted">
          The switch runs Autopilot every day on its own. Preview shows sample posts without saving; Generate now makes today's batch at once.
        </p>
      </Block>

      <Results workspaceId={workspaceId} brandId={brandId} configId={p.configId} />

      <Block title="Brand & channels">
        <div className="grid gap-3 md:grid-cols-2">
          <label className="flex flex-col gap-1.5 text-sm font-medium">
            Brand
            <Select
              aria-label="Brand"
              value={brandId == null ? "" : String(brandId)}
              onChange={(e) => p.onBrand(e.target.value ? Number(e.target.value) : null)}
              options={[{ value: "", label: "All brands" }, ...brands.map((b) => ({ value: String(b.id), label: b.domain ? `${b.name} · ${b.domain}` : b.name }))]}
            />
          </label>
          <p className="self-end text-xs text-muted">Autopilot generates on-brand posts for this brand’s voice.</p>
        </div>
        <h4 className="mt-4 text-sm font-medium">Accounts to automate</h4>
        {connected.length ? (
          <div className="mt-2 flex flex-wrap gap-2">
            {connected.map((a) => (
              <Chip key={a.id} on={config.platforms.includes(a.platform)} onClick={() => toggleNetwork(a.platform)} title={networkLabel(a.platform)}>
                <PlatformIcon platform={a.platform} size={14} />@{a.handle || a.display_name}
                {config.platforms.includes(a.platform) ? <Check size={14} aria-hidden /> : null}
              </Chip>
            ))}
          </div>
        ) : (
          <p className="mt-2 text-sm text-muted">No connected account{brandId != null ? " for this brand" : ""}. Connect one in Brands → Accounts.</p>
        )}
        <p className="mt-2 text-xs text-muted">Only the accounts you pick get automated posts — not all of them.</p>
      </Block>

      <Block title="Content source">
        <div className="grid gap-2 md:grid-cols-2" role="radiogroup" aria-label="Content source">
          <SourceChoice on={config.feed_id == null} onClick={() => save({ feed_id: null })} title="Brand voice" text="AI writes fresh on-brand posts from your brand profile." />
          <SourceChoice on={config.feed_id != null} onClick={useFeed} title="Feed, sitemap or page" text="Turn new items from a feed, sitemap or listing page into posts — best for changing sites & events." />
        </div>
        {brand?.domain ? (
          <Button className="mt-3" variant="secondary" size="sm" busy={busy === "detect"} icon={<Sparkles size={15} aria-hidden />} onClick={autoDetect}>
            Auto-detect a source from {brand.name}
          </Button>
        ) : null}
        {config.feed_id != null ? (
          feeds.length ? (
            <div className="mt-3 flex flex-wrap items-end gap-2">
              <label className="flex min-w-60 flex-col gap-1.5 text-sm font-medium">
                Feed
                <Select
                  value={feeds.some((f) => f.id === config.feed_id) ? String(config.feed_id) : ""}
                  onChange={(e) => e.target.value && save({ feed_id: Number(e.target.value) })}
                  options={[
                    ...(feeds.some((f) => f.id === config.feed_id) ? [] : [{ value: "", label: "Select a feed…" }]),
                    ...feeds.map((f) => ({ value: String(f.id), label: f.name || f.url })),
                  ]}
                />
              </label>
              <Button variant="ghost" size="sm" onClick={() => p.go("rss")}>Manage feeds</Button>
              <p className="w-full text-xs text-muted">Each run posts the newest items you haven’t posted yet — no repeats. “Post focus” still applies.</p>
            </div>
          ) : (
            <div className="mt-3 flex items-center gap-2 text-sm">
              No feeds yet. <Button variant="secondary" size="sm" onClick={() => p.go("rss")}>Add a feed</Button>
            </div>
          )
        ) : null}
      </Block>

      <Block title="Cadence & schedule">
        <div className="flex flex-col gap-4">
          <div>
            <span className="text-sm font-medium">Days</span> <span className="text-xs text-muted">— empty = every day</span>
            <div className="mt-2 flex flex-wrap gap-1.5">
              {DAY_NAMES.map((d, i) => (
                <Chip key={d} on={config.days.includes(i)} onClick={() => save({ days: toggleDay(config.days, i) })}>
                  {d}
                </Chip>
              ))}
            </div>
          </div>
          <div>
            <span className="text-sm font-medium">Times</span> <span className="text-xs text-muted">— when to post each day</span>
            <label className="ml-3 inline-flex items-center gap-2 text-sm">
              <input type="checkbox" checked={config.auto_best_time} onChange={(e) => save({ auto_best_time: e.target.checked })} /> Auto best-time
            </label>
            <div className="mt-2 flex flex-wrap items-center gap-2">
              {config.times.length === 0 ? (
                <Input type="time" aria-label="Post time" className="w-32" value={config.best_time} onChange={(e) => save({ best_time: e.target.value || "09:00" })} />
              ) : (
                config.times.map((t, i) => (
                  <span key={i} className="inline-flex items-center gap-1">
                    <Input type="time" aria-label={`Post time ${i + 1}`} className="w-32" value={t} onChange={(e) => setTime(i, e.target.value)} />
                    <button type="button" aria-label={`Remove post time ${i + 1}`} className="rounded p-1 text-muted hover:text-fg cursor-pointer" onClick={() => save({ times: config.times.filter((_, k) => k !== i) })}>
                      <X size={14} aria-hidden />
                    </button>
                  </span>
                ))
              )}
              {config.times.length < 6 ? (
                <Button variant="ghost" size="sm" icon={<Plus size={14} aria-hidden />} onClick={() => save({ times: [...config.times, config.best_time || "09:00"].slice(0, 6) })}>
                  Add time
                </Button>
              ) : null}
            </div>
          </div>
          <div className="flex flex-wrap items-end gap-6">
            <label className="flex flex-col gap-1.5 text-sm font-medium">
              Posts / day
              <Input type="number" min={1} max={5} className="w-24" value={config.posts_per_day} onChange={(e) => save({ posts_per_day: clampPostsPerDay(e.target.value) })} />
            </label>
            <span className="flex items-center gap-2 text-sm" title="Attach an AI-generated image to each post">
              <Switch checked={config.with_images} label="AI image" onChange={(on) => save({ with_images: on })} /> AI image
            </span>
          </div>
          <div>
            <span className="text-sm font-medium">Delivery</span>
            <div className="mt-2 grid gap-2 md:grid-cols-3" role="radiogroup" aria-label="Delivery">
              {DELIVERIES.map((d) => (
                <SourceChoice key={d.key} on={mode === d.key} onClick={() => save({ mode: d.key, auto_publish: d.key === "auto" })} title={d.label} text={d.text} />
              ))}
            </div>
            <p className="mt-2 text-xs text-muted">Autopilot learns from real results and leans into the topics and networks that earn the most engagement.</p>
          </div>
        </div>
      </Block>

      <Block title="Content mix" hint={sum === 0 ? "auto-balanced" : `${sum}%`} actions={
        <Button variant="ghost" size="sm" onClick={() => save({ content_mix: { educational: 40, promotional: 20, engagement: 20, curated: 20 } })}>
          Use 40/20/20/20
        </Button>
      }>
        <div className="grid gap-3 md:grid-cols-4">
          {KINDS.map((k) => (
            <label key={k.key} className="flex flex-col gap-1 text-sm font-medium">
              <span>
                {k.label} <span className="font-normal text-muted">· {k.hint}</span>
              </span>
              <span className="flex items-center gap-1">
                <Input type="number" min={0} max={100} placeholder="0" value={mix[k.key] ? String(mix[k.key]) : ""} onChange={(e) => save({ content_mix: { ...mix, [k.key]: mixValue(e.target.value) } })} />%
              </span>
            </label>
          ))}
        </div>
        <p className="mt-2 text-xs text-muted">Leave blank to let AI balance it. Ratios are relative — they needn't sum to 100.</p>
      </Block>

      <Block title="Post focus" hint="— optional prompt">
        <Textarea rows={2} aria-label="Post focus" className="min-h-0" value={focus} onChange={(e) => setFocus(e.target.value)} onBlur={() => saveFocus(focus)} />
        <div className="mt-2 flex flex-wrap items-center gap-2 text-sm">
          <span className="text-muted">Try</span>
          {SUGGESTIONS.map((s) => (
            <Chip key={s} on={focus === s} onClick={() => { setFocus(s); saveFocus(s); }}>
              {s}
            </Chip>
          ))}
        </div>
        <p className="mt-2 text-xs text-muted">Steers what every generated post is about — on top of the brand’s voice. Leave blank to let AI pick topics.</p>
      </Block>

      <Block title="Plan ahead">
        <p className="text-sm text-muted">
          Generate a whole week or month at once, spread across your schedule
          {config.auto_publish ? " — auto-scheduled on the calendar." : " — sent to Approvals for review."}
        </p>
        <div className="mt-3 flex gap-2">
          {([7, 30] as const).map((d) => (
            <Button key={d} variant="secondary" icon={<CalendarClock size={15} aria-hidden />} disabled={!!busy || p.running || !config.platforms.length} onClick={() => plan(d)}>
              {d === 7 ? "Plan a week" : "Plan a month"}
            </Button>
          ))}
        </div>
      </Block>

      <p className="rounded-2xl bg-surface-2 px-4 py-3 text-sm">
        {summary(config)} {config.platforms.length ? <span className="text-muted">Learns from your best-performing posts.</span> : null}
      </p>

      <Training workspaceId={workspaceId} brand={brand} brandId={brandId} accounts={accounts} go={p.go} reloadQueue={p.reloadQueue} />

      <Dialog
        open={!!samples}
        onClose={() => setSamples(null)}
        title="Sample posts"
        description="A preview of Autopilot's voice — not saved."
        size="lg"
        footer={
          <>
            <Button variant="secondary" onClick={() => setSamples(null)}>Close</Button>
            <Button onClick={() => { setSamples(null); p.onRun(); }}>Generate a real batch</Button>
          </>
        }
      >
        <ul className="flex flex-col gap-3">
          {(samples ?? []).map((s, i) => (
            <li key={i} className="rounded-xl border border-line p-3">
              <div className="flex items-center gap-2 text-xs font-semibold uppercase text-muted">
                <PlatformIcon platform={s.platform} size={14} /> {networkLabel(s.platform)}
              </div>
              <p className="mt-1 whitespace-pre-wrap text-sm">{s.caption}</p>
              {s.hashtags.length ? <p className="mt-1 text-sm text-accent">{s.hashtags.map(withHash).join(" ")}</p> : null}
            </li>
          ))}
        </ul>
      </Dialog>
    </div>
  );
}

function SourceChoice({ on, onClick, title, text }: { on: boolean; onClick: () => void; title: string; text: string }) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={on}
      onClick={onClick}
      className={`rounded-xl border p-3 text-left text-sm cursor-pointer ${on ? "border-accent bg-accent-soft" : "border-line hover:bg-surface-2"}`}
    >
      <span className="font-medium">{title}</span>
      <span className="mt-0.5 block text-xs text-muted">{text}</span>
    </button>
  );
}
