// Automation (`automation`): rules that re-use posts the workspace already has — a recurring post,
// an evergreen recycle, a repost of the best performer — run by the service on their schedule or
// with "Run now".
import { useCallback, useEffect, useState } from "react";
import { Pencil, Play, Plus, Trash } from "lucide-react";
import { Button } from "../components/Button";
import { Dialog } from "../components/Dialog";
import { Input } from "../components/Input";
import { Loader } from "../components/Loader";
import { Select } from "../components/Select";
import { Switch } from "../components/Switch";
import { cx } from "../components/cx";
import { errorText } from "../foundation/api";
import type { SectionProps } from "../foundation/shell/sections";
import { toast } from "../foundation/toast";
import {
  createRule,
  deleteRule,
  listBrands,
  listRecentPosts,
  listRules,
  runRule,
  toggleRule,
  updateRule,
  type AutomationRule,
  type BrandLite,
  type Interval,
  type PostLite,
  type RuleConfig,
  type RuleKind,
} from "./api";
import { HowItWorks } from "./Autopilot/parts";
import { clampNumber, DEFAULT_RULE_CONFIG, kindLabel, postLabel, RULE_KINDS, ruleSummary } from "./rules";

const HOW: Array<[string, string]> = [
  ["Pick a rule type", "Repeat a post, recycle evergreen posts, or re-share your best one."],
  ["Set the cadence", "How often and at what time the rule runs."],
  ["Turn it on", "The rule drops posts on your calendar by itself."],
  ["Test instantly", "Run now queues posts at once, so you see what it does."],
];

interface Draft {
  id: number | null;
  kind: RuleKind;
  name: string;
  brand_id: number | null;
  enabled: boolean;
  config: RuleConfig;
}

const fresh = (kind: RuleKind): Draft => ({ id: null, kind, name: "", brand_id: null, enabled: true, config: { ...DEFAULT_RULE_CONFIG } });

