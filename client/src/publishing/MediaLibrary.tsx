// The workspace's media library (view `media`): everything uploaded, imported or generated,
// filtered by brand (new files are tagged with it), searched, typed, sorted and paged; files
// are copied as links, edited, opened and moved to the Trash with an "Undo". A second tab holds
// AI Studio, a third the free stock photos.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Check, Copy, ImagePlus, Pencil, Play, Plus, Trash2 } from "lucide-react";
import { Button } from "../components/Button";
import { cx } from "../components/cx";
import { Dialog } from "../components/Dialog";
import { EmptyState } from "../components/EmptyState";
import { LoadError } from "../components/Loader";
import { Tabs } from "../components/Tabs";
import { useDismiss } from "../components/useDismiss";
import { errorText } from "../foundation/api";
import { BrandPicker } from "../foundation/shell/BrandPicker";
import type { SectionProps } from "../foundation/shell/sections";
import { toast } from "../foundation/toast";
import { listBrands } from "./Composer/api";
import type { ComposerBrand } from "./Composer/model";
import { ImageEditor } from "./ImageEditor";
import { StockPicker } from "./StockPicker";
import { AddMedia } from "./media/AddMedia";
import { AiStudio } from "./media/AiStudio";
import { importUrl, listLibrary, restoreFile, trashFile } from "./media/api";
import {
  PAGE_SIZE,
  copyableUrl,
  displayName,
  editedOnAnotherDay,
  filterFiles,
  formatSize,
  isVideoFile,
  longDate,
  mediaUrl,
  pageCount,
  pagerItems,
  shortDate,
  type LibraryFile,
  type SortKey,
  type TypeFilter,
} from "./media/library";
import { SearchInput } from "../components/SearchInput";
import { Chip } from "../components/Chip";

const SORTS: Array<{ key: SortKey; label: string }> = [
  { key: "newest", label: "Newest first" },
  { key: "name", label: "Name A–Z" },
  { key: "largest", label: "Largest first" },
];

function useCopy() {
  const [copied, setCopied] = useState<string | null>(null);
  const copy = (url: string) => {
    const text = copyableUrl(url);
    void navigator.clipboard?.writeText(text).catch(() => undefined);
    toast.success("Link copied to clipboard");
    setCopied(url);
    setTimeout(() => setCopied((c) => (c === url ? null : c)), 1500);
  };
  return { copied, copy };
}

