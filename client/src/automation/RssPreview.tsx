// A source's items in a dialog: searched, ticked and imported to one of the networks its brand
// has connected accounts on.
import { useEffect, useMemo, useState } from "react";
import { ExternalLink, RotateCw } from "lucide-react";
import { Button } from "../components/Button";
import { Dialog } from "../components/Dialog";
import { Input } from "../components/Input";
import { Loader } from "../components/Loader";
import { networkLabel, PlatformIcon } from "../engagement/PlatformIcon";
import { errorText } from "../foundation/api";
import { toast } from "../foundation/toast";
import { importItems, previewSource, type ContentSource, type SourceItem } from "./api";
import { Chip } from "../components/Chip";

export function PreviewDialog({
  workspaceId,
  source,
  cached,
  onItems,
  onClose,
  brandId,
  brandName,
  networks,
  useAi,
  toApprovals,
}: {
  workspaceId: number;
  source: ContentSource;
  cached?: SourceItem[];
  onItems: (items: SourceItem[]) => void;
  onClose: () => void;
  brandId: number | null;
  brandName?: string;
  networks: string[];
  useAi: boolean;
  toApprovals: boolean;
}) {
  const [items, setItems] = useState<SourceItem[] | null>(cached ?? null);
  const [selected, setSelected] = useState<Set<string>>(() => new Set((cached ?? []).map((i) => i.link)));
  const [query, setQuery] = useState("");
  const [target, setTarget] = useState(networks[0] ?? "");
  const [importing, setImporting] = useState(false);

  const read = (refresh: boolean) => {
    setItems(null);
    previewSource(workspaceId, source.id, refresh).then(
      (list) => {
        setItems(list);
        setSelected(new Set(list.map((i) => i.link)));
        onItems(list);
      },
      () => {
        toast.error("Could not read this source.");
        onClose();
      },
    );
  };
  useEffect(() => {
    if (!cached) read(false);
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const shown = useMemo(() => {
    const q = query.trim().toLowerCase();
    return (items ?? []).filter((i) => !q || (i.title || i.link).toLowerCase().includes(q));
  }, [items, query]);

  const who = brandName || "this brand";
  const chosen = networks.includes(target) ? target : networks[0];

  const doImport = async () => {
    if (!selected.size) return void toast.info("Tick at least one item to import.");
    if (!chosen) return void toast.error(`Connect a social account for ${who} first.`);
    setImporting(true);
    try {
      const n = await importItems(workspaceId, source.id, {
        brand_id: brandId,
        platform: chosen,
        use_ai: useAi,
        links: [...selected],
        status: toApprovals ? "pending_approval" : "draft",
      });
      toast.success(`Imported ${n} ${n === 1 ? "item" : "items"} → ${toApprovals ? "Approvals" : "Drafts"}.`);
      onClose();
    } catch (err) {
      toast.error(errorText(err, "Import failed."));
    } finally {
      setImporting(false);
    }
  };

  const all = !!items?.length && selected.size === items.length;
  const toggle = (link: string) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(link)) next.delete(link);
      else next.add(link);
      return next;
    });

  return (
    <Dialog
      open
      onClose={onClose}
      title={source.name}
      description={source.url}
      size="lg"
      footer={
        networks.length ? (
          <div className="flex w-full flex-wrap items-center gap-2">
            <span className="text-sm font-medium">Import to</span>
            {networks.map((n) => (
              <Chip key={n} on={chosen === n} onClick={() => setTarget(n)} size="sm">
                <PlatformIcon platform={n} size={12} /> {networkLabel(n)}
              </Chip>
            ))}
            <span className="text-xs text-muted">
              {useAi ? "AI captions on" : "AI off"} · lands in {toApprovals ? "Approvals" : "Drafts"}
            </span>
            <Button className="ml-auto" busy={importing} disabled={!selected.size} onClick={doImport}>Import {selected.size}</Button>
          </div>
        ) : (
          <p className="text-sm text-muted">No account for {who} — connect one to import.</p>
        )
      }
    >
      {!items ? (
        <Loader label={`Reading this source… ${source.kind === "page" ? "pages can take a few seconds to render." : "this only takes a moment."}`} />
      ) : (
        <div className="flex flex-col gap-3">
          <div className="flex flex-wrap items-center gap-2">
            <Input aria-label="Search items" placeholder="Search items…" className="max-w-xs" value={query} onChange={(e) => setQuery(e.target.value)} />
            <span className="text-sm text-muted">
              {selected.size} of {items.length} selected
            </span>
            <Button size="sm" variant="ghost" onClick={() => setSelected(all ? new Set() : new Set(items.map((i) => i.link)))}>
              {all ? "Clear" : "Select all"}
            </Button>
            <Button size="sm" variant="ghost" icon={<RotateCw size={14} aria-hidden />} onClick={() => read(true)}>Re-fetch latest items</Button>
          </div>
          {!items.length ? (
            <p className="text-sm text-muted">No items found on this source right now.</p>
          ) : !shown.length ? (
            <p className="text-sm text-muted">No items match “{query}”.</p>
          ) : (
            <ul className="flex flex-col gap-1">
              {shown.map((i) => (
                <li key={i.link} className="flex items-center gap-2 rounded-lg px-2 py-1.5 hover:bg-surface-2">
                  <label className="flex min-w-0 flex-1 items-center gap-2 text-sm">
                    <input type="checkbox" checked={selected.has(i.link)} onChange={() => toggle(i.link)} />
                    <span className="truncate">{i.title || i.link}</span>
                  </label>
                  <a href={i.link} target="_blank" rel="noreferrer" className="inline-flex items-center gap-1 text-xs text-accent">
                    Open <ExternalLink size={12} aria-hidden />
                  </a>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </Dialog>
  );
}
