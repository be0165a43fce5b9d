// Hashtag manager (`hashtags`): saved hashtag sets, per brand or for all, with AI suggestions.
import { useCallback, useEffect, useMemo, useState } from "react";
import { Check, Copy, Hash, Plus, Sparkles, Trash, X } from "lucide-react";
import { Button, IconButton } from "../components/Button";
import { Card } from "../components/Card";
import { EmptyState } from "../components/EmptyState";
import { Input, TextField } from "../components/Input";
import { Loader, LoadError } from "../components/Loader";
import { errorText } from "../foundation/api";
import { BrandPicker } from "../foundation/shell/BrandPicker";
import type { SectionProps } from "../foundation/shell/sections";
import { toast } from "../foundation/toast";
import { addHashtagSet, deleteHashtagSet, listBrands, listHashtagSets, setTags, suggestHashtags, type BrandRow, type HashtagSet } from "./organise/api";
import { mergeTags, parseHashtags, plural } from "./organise/logic";

function Chips({ tags, max, onRemove }: { tags: string[]; max?: number; onRemove?: (t: string) => void }) {
  const shown = max ? tags.slice(0, max) : tags;
  return (
    <div className="flex flex-wrap gap-1.5">
      {shown.map((t) => (
        <span key={t} className="inline-flex items-center gap-1 rounded-full bg-accent-soft px-2 py-0.5 text-sm text-accent">
          {t}
          {onRemove ? (
            <button type="button" aria-label={`Remove ${t}`} title="Remove" className="cursor-pointer" onClick={() => onRemove(t)}>
              <X size={12} aria-hidden />
            </button>
          ) : null}
        </span>
      ))}
      {max && tags.length > max ? <span className="text-sm text-muted">+{tags.length - max}</span> : null}
    </div>
  );
}

function SetCard({ workspaceId, set, brand, reload }: { workspaceId: number; set: HashtagSet; brand?: string; reload: () => void }) {
  const [tags, setLocal] = useState(set.tags);
  const [adding, setAdding] = useState("");
  const [copied, setCopied] = useState(false);
  useEffect(() => setLocal(set.tags), [set.tags]);
  const save = async (next: string[]) => {
    setLocal(next);
    try {
      await setTags(workspaceId, set.id, next);
    } catch {
      toast.error("Couldn't save the change.");
      reload();
    }
  };
  const add = () => {
    const next = mergeTags(tags, parseHashtags(adding));
    setAdding("");
    if (next.length !== tags.length) void save(next);
  };
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(tags.join(" "));
      toast.success("Copied to clipboard.");
      setCopied(true);
      window.setTimeout(() => setCopied(false), 1500);
    } catch {
      toast.error("Couldn't copy.");
    }
  };
  const remove = async () => {
    if (!(await toast.confirm("Delete this collection?", { confirmText: "Delete", danger: true }))) return;
    try {
      await deleteHashtagSet(workspaceId, set.id);
    } catch {
      // the reload shows what is left
    }
    reload();
  };
  return (
    <Card className="flex flex-col gap-3 p-4" data-testid="hashtag-set">
      <div className="flex items-start justify-between gap-2">
        <div>
          <h3 className="font-semibold">{set.name}</h3>
          <p className="text-sm text-muted">
            {plural(tags.length, "tag", "tags")}
            {brand ? ` · ${brand}` : ""}
          </p>
        </div>
        <div className="flex gap-1">
          <Button size="sm" variant="ghost" icon={copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />} onClick={() => void copy()}>
            Copy all
          </Button>
          <IconButton label="Delete" onClick={() => void remove()}>
            <Trash size={14} aria-hidden />
          </IconButton>
        </div>
      </div>
      {tags.length ? <Chips tags={tags} onRemove={(t) => void save(tags.filter((x) => x !== t))} /> : <p className="text-sm text-muted">No tags yet — add one below.</p>}
      <div className="flex gap-2">
        <Input
          aria-label="Add hashtag(s)"
          placeholder="Add hashtag(s)…"
          value={adding}
          onChange={(e) => setAdding(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && adding.trim()) {
              e.preventDefault();
              add();
            }
          }}
        />
        <Button variant="secondary" aria-label="Add hashtags" disabled={!adding.trim()} onClick={add} icon={<Plus size={15} aria-hidden />} />
      </div>
    </Card>
  );
}

