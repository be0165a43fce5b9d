// RSS feeds (`rss`): content sources — feeds, sitemaps and listing pages whose kind the service
// detects — previewed, ticked and imported as drafts or approval requests for one network, or
// turned into drafts daily by auto-import.
import { useCallback, useEffect, useState } from "react";
import { Eye, Plus, Trash } from "lucide-react";
import { Button } from "../components/Button";
import { Input } from "../components/Input";
import { Loader, LoadError } from "../components/Loader";
import { Select } from "../components/Select";
import { Switch } from "../components/Switch";
import { EmptyState } from "../components/EmptyState";
import { errorText } from "../foundation/api";
import type { SectionProps } from "../foundation/shell/sections";
import { toast } from "../foundation/toast";
import {
  addSource,
  listAccounts,
  listBrands,
  listSources,
  removeSource,
  setAutoImport,
  type AccountLite,
  type BrandLite,
  type ContentSource,
  type SourceItem,
} from "./api";
import { HowItWorks } from "./Autopilot/parts";
import { offeredNetworks } from "./rules";
import { PreviewDialog } from "./RssPreview";

const KIND_LABEL: Record<string, string> = { rss: "RSS", sitemap: "Sitemap", page: "Page" };

const HOW: Array<[string, string]> = [
  ["Paste any source", "An RSS feed, an XML sitemap or a plain listing page — the type is detected."],
  ["Tie it to a brand", "Imports are written for that brand and its connected accounts."],
  ["Preview & select", "Tick the items you want and import them as drafts or for approval."],
  ["Or go hands-off", "Turn on auto-import and new items become drafts every day."],
];