function SortMenu({ value, onChange }: { value: SortKey; onChange: (k: SortKey) => void }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useDismiss(box, open, () => setOpen(false));
  return (
    <div ref={box} className="relative">
      <Button variant="secondary" size="sm" aria-haspopup="menu" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {SORTS.find((s) => s.key === value)?.label}
      </Button>
      {open ? (
        <div role="menu" className="absolute right-0 z-30 mt-1 w-40 rounded-xl border border-line bg-surface p-1 shadow-xl">
          {SORTS.map((s) => (
            <button key={s.key} type="button" role="menuitemradio" aria-checked={value === s.key}
              onClick={() => { onChange(s.key); setOpen(false); }}
              className="flex w-full items-center justify-between rounded-lg px-2.5 py-2 text-left text-sm hover:bg-surface-2 cursor-pointer">
              {s.label} {value === s.key ? <Check size={14} aria-hidden /> : null}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

function VideoDetail({ file, onClose, onDelete }: { file: LibraryFile; onClose: () => void; onDelete: () => void }) {
  const { copied, copy } = useCopy();
  return (
    <Dialog open onClose={onClose} title={displayName(file)} size="lg">
      <div className="space-y-3">
        <p className="text-xs text-muted">
          {[file.ext, formatSize(file.size), shortDate(file.created_at), editedOnAnotherDay(file) ? `edited ${shortDate(file.updated_at)}` : ""].filter(Boolean).join(" · ")}
        </p>
        <video src={mediaUrl(file.url)} controls className="w-full rounded-xl bg-black" />
        <div className="flex gap-2">
          <a href={mediaUrl(file.url)} download={file.name} className="inline-flex h-9 items-center rounded-lg border border-line px-3 text-sm hover:bg-surface-2">Download</a>
          <Button variant="secondary" size="sm" icon={copied === file.url ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />} onClick={() => copy(file.url)}>
            {copied === file.url ? "Copied" : "Copy URL"}
          </Button>
          <Button variant="danger" size="sm" icon={<Trash2 size={14} aria-hidden />} onClick={onDelete}>Delete</Button>
        </div>
      </div>
    </Dialog>
  );
}

export default function MediaLibrary({ workspaceId }: SectionProps) {
  const [tab, setTab] = useState("uploads");
  const [brand, setBrand] = useState<number | null>(null);
  const [brands, setBrands] = useState<ComposerBrand[]>([]);
  const [files, setFiles] = useState<LibraryFile[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [loading, setLoading] = useState(true);
  const [type, setType] = useState<TypeFilter>("all");
  const [search, setSearch] = useState("");
  const [sort, setSort] = useState<SortKey>("newest");
  const [page, setPage] = useState(1);
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<LibraryFile | null>(null);
  const [detail, setDetail] = useState<LibraryFile | null>(null);
  const latest = useRef(0);
  const gridTop = useRef<HTMLDivElement>(null);
  const { copied, copy } = useCopy();

  const load = useCallback(() => {
    if (!workspaceId) return;
    const n = ++latest.current;
    setLoading(true);
    setFailed(false);
    listLibrary(workspaceId, brand).then(
      (list) => {
        if (n !== latest.current) return;
        setFiles(list);
        setLoading(false);
      },
      () => {
        if (n !== latest.current) return;
        setFailed(true);
        setLoading(false);
      },
    );
  }, [workspaceId, brand]);
  useEffect(load, [load]);
  useEffect(() => {
    if (workspaceId) listBrands(workspaceId).then(setBrands, () => setBrands([]));
  }, [workspaceId]);
  useEffect(() => setPage(1), [type, search, sort, brand]);

  const shown = useMemo(() => filterFiles(files ?? [], type, search, sort), [files, type, search, sort]);
  const pages = pageCount(shown.length);
  useEffect(() => {
    if (page > pages) setPage(pages);
  }, [page, pages]);
  const current = Math.min(page, pages);
  const pageFiles = shown.slice((current - 1) * PAGE_SIZE, current * PAGE_SIZE);
  const counts = useMemo(() => {
    const all = files ?? [];
    const videos = all.filter(isVideoFile).length;
    return { all: all.length, images: all.length - videos, videos };
  }, [files]);
  const brandName = (id: number | null | undefined) => brands.find((b) => b.id === id)?.name;

  if (!workspaceId) return <p className="py-10 text-center text-sm text-muted">Choose a workspace to see its media.</p>;

  const undoable = (names: string[]) => () =>
    Promise.allSettled(names.map((n) => restoreFile(workspaceId, n))).then(() => load());

  const remove = async (f: LibraryFile) => {
    const ok = await toast.confirm("Move this file to Trash? You can undo right after.", { confirmText: "Move to Trash", danger: true });
    if (!ok) return;
    try {
      await trashFile(workspaceId, f.name);
    } catch (err) {
      toast.error(errorText(err, "Couldn't delete that file."));
      return;
    }
    if (detail?.name === f.name) setDetail(null);
    load();
    toast.action("Moved to Trash.", {
      label: "Undo",
      onAction: () => restoreFile(workspaceId, f.name).then(load, () => toast.error("Couldn't undo.")),
    });
  };

  const removeSelected = async () => {
    const names = [...selected];
    const n = names.length;
    const ok = await toast.confirm(n === 1 ? "Move 1 file to Trash?" : `Move ${n} files to Trash?`, { confirmText: "Move to Trash", danger: true });
    if (!ok) return;
    const results = await Promise.allSettled(names.map((name) => trashFile(workspaceId, name)));
    setSelecting(false);
    setSelected(new Set());
    load();
    const bad = results.filter((r) => r.status === "rejected").length;
    const good = n - bad;
    if (bad) toast.error(bad === 1 ? "1 file couldn't be moved." : `${bad} files couldn't be moved.`);
    if (good) toast.action(`${good} moved to Trash.`, { label: "Undo", onAction: undoable(names) });
  };

  const toggle = (name: string) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(name)) next.delete(name);
      else next.add(name);
      return next;
    });

  const open = (f: LibraryFile) => {
    if (selecting) return toggle(f.name);
    if (isVideoFile(f)) setDetail(f);
    else setEditing(f);
  };

  const tiles = () => {
    if (loading && !files) {
      return (
        <ul className="grid grid-cols-2 gap-3 sm:grid-cols-4 lg:grid-cols-6" aria-busy="true" aria-label="Loading media">
          {Array.from({ length: 12 }, (_, i) => <li key={i} className="aspect-square animate-pulse rounded-xl bg-surface-2" />)}
        </ul>
      );
    }
    if (failed && !(files ?? []).length) return <LoadError message="Couldn't load your media. Please retry." onRetry={load} />;
    if (!(files ?? []).length) {
      return (
        <button type="button" onClick={() => setAdding(true)} className="flex w-full flex-col items-center gap-2 rounded-2xl border-2 border-dashed border-line py-16 hover:bg-surface-2 cursor-pointer">
          <ImagePlus size={30} aria-hidden className="text-accent" />
          <span className="text-base font-semibold">Add your first media</span>
          <span className="text-sm text-muted">Upload a file, import a URL, or grab a free stock photo</span>
        </button>
      );
    }
    if (!shown.length) {
      return (
        <EmptyState title="Nothing matches those filters" text="Try a different search or media type"
          action={<Button variant="secondary" onClick={() => { setSearch(""); setType("all"); }}>Clear filters</Button>} />
      );
    }
    return (
      <ul className="grid grid-cols-2 gap-3 sm:grid-cols-4 lg:grid-cols-6" aria-label="Media files">
        {pageFiles.map((f) => {
          const video = isVideoFile(f);
          const on = selected.has(f.name);
          return (
            <li key={f.name} className={cx("group relative overflow-hidden rounded-xl border bg-surface", on ? "border-accent ring-2 ring-accent" : "border-line")}>
              <button type="button" onClick={() => open(f)} aria-label={displayName(f)} aria-pressed={selecting ? on : undefined} className="relative block w-full cursor-pointer">
                {video ? (
                  <>
                    <video src={`${mediaUrl(f.url)}#t=0.1`} muted playsInline preload="metadata" className="aspect-square w-full bg-black object-cover" />
                    <span className="absolute inset-0 flex items-center justify-center"><Play size={26} aria-hidden className="text-white drop-shadow" /></span>
                  </>
                ) : (
                  <img src={mediaUrl(f.thumb_url || f.url)} alt="" loading="lazy" className="aspect-square w-full object-cover" />
                )}
              </button>
              <div className="space-y-0.5 px-2 py-1.5">
                <p className="truncate text-sm font-medium">{displayName(f)}</p>
                <p className="truncate text-xs text-muted" title={`Created ${longDate(f.created_at)}`}>
                  {[brandName(f.brand_id), f.ext, formatSize(f.size), shortDate(f.created_at)].filter(Boolean).join(" · ")}
                </p>
              </div>
              {!selecting ? (
                <div className="absolute right-1.5 top-1.5 flex gap-1 opacity-0 transition-opacity group-hover:opacity-100 group-focus-within:opacity-100">
                  {!video ? (
                    <button type="button" aria-label="Edit" title="Edit" onClick={() => setEditing(f)} className="rounded-lg bg-surface/90 p-1.5 hover:bg-surface cursor-pointer"><Pencil size={14} aria-hidden /></button>
                  ) : null}
                  <button type="button" aria-label="Copy URL" title="Copy URL" onClick={() => copy(f.url)} className="rounded-lg bg-surface/90 p-1.5 hover:bg-surface cursor-pointer">
                    {copied === f.url ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
                  </button>
                  <button type="button" aria-label="Delete" title="Delete" onClick={() => void remove(f)} className="rounded-lg bg-surface/90 p-1.5 text-danger hover:bg-surface cursor-pointer"><Trash2 size={14} aria-hidden /></button>
                </div>
              ) : null}
            </li>
          );
        })}
      </ul>
    );
  };

  return (
    <div className="space-y-4" data-testid="media-library">
      <div className="flex flex-wrap items-center gap-3">
        <Tabs label="Media" value={tab} onChange={setTab} items={[{ key: "uploads", label: "My uploads" }, { key: "studio", label: "AI Studio" }, { key: "stock", label: "Free stock" }]} />
        {tab === "uploads" ? <Button className="ml-auto" icon={<Plus size={16} aria-hidden />} onClick={() => setAdding(true)}>Add media</Button> : null}
      </div>

      {tab === "uploads" ? (
        <div className="space-y-4">
          <div className="flex flex-wrap items-center gap-3">
            <BrandPicker workspaceId={workspaceId} value={brand} onChange={setBrand} />
            <span className="text-xs text-muted">{brand != null ? `New uploads tag to ${brandName(brand) ?? "this brand"}` : "Pick a brand to filter and tag new uploads"}</span>
          </div>
          {(files ?? []).length ? (
            <div className="flex flex-wrap items-center gap-2">
              <SearchInput label="Search media" placeholder="Search media…" value={search} onValueChange={setSearch} className="h-9" boxClassName="w-56" />
              {(["all", "images", "videos"] as TypeFilter[]).map((t) => (
                <Chip key={t} on={type === t} onClick={() => setType(t)}>
                  {t === "all" ? "All" : t === "images" ? "Images" : "Videos"} {counts[t]}
                </Chip>
              ))}
              <div className="ml-auto flex items-center gap-2">
                <SortMenu value={sort} onChange={setSort} />
                {selecting ? (
                  <>
                    <Button variant="ghost" size="sm" onClick={() => setSelected(selected.size === shown.length ? new Set() : new Set(shown.map((f) => f.name)))}>
                      {selected.size === shown.length ? "None" : "All"}
                    </Button>
                    <Button variant="ghost" size="sm" onClick={() => { setSelecting(false); setSelected(new Set()); }}>Cancel</Button>
                  </>
                ) : (
                  <Button variant="secondary" size="sm" onClick={() => setSelecting(true)}>Select</Button>
                )}
              </div>
            </div>
          ) : null}
          {selected.size ? (
            <div className="flex items-center gap-2 rounded-xl bg-accent-soft px-3 py-2 text-sm">
              <span className="font-medium">{selected.size} selected</span>
              <Button variant="ghost" size="sm" onClick={() => setSelected(new Set())}>Clear</Button>
              <Button variant="danger" size="sm" className="ml-auto" icon={<Trash2 size={14} aria-hidden />} onClick={() => void removeSelected()}>Delete</Button>
            </div>
          ) : null}
          <div ref={gridTop}>{tiles()}</div>
          {pages > 1 ? (
            <nav aria-label="Pages" className="flex items-center justify-center gap-1">
              <Button variant="ghost" size="sm" disabled={current === 1} aria-label="Previous page" onClick={() => { setPage(current - 1); gridTop.current?.scrollIntoView({ block: "start" }); }}>‹</Button>
              {pagerItems(current, pages).map((p, i) =>
                p === "…" ? <span key={`gap-${i}`} className="px-1 text-muted">…</span> : (
                  <button key={p} type="button" aria-current={p === current ? "page" : undefined}
                    onClick={() => { setPage(p); gridTop.current?.scrollIntoView({ block: "start" }); }}
                    className={cx("h-8 min-w-8 rounded-lg px-2 text-sm cursor-pointer", p === current ? "bg-accent text-on-accent" : "hover:bg-surface-2")}>{p}</button>
                ),
              )}
              <Button variant="ghost" size="sm" disabled={current === pages} aria-label="Next page" onClick={() => { setPage(current + 1); gridTop.current?.scrollIntoView({ block: "start" }); }}>›</Button>
            </nav>
          ) : null}
        </div>
      ) : tab === "studio" ? (
        <AiStudio workspaceId={workspaceId} brands={brands} initialBrand={brand} files={files ?? []} onSaved={load} />
      ) : (
        <StockPicker
          onPick={(url, photo) =>
            importUrl(workspaceId, url, photo.alt ?? "", brand).then(
              () => { toast.success("Saved to your library ✨"); load(); },
              (err) => toast.error(errorText(err, "Couldn't save that photo.")),
            )
          }
        />
      )}

      <AddMedia open={adding} onClose={() => setAdding(false)} workspaceId={workspaceId} brands={brands} initialBrand={brand} onAdded={load} />
      {editing ? (
        <ImageEditor
          open
          src={editing.url}
          workspaceId={workspaceId}
          // The copy keeps the original's brand and says what it is, so a brand filter still shows it.
          saveAs={{ title: `${displayName(editing)} (edited)`, brandId: editing.brand_id ?? null }}
          onClose={() => setEditing(null)}
          onApply={() => {
            setEditing(null);
            toast.success("Edited copy saved to your library ✨");
            load();
          }}
        />
      ) : null}
      {detail ? <VideoDetail file={detail} onClose={() => setDetail(null)} onDelete={() => void remove(detail)} /> : null}
    </div>
  );
}