export default function Hashtags({ workspaceId }: SectionProps) {
  const [sets, setSets] = useState<HashtagSet[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [brands, setBrands] = useState<BrandRow[]>([]);
  const [name, setName] = useState("");
  const [brand, setBrand] = useState<number | null>(null);
  const [text, setText] = useState("");
  const [saving, setSaving] = useState(false);
  const [topic, setTopic] = useState("");
  const [asking, setAsking] = useState(false);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<number | null>(null);

  const load = useCallback(() => {
    if (!workspaceId) return;
    setFailed(false);
    listHashtagSets(workspaceId).then(setSets, () => setFailed(true));
  }, [workspaceId]);
  useEffect(() => {
    load();
    if (workspaceId) listBrands(workspaceId).then(setBrands, () => undefined);
  }, [load, workspaceId]);

  const parsed = useMemo(() => parseHashtags(text), [text]);
  const shown = useMemo(() => {
    const q = search.trim().toLowerCase();
    return (sets ?? []).filter(
      (s) => (filter == null || s.brand_id === filter) && (!q || `${s.name.toLowerCase()} ${s.tags.join(" ")}`.includes(q)),
    );
  }, [sets, search, filter]);

  if (failed) return <LoadError onRetry={load} />;
  if (!workspaceId || !sets) return <Loader label="Loading hashtag sets" />;

  const save = async () => {
    if (!name.trim()) return;
    setSaving(true);
    try {
      await addHashtagSet(workspaceId, { name: name.trim(), tags: parsed, brand_id: brand });
      setName("");
      setText("");
      load();
      toast.success("Collection saved.");
    } catch (err) {
      toast.error(errorText(err, "Couldn't save that collection."));
    } finally {
      setSaving(false);
    }
  };
  const suggest = async () => {
    const t = topic.trim();
    if (!t) return;
    setAsking(true);
    try {
      const tags = await suggestHashtags(t, brand);
      setText(mergeTags(parseHashtags(text), parseHashtags(tags.join(" "))).join(" "));
      if (!name.trim()) setName(t);
    } catch (err) {
      toast.error(errorText(err, "AI failed."));
    } finally {
      setAsking(false);
    }
  };
  const total = sets.reduce((n, s) => n + s.tags.length, 0);
  const brandName = (id: number | null) => brands.find((b) => b.id === id)?.name;

  return (
    <div className="grid gap-6 lg:grid-cols-[minmax(0,22rem)_1fr]">
      <Card className="flex flex-col gap-3 self-start p-4">
        <h2 className="font-semibold">New collection</h2>
        <TextField label="Name" placeholder="e.g. Product launch" value={name} onChange={(e) => setName(e.target.value)} />
        <BrandPicker workspaceId={workspaceId} value={brand} onChange={setBrand} />
        <TextField
          label="Hashtags"
          trailing={<span className="text-xs text-muted">{parsed.length}</span>}
          placeholder="#one #two #three — or ask AI below"
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <div className="flex flex-col gap-2 rounded-xl bg-bg p-3">
          <span className="flex items-center gap-1 text-sm font-medium">
            <Sparkles size={14} aria-hidden /> Let AI suggest
          </span>
          <div className="flex gap-2">
            <Input
              aria-label="Topic"
              placeholder="Topic, e.g. NVMe hosting"
              value={topic}
              onChange={(e) => setTopic(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  e.preventDefault();
                  if (!asking) void suggest();
                }
              }}
            />
            <Button variant="secondary" busy={asking} disabled={asking || !topic.trim()} onClick={() => void suggest()}>
              Suggest
            </Button>
          </div>
        </div>
        {parsed.length ? <Chips tags={parsed} max={16} /> : null}
        <Button disabled={saving || !name.trim()} busy={saving} onClick={() => void save()}>
          Save
        </Button>
      </Card>
      <div className="flex flex-col gap-4">
        <div className="flex flex-wrap items-center gap-3">
          <Input aria-label="Search collections or tags" placeholder="Search collections or tags…" value={search} onChange={(e) => setSearch(e.target.value)} className="max-w-xs" />
          <BrandPicker workspaceId={workspaceId} value={filter} onChange={setFilter} />
          <span className="text-sm text-muted">
            {plural(sets.length, "set", "sets")} · {total} tags
          </span>
        </div>
        {shown.length === 0 ? (
          sets.length === 0 ? (
            <EmptyState icon={<Hash size={28} aria-hidden />} title="No collections yet" text="Save a set once, then drop it into any post — or let AI suggest one." />
          ) : (
            <EmptyState icon={<Hash size={28} aria-hidden />} title="No matches" text="Try a different search or brand filter." />
          )
        ) : (
          <div className="grid gap-3 xl:grid-cols-2">
            {shown.map((s) => (
              <SetCard key={s.id} workspaceId={workspaceId} set={s} brand={brandName(s.brand_id)} reload={load} />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
