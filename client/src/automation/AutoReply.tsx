// Auto-Reply (`autoreply`): rules whose reply the Social Inbox suggests when a comment or message
// matches — by keyword, by being a question, or as a catch-all — per brand or for all brands.
import { useCallback, useEffect, useState } from "react";
import { Inbox, Pencil, Sparkles, Trash } from "lucide-react";
import { Button } from "../components/Button";
import { Input, Textarea } from "../components/Input";
import { Select } from "../components/Select";
import { Switch } from "../components/Switch";
import { errorText } from "../foundation/api";
import type { SectionProps } from "../foundation/shell/sections";
import { toast } from "../foundation/toast";
import {
  createReplyRule,
  deleteReplyRule,
  listBrands,
  listReplyRules,
  matchReply,
  seedReplyRules,
  updateReplyRule,
  type BrandLite,
  type ReplyRule,
  type Trigger,
} from "./api";
import { hasKeywords, triggerOf, TRIGGERS } from "./rules";

interface Form {
  id: number | null;
  name: string;
  trigger: Trigger;
  keyword: string;
  response: string;
  brand_id: number | null;
}

const empty = (brand: number | null): Form => ({ id: null, name: "", trigger: "keyword", keyword: "", response: "", brand_id: brand });

export default function AutoReply({ workspaceId, go }: SectionProps) {
  const [brands, setBrands] = useState<BrandLite[]>([]);
  const [filter, setFilter] = useState<number | null>(null);
  const [rules, setRules] = useState<ReplyRule[]>([]);
  const [form, setForm] = useState<Form>(empty(null));
  const [saving, setSaving] = useState(false);
  const [sample, setSample] = useState("");
  const [result, setResult] = useState<string | null>(null);

  const load = useCallback(() => {
    if (workspaceId) listReplyRules(workspaceId, filter).then(setRules, () => setRules([]));
  }, [workspaceId, filter]);
  useEffect(load, [load]);
  useEffect(() => {
    if (workspaceId) listBrands(workspaceId).then(setBrands, () => undefined);
  }, [workspaceId]);

  if (!workspaceId) return null;
  const brandName = (id: number | null) => (id == null ? "All brands" : (brands.find((b) => b.id === id)?.name ?? `Brand ${id}`));
  const filterName = filter == null ? null : brandName(filter);

  const save = async () => {
    if (!form.response.trim()) return void toast.error("Write the reply message.");
    if (form.trigger === "keyword" && !hasKeywords(form.keyword)) return void toast.error("Add at least one keyword.");
    const body = { name: form.name, trigger: form.trigger, keyword: form.keyword, response: form.response, brand_id: form.brand_id };
    setSaving(true);
    try {
      if (form.id == null) await createReplyRule(workspaceId, body);
      else await updateReplyRule(workspaceId, form.id, body);
      toast.success(form.id == null ? "Rule added" : "Rule updated");
      setForm(empty(filter));
      load();
    } catch (err) {
      toast.error(errorText(err, "Couldn't save the rule."));
    } finally {
      setSaving(false);
    }
  };

  const test = async () => {
    if (!sample.trim()) return setResult(null);
    try {
      const m = await matchReply(workspaceId, sample, filter);
      setResult(m.matched ? `✓ ${m.name} → “${m.response}”` : "No rule matches — a fallback “Any message” rule would catch it.");
    } catch {
      setResult(null);
    }
  };

  const seed = async () => {
    try {
      const n = await seedReplyRules(workspaceId, filter);
      if (n > 0) toast.success(`Added ${n} starter ${n === 1 ? "rule" : "rules"} for ${filterName ?? "All brands"}`);
      else toast.info("Starter rules already there");
      load();
    } catch (err) {
      toast.error(errorText(err, "Couldn't add starter rules."));
    }
  };

  const flip = async (r: ReplyRule) => {
    try {
      await updateReplyRule(workspaceId, r.id, { enabled: !r.enabled });
      load();
    } catch {
      toast.error("Couldn't update.");
    }
  };

  const remove = async (r: ReplyRule) => {
    if (!(await toast.confirm("Delete this rule?", { confirmText: "Delete", danger: true }))) return;
    try {
      await deleteReplyRule(workspaceId, r.id);
      if (form.id === r.id) setForm(empty(filter));
      load();
    } catch {
      toast.error("Couldn't delete.");
    }
  };

  const edit = (r: ReplyRule) => {
    setForm({ id: r.id, name: r.name, trigger: r.trigger, keyword: r.keyword, response: r.response, brand_id: r.brand_id });
    window.scrollTo?.({ top: 0, behavior: "smooth" });
  };

  const brandOptions = [{ value: "", label: "All brands" }, ...brands.map((b) => ({ value: String(b.id), label: b.name }))];
  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-5 p-4 md:p-6">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="font-display text-2xl font-bold">Auto-Reply Rules</h1>
          <p className="text-sm text-muted">Instant, on-brand replies to comments, mentions & DMs.</p>
        </div>
        {brands.length ? (
          <Select aria-label="Brand filter" value={filter == null ? "" : String(filter)} options={brandOptions}
            onChange={(e) => {
              const b = e.target.value ? Number(e.target.value) : null;
              setFilter(b);
              setForm(empty(b));
            }} />
        ) : null}
      </div>

      <section className="rounded-2xl border border-line bg-surface p-4 shadow-xs">
        <h2 className="text-sm font-semibold">How it works</h2>
        <ol className="mt-2 grid gap-2 text-sm md:grid-cols-3">
          <li><span className="font-medium">1. Make a rule</span> — a keyword, a question, or any message.</li>
          <li><span className="font-medium">2. It watches your inbox</span> — matching comments and DMs get a suggested reply.</li>
          <li><span className="font-medium">3. One click to send</span> — you stay in control.</li>
        </ol>
        <div className="mt-3 flex flex-wrap items-center gap-3 text-xs text-muted">
          Replies are suggested, and sent only after you click.
          <Button size="sm" variant="secondary" icon={<Inbox size={14} aria-hidden />} onClick={() => go("inbox")}>Open Social Inbox</Button>
        </div>
      </section>

      <section className="rounded-2xl border border-line bg-surface p-4 shadow-xs">
        <div className="flex items-center justify-between">
          <h2 className="text-sm font-semibold">{form.id == null ? "New rule" : "Edit rule"}</h2>
          {form.id != null ? <Button size="sm" variant="ghost" onClick={() => setForm(empty(filter))}>Cancel</Button> : null}
        </div>
        <div className="mt-3 grid gap-3 md:grid-cols-2">
          <Input aria-label="Rule name" placeholder="Rule name (e.g. Pricing question)" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
          <div>
            <Select aria-label="Trigger" value={form.trigger} onChange={(e) => setForm({ ...form, trigger: e.target.value as Trigger })}
              options={TRIGGERS.map((t) => ({ value: t.key, label: t.label }))} />
            <p className="mt-1 text-xs text-muted">{triggerOf(form.trigger).hint}</p>
          </div>
          {form.trigger === "keyword" ? (
            <Input aria-label="Keywords" className="md:col-span-2" placeholder="Keywords, comma-separated (e.g. price, cost, how much)" value={form.keyword} onChange={(e) => setForm({ ...form, keyword: e.target.value })} />
          ) : null}
          <Textarea aria-label="Reply" className="md:col-span-2" rows={3}
            placeholder="Thanks for asking! Our mugs start at €24 — see every price on our pricing page: example.com/pricing"
            value={form.response} onChange={(e) => setForm({ ...form, response: e.target.value })} />
          {brands.length ? (
            <label className="flex flex-col gap-1.5 text-sm font-medium">
              Applies to
              <Select value={form.brand_id == null ? "" : String(form.brand_id)} options={brandOptions}
                onChange={(e) => setForm({ ...form, brand_id: e.target.value ? Number(e.target.value) : null })} />
            </label>
          ) : null}
        </div>
        <Button className="mt-3" busy={saving} onClick={save}>{form.id == null ? "Add rule" : "Save changes"}</Button>
      </section>

      <section className="rounded-2xl border border-line bg-surface p-4 shadow-xs">
        <h2 className="text-sm font-semibold">Test a message</h2>
        <div className="mt-2 flex gap-2">
          <Input aria-label="Sample message" placeholder="Type a sample comment to see which rule fires…" value={sample}
            onChange={(e) => setSample(e.target.value)} onKeyDown={(e) => e.key === "Enter" && void test()} />
          <Button variant="secondary" onClick={test}>Test</Button>
        </div>
        {result ? <p role="status" className="mt-2 text-sm">{result}</p> : null}
      </section>

      <section className="flex flex-col gap-3">
        <div className="flex flex-wrap items-center justify-between gap-2">
          <h2 className="text-sm font-semibold">Your rules ({rules.length})</h2>
          <Button size="sm" variant="secondary" icon={<Sparkles size={14} aria-hidden />} onClick={seed}>
            Add 5 starter rules{filterName ? ` for ${filterName}` : ""}
          </Button>
        </div>
        {!rules.length ? (
          <p className="text-sm text-muted">No rules yet — add one above, or tap Add 5 starter rules.</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {rules.map((r) => (
              <li key={r.id} aria-label={r.name || "Rule"} className="flex flex-wrap items-start gap-3 rounded-2xl border border-line bg-surface p-4 shadow-xs">
                <Switch checked={r.enabled} label={r.enabled ? "On" : "Off"} onChange={() => flip(r)} />
                <div className="min-w-0 flex-1">
                  <p className="font-semibold">
                    {r.name || "Rule"} <span className="text-sm font-normal text-muted">· {brandName(r.brand_id)}</span>
                  </p>
                  <p className="text-xs text-muted">{triggerOf(r.trigger).describe(r.keyword)}</p>
                  <p className="mt-1 text-sm">“{r.response}”</p>
                </div>
                <Button size="sm" variant="ghost" icon={<Pencil size={14} aria-hidden />} onClick={() => edit(r)}>Edit</Button>
                <Button size="sm" variant="ghost" icon={<Trash size={14} aria-hidden />} onClick={() => remove(r)}>Delete</Button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}