export default function Rss({ workspaceId }: SectionProps) {
  const [sources, setSources] = useState<ContentSource[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [brands, setBrands] = useState<BrandLite[]>([]);
  const [accounts, setAccounts] = useState<AccountLite[]>([]);
  const [url, setUrl] = useState("");
  const [name, setName] = useState("");
  const [brand, setBrand] = useState("");
  const [adding, setAdding] = useState(false);
  const [fallback, setFallback] = useState("");
  const [useAi, setUseAi] = useState(true);
  const [toApprovals, setToApprovals] = useState(false);
  const [items, setItems] = useState<Record<number, SourceItem[]>>({});
  const [open, setOpen] = useState<ContentSource | null>(null);

  const load = useCallback(() => {
    if (!workspaceId) return;
    setFailed(false);
    listSources(workspaceId).then(setSources, () => setFailed(true));
  }, [workspaceId]);
  useEffect(() => {
    load();
    if (!workspaceId) return;
    listBrands(workspaceId).then(setBrands, () => undefined);
    listAccounts(workspaceId).then(setAccounts, () => undefined);
  }, [load, workspaceId]);

  if (failed) return <LoadError onRetry={load} />;
  if (!workspaceId || !sources) return <Loader label="Loading sources" />;

  const brandName = (id: number | null) => brands.find((b) => b.id === id)?.name;
  const add = async () => {
    if (!url.trim()) return;
    setAdding(true);
    try {
      await addSource(workspaceId, { url, name, brand_id: brand ? Number(brand) : null });
      setUrl("");
      setName("");
      load();
    } catch (err) {
      toast.error(errorText(err, "Could not add this source."));
    } finally {
      setAdding(false);
    }
  };

  const flipAuto = async (s: ContentSource) => {
    const on = !s.auto_import;
    setSources((list) => list?.map((x) => (x.id === s.id ? { ...x, auto_import: on } : x)) ?? null);
    try {
      await setAutoImport(workspaceId, s.id, on);
      toast.success(on ? "Daily auto-import on — new items become drafts." : "Auto-import off.");
    } catch {
      setSources((list) => list?.map((x) => (x.id === s.id ? { ...x, auto_import: !on } : x)) ?? null);
      toast.error("Couldn't update auto-import.");
    }
  };

  const remove = async (s: ContentSource) => {
    if (!(await toast.confirm("Remove this source?", { confirmText: "Remove", danger: true }))) return;
    await removeSource(workspaceId, s.id).catch(() => undefined);
    setItems(({ [s.id]: _gone, ...rest }) => rest);
    if (open?.id === s.id) setOpen(null);
    load();
  };

  const effectiveBrand = (s: ContentSource) => s.brand_id ?? (fallback ? Number(fallback) : null);
  const brandOptions = brands.map((b) => ({ value: String(b.id), label: b.name }));

  return (
    <div className="mx-auto flex w-full max-w-5xl flex-col gap-5 p-4 md:p-6">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="font-display text-2xl font-bold">RSS Feeds</h1>
          <p className="text-sm text-muted">Turn what your sites publish into posts.</p>
        </div>
        <HowItWorks label="How content sources work" steps={HOW} />
      </div>

      <section className="rounded-2xl border border-line bg-surface p-4 shadow-xs">
        <h2 className="text-sm font-semibold">Add a content source</h2>
        <p className="text-xs text-muted">An RSS feed, XML sitemap, or plain listing page — we auto-detect the type</p>
        <form className="mt-3 flex flex-wrap gap-2" onSubmit={(e) => { e.preventDefault(); void add(); }}>
          <Input aria-label="Source address" placeholder="https://example.com/feed.xml" className="min-w-64 flex-1" value={url} onChange={(e) => setUrl(e.target.value)} />
          <Input aria-label="Name (optional)" placeholder="Name (optional)" className="w-48" value={name} onChange={(e) => setName(e.target.value)} />
          <span title="Which brand is this source for?">
            <Select aria-label="Brand" value={brand} onChange={(e) => setBrand(e.target.value)} options={[{ value: "", label: "No brand" }, ...brandOptions]} />
          </span>
          <Button type="submit" icon={<Plus size={15} aria-hidden />} busy={adding} disabled={!url.trim()}>Add</Button>
        </form>
      </section>

      {sources.length ? (
        <section className="rounded-2xl border border-line bg-surface p-4 shadow-xs">
          <h2 className="text-sm font-semibold">Import settings</h2>
          <p className="text-xs text-muted">Applied to everything imported from the sources below</p>
          <div className="mt-3 grid gap-4 md:grid-cols-3">
            <label className="flex flex-col gap-1.5 text-sm font-medium">
              Fallback brand
              <Select value={fallback} onChange={(e) => setFallback(e.target.value)} options={[{ value: "", label: "No brand voice" }, ...brandOptions]} />
              <span className="text-xs font-normal text-muted" title="Brand voice for imported posts — used ONLY when a source has no brand of its own. Sources that already have a brand ignore this.">
                Only affects sources with no brand set.
              </span>
            </label>
            <div className="flex items-start gap-2 text-sm">
              <Switch checked={useAi} label="AI captions" onChange={setUseAi} />
              <span>
                <span className="font-medium">AI captions</span>
                <span className="block text-xs text-muted">{useAi ? "Rewrites each item into a polished, on-brand caption." : "Imports the raw title / text with no AI rewrite."}</span>
              </span>
            </div>
            <div className="flex items-start gap-2 text-sm">
              <Switch checked={toApprovals} label="Send to approvals" onChange={setToApprovals} />
              <span>
                <span className="font-medium">Send to approvals</span>
                <span className="block text-xs text-muted">{toApprovals ? "Imports go to Approvals for review before publishing." : "Imports go straight to Drafts."}</span>
              </span>
            </div>
          </div>
          <p className="mt-3 text-xs text-muted">The target account is chosen per source; only networks connected to that source's brand are offered.</p>
        </section>
      ) : null}

      {!sources.length ? (
        <EmptyState title="No sources yet" text="Add a feed, sitemap or listing-page URL above to start importing content." />
      ) : (
        <ul className="flex flex-col gap-3">
          {sources.map((s) => (
            <li key={s.id} aria-label={s.name} className="rounded-2xl border border-line bg-surface p-4 shadow-xs">
              <div className="flex flex-wrap items-center gap-3">
                <div className="min-w-0 flex-1">
                  <p className="font-semibold">
                    {s.name} <span className="ml-1 rounded-full bg-surface-2 px-2 py-0.5 text-[11px] font-semibold uppercase text-muted">{KIND_LABEL[s.kind] ?? s.kind}</span>
                    {s.brand_id != null && brandName(s.brand_id) ? <span className="ml-2 text-sm font-normal text-muted">{brandName(s.brand_id)}</span> : null}
                  </p>
                  <p className="truncate text-xs text-muted">{s.url}</p>
                </div>
                <Button size="sm" variant={s.auto_import ? "primary" : "secondary"} onClick={() => flipAuto(s)}
                  title={s.auto_import ? "New items auto-import to Drafts daily — click to turn off" : "Auto-import new items to Drafts daily"}>
                  {s.auto_import ? "Auto on" : "Auto off"}
                </Button>
                <Button size="sm" variant="secondary" icon={<Eye size={14} aria-hidden />} onClick={() => setOpen(s)}>
                  Preview{items[s.id] ? ` (${items[s.id].length})` : ""}
                </Button>
                <button type="button" aria-label="Remove source" title="Remove source" className="rounded-lg p-2 text-muted hover:bg-surface-2 hover:text-danger cursor-pointer" onClick={() => remove(s)}>
                  <Trash size={16} aria-hidden />
                </button>
              </div>
              {s.last_error ? <p role="status" className="mt-2 text-sm text-danger">{s.last_error}</p> : null}
            </li>
          ))}
        </ul>
      )}

      {open ? (
        <PreviewDialog
          workspaceId={workspaceId}
          source={open}
          cached={items[open.id]}
          onItems={(list) => setItems((m) => ({ ...m, [open.id]: list }))}
          onClose={() => setOpen(null)}
          brandId={effectiveBrand(open)}
          brandName={brandName(effectiveBrand(open))}
          networks={offeredNetworks(accounts, effectiveBrand(open))}
          useAi={useAi}
          toApprovals={toApprovals}
        />
      ) : null}
    </div>
  );
}