export default function Automation({ workspaceId }: SectionProps) {
  const [rules, setRules] = useState<AutomationRule[] | null>(null);
  const [brands, setBrands] = useState<BrandLite[]>([]);
  const [posts, setPosts] = useState<PostLite[]>([]);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [saving, setSaving] = useState(false);
  const [running, setRunning] = useState<number | null>(null);

  const load = useCallback(() => {
    if (!workspaceId) return;
    listRules(workspaceId).then(setRules, () => setRules([]));
    listBrands(workspaceId).then(setBrands, () => undefined);
    listRecentPosts(workspaceId).then(setPosts, () => undefined);
  }, [workspaceId]);
  useEffect(load, [load]);

  if (!workspaceId || !rules) return <Loader label="Loading automations" />;

  const toggle = async (r: AutomationRule) => {
    setRules((list) => list?.map((x) => (x.id === r.id ? { ...x, enabled: !x.enabled } : x)) ?? null);
    try {
      await toggleRule(workspaceId, r.id);
    } catch {
      toast.error("Couldn't update.");
      load();
    }
  };

  const run = async (r: AutomationRule) => {
    setRunning(r.id);
    try {
      const out = await runRule(workspaceId, r.id);
      if (out.created > 0) toast.success(`Queued ${out.created} ${out.created === 1 ? "post" : "posts"} — see Scheduled Posts.`);
      else toast.info(out.detail || "Nothing to do right now.");
      load();
    } catch (err) {
      toast.error(errorText(err, "Run failed."));
    } finally {
      setRunning(null);
    }
  };

  const remove = async (r: AutomationRule) => {
    const ok = await toast.confirm(`Delete “${r.name || kindLabel(r.kind)}”?`, { confirmText: "Delete", danger: true });
    if (!ok) return;
    try {
      await deleteRule(workspaceId, r.id);
      setRules((list) => list?.filter((x) => x.id !== r.id) ?? null);
    } catch {
      toast.error("Couldn't delete.");
    }
  };

  const save = async () => {
    if (!draft) return;
    if (draft.kind === "recurring" && draft.config.post_id == null) return void toast.info("Pick a post to repeat.");
    const body = { kind: draft.kind, name: draft.name, brand_id: draft.brand_id, enabled: draft.enabled, config: draft.config };
    setSaving(true);
    try {
      if (draft.id == null) await createRule(workspaceId, { ...body, enabled: true });
      else await updateRule(workspaceId, draft.id, body);
      toast.success(draft.id == null ? "Automation created." : "Saved.");
      setDraft(null);
      load();
    } catch (err) {
      toast.error(errorText(err, "Couldn't save."));
    } finally {
      setSaving(false);
    }
  };

  const set = (patch: Partial<RuleConfig>) => setDraft((d) => (d ? { ...d, config: { ...d.config, ...patch } } : d));
  const pickable = posts.filter((p) => (p.variants?.length ?? 0) > 0);

  return (
    <div className="mx-auto flex w-full max-w-5xl flex-col gap-5 p-4 md:p-6">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="font-display text-2xl font-bold">Automation</h1>
          <p className="text-sm text-muted">Rule-based, hands-off scheduling that re-uses posts you already have — no AI writing. For AI-written posts, use Autopilot.</p>
        </div>
        <div className="flex gap-2">
          <HowItWorks label="How Automation works" steps={HOW} />
          <Button size="sm" icon={<Plus size={15} aria-hidden />} onClick={() => setDraft(fresh("recurring"))}>New automation</Button>
        </div>
      </div>

      {rules.length === 0 ? (
        <div className="grid gap-3 md:grid-cols-3">
          {RULE_KINDS.map((k) => (
            <button key={k.key} type="button" onClick={() => setDraft(fresh(k.key))} className="rounded-2xl border border-line bg-surface p-4 text-left shadow-xs hover:bg-surface-2 cursor-pointer">
              <span className="font-semibold">{k.label}</span>
              <span className="mt-1 block text-sm text-muted">{k.description}</span>
              <span className="mt-3 block text-sm font-medium text-accent">Set up →</span>
            </button>
          ))}
        </div>
      ) : (
        <ul className="flex flex-col gap-3">
          {rules.map((r) => (
            <li key={r.id} aria-label={r.name || kindLabel(r.kind)} className="flex flex-wrap items-center gap-3 rounded-2xl border border-line bg-surface p-4 shadow-xs">
              <div className="min-w-0 flex-1">
                <p className="font-semibold">{r.name || kindLabel(r.kind)}</p>
                <p className="text-sm text-muted">
                  {kindLabel(r.kind)} · {ruleSummary(r)}
                </p>
              </div>
              <Button size="sm" variant="secondary" icon={<Play size={14} aria-hidden />} busy={running === r.id} onClick={() => run(r)}>Run now</Button>
              <Button size="sm" variant="ghost" icon={<Pencil size={14} aria-hidden />} onClick={() => setDraft({ id: r.id, kind: r.kind, name: r.name, brand_id: r.brand_id, enabled: r.enabled, config: { ...DEFAULT_RULE_CONFIG, ...r.config } })}>
                Edit
              </Button>
              <button type="button" title="Delete" aria-label="Delete" className="rounded-lg p-2 text-muted hover:bg-surface-2 hover:text-danger cursor-pointer" onClick={() => remove(r)}>
                <Trash size={16} aria-hidden />
              </button>
              <span title={r.enabled ? "On" : "Off"}>
                <Switch checked={r.enabled} label={r.enabled ? "On" : "Off"} onChange={() => toggle(r)} />
              </span>
            </li>
          ))}
        </ul>
      )}

      <Dialog
        open={!!draft}
        onClose={() => setDraft(null)}
        title={draft?.id == null ? "New automation" : "Edit automation"}
        description="Runs on a schedule and drops posts on your calendar"
        size="lg"
        footer={
          <>
            <Button variant="secondary" onClick={() => setDraft(null)}>Cancel</Button>
            <Button busy={saving} onClick={save}>{draft?.id == null ? "Create" : "Save"}</Button>
          </>
        }
      >
        {draft ? (
          <div className="flex flex-col gap-4">
            <div className="grid gap-2 md:grid-cols-3" role="radiogroup" aria-label="Rule type">
              {RULE_KINDS.map((k) => (
                <button key={k.key} type="button" role="radio" aria-checked={draft.kind === k.key} onClick={() => setDraft({ ...draft, kind: k.key })}
                  className={cx("rounded-xl border p-2 text-sm font-medium cursor-pointer", draft.kind === k.key ? "border-accent bg-accent-soft" : "border-line hover:bg-surface-2")}>
                  {k.label}
                </button>
              ))}
            </div>
            <p className="text-sm text-muted">{RULE_KINDS.find((k) => k.key === draft.kind)?.description}</p>
            <label className="flex flex-col gap-1.5 text-sm font-medium">
              Name
              <Input placeholder={kindLabel(draft.kind)} value={draft.name} onChange={(e) => setDraft({ ...draft, name: e.target.value })} />
            </label>
            {draft.kind === "recurring" ? (
              <label className="flex flex-col gap-1.5 text-sm font-medium">
                Post to repeat
                {pickable.length ? (
                  <Select value={draft.config.post_id == null ? "" : String(draft.config.post_id)} onChange={(e) => set({ post_id: e.target.value ? Number(e.target.value) : null })}
                    options={[{ value: "", label: "Select a post…" }, ...pickable.map((p) => ({ value: String(p.id), label: postLabel(p) }))]} />
                ) : (
                  <span className="font-normal text-muted">No posts yet — create one first.</span>
                )}
              </label>
            ) : null}
            {draft.kind === "evergreen" ? (
              <div className="flex flex-wrap gap-4">
                <label className="flex flex-col gap-1.5 text-sm font-medium">
                  Every (days)
                  <Input type="number" min={1} max={365} className="w-28" value={draft.config.cadence_days} onChange={(e) => set({ cadence_days: clampNumber(e.target.value, 1, 365, 30) })} />
                </label>
                <label className="flex flex-col gap-1.5 text-sm font-medium">
                  Max per run
                  <Input type="number" min={1} max={10} className="w-28" value={draft.config.max_per_day} onChange={(e) => set({ max_per_day: clampNumber(e.target.value, 1, 10, 3) })} />
                </label>
                <p className="w-full text-xs text-muted">Recycles posts marked evergreen — flag them in the Composer.</p>
              </div>
            ) : (
              <label className="flex flex-col gap-1.5 text-sm font-medium">
                How often
                <Select value={draft.config.interval} onChange={(e) => set({ interval: e.target.value as Interval })}
                  options={[{ value: "daily", label: "Daily" }, { value: "weekly", label: "Weekly" }, { value: "monthly", label: "Monthly" }]} />
              </label>
            )}
            <label className="flex flex-col gap-1.5 text-sm font-medium">
              Time
              <Input type="time" className="w-32" value={draft.config.time} onChange={(e) => set({ time: e.target.value || "09:00" })} />
            </label>
            {draft.kind !== "recurring" ? (
              <>
                <label className="flex flex-col gap-1.5 text-sm font-medium">
                  Brand
                  <Select value={draft.brand_id == null ? "" : String(draft.brand_id)} onChange={(e) => setDraft({ ...draft, brand_id: e.target.value ? Number(e.target.value) : null })}
                    options={[{ value: "", label: "All brands" }, ...brands.map((b) => ({ value: String(b.id), label: b.name }))]} />
                </label>
                <label className="flex items-start gap-2 text-sm">
                  <input type="checkbox" className="mt-1" checked={draft.config.ai_refresh} onChange={(e) => set({ ai_refresh: e.target.checked })} />
                  <span>
                    <span className="font-medium">AI-refresh the caption</span>
                    <span className="text-muted"> — reword each recycle so it reads fresh and doesn't trip platform duplicate filters. Media and hashtags stay the same.</span>
                  </span>
                </label>
              </>
            ) : null}
          </div>
        ) : null}
      </Dialog>
    </div>
  );
}
