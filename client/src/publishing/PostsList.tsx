// The post lists of the views `scheduled`, `drafts` and `published`: one module, configured by
// the registry's options (statuses, empty text, read-only). Filters, day groups, row actions,
// bulk actions and the CSV tools.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Button } from "../components/Button";
import { EmptyState } from "../components/EmptyState";
import { LoadError } from "../components/Loader";
import { roleRank } from "../foundation/roles";
import type { SectionProps } from "../foundation/shell/sections";
import { listCategories, listPosts, type Category, type ListedPost } from "./posts/api";
import { filtersSet, groupByDay, matches, NO_FILTERS, sortPosts, type Bulk, type Filters } from "./posts/model";
import { deleteOne, publishOne, recycleOne, retryOne, runBulk } from "./PostsList/actions";
import { BulkImportDialog } from "./PostsList/BulkImportDialog";
import { PlaceholderRows, PostRow } from "./PostsList/PostRow";
import { BrandBar, CsvTools, FilterBar } from "./PostsList/Toolbar";

interface ViewOptions {
  statuses: string[];
  empty: string;
  readOnly: boolean;
}

function viewOptions(options: Record<string, unknown> | undefined): ViewOptions {
  const statuses = Array.isArray(options?.statuses) ? (options.statuses as string[]) : ["scheduled"];
  return { statuses, empty: String(options?.empty ?? "No posts yet"), readOnly: !!options?.readOnly };
}

export default function PostsList({ workspaceId, role, options, openInComposer }: SectionProps) {
  const view = useMemo(() => viewOptions(options), [options]);
  const statusKey = view.statuses.join(",");
  const [posts, setPosts] = useState<ListedPost[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [brandId, setBrandId] = useState<number | null>(null);
  const [categories, setCategories] = useState<Category[]>([]);
  const [filters, setFilters] = useState<Filters>(NO_FILTERS);
  const [newestFirst, setNewestFirst] = useState(true);
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const [busy, setBusy] = useState<Record<number, string>>({});
  const [bulkBusy, setBulkBusy] = useState(false);
  const [bulkImport, setBulkImport] = useState(false);
  const loads = useRef(0);
  const canAct = roleRank(role) >= 1;

  const load = useCallback(() => {
    if (!workspaceId) return;
    const n = ++loads.current;
    setFailed(false);
    setSelected(new Set());
    const statuses = statusKey.split(",");
    listPosts(workspaceId, { brandId, statuses }).then(
      (list) => n === loads.current && setPosts(list.filter((p) => statuses.includes(p.status))),
      () => n === loads.current && setFailed(true),
    );
  }, [workspaceId, brandId, statusKey]);

  useEffect(load, [load]);
  useEffect(() => {
    if (!workspaceId) return;
    listCategories(workspaceId).then(setCategories, () => setCategories([]));
  }, [workspaceId]);

  const now = Date.now();
  const shown = useMemo(
    () => sortPosts((posts ?? []).filter((p) => matches(p, filters, now)), newestFirst),
    // `now` moves with every render; the filter only needs the time of the last change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [posts, filters, newestFirst],
  );
  const networks = useMemo(() => [...new Set((posts ?? []).flatMap((p) => p.variants.map((v) => v.platform)))].sort(), [posts]);

  const changeFilters = (f: Filters) => {
    setFilters(f);
    setSelected(new Set());
  };
  const withBusy = (post: ListedPost, what: string, run: () => Promise<void>) => {
    setBusy((b) => ({ ...b, [post.id]: what }));
    void run().finally(() =>
      setBusy((b) => {
        const next = { ...b };
        delete next[post.id];
        return next;
      }),
    );
  };
  const bulk = async (kind: Bulk) => {
    if (!workspaceId) return;
    setBulkBusy(true);
    const chosen = shown.filter((p) => selected.has(p.id));
    try {
      if (await runBulk(kind, workspaceId, chosen)) {
        setSelected(new Set());
        load();
      }
    } finally {
      setBulkBusy(false);
    }
  };

  if (failed && posts === null) return <LoadError message="Couldn't load your posts. Please retry." onRetry={load} />;
  if (posts === null || !workspaceId) return <PlaceholderRows />;

  const canImport = !view.readOnly;
  const brandBar = (
    <BrandBar
      workspaceId={workspaceId}
      brandId={brandId}
      onBrand={setBrandId}
      shown={shown.length}
      loaded={posts.length}
      onBulkImport={canImport && canAct ? () => setBulkImport(true) : undefined}
    />
  );
  const dialog = <BulkImportDialog open={bulkImport} workspaceId={workspaceId} onClose={() => setBulkImport(false)} onDone={load} />;

  if (posts.length === 0) {
    return (
      <div className="space-y-4">
        {brandId !== null ? brandBar : null}
        <EmptyState title={view.empty} text="Posts you create from the AI Composer will show up here." />
        {dialog}
      </div>
    );
  }

  const allSelected = shown.length > 0 && shown.every((p) => selected.has(p.id));
  const toggle = (id: number) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  return (
    <div className="space-y-4">
      {brandBar}
      <div className="flex flex-wrap items-center gap-2">
        <FilterBar
          filters={filters}
          onFilters={changeFilters}
          newestFirst={newestFirst}
          onSort={setNewestFirst}
          statuses={view.statuses}
          networks={networks}
          categories={categories}
        />
        <CsvTools workspaceId={workspaceId} brandId={brandId} onImported={load} canImport={canAct} />
      </div>

      <div className="flex flex-wrap items-center gap-2 text-sm">
        {selected.size === 0 ? (
          <Button size="sm" variant="secondary" onClick={() => setSelected(new Set(shown.map((p) => p.id)))} disabled={!shown.length || !canAct}>
            Select
          </Button>
        ) : (
          <>
            <span className="font-medium">{selected.size} selected</span>
            <Button size="sm" variant="ghost" onClick={() => setSelected(allSelected ? new Set() : new Set(shown.map((p) => p.id)))}>
              {allSelected ? "Clear" : "Select all"}
            </Button>
            {!view.readOnly ? (
              <Button size="sm" variant="secondary" disabled={bulkBusy} onClick={() => void bulk("publish")}>
                Publish
              </Button>
            ) : null}
            <Button size="sm" variant="secondary" disabled={bulkBusy} onClick={() => void bulk("recycle")}>
              Recycle
            </Button>
            <Button size="sm" variant="danger" disabled={bulkBusy} onClick={() => void bulk("delete")}>
              Delete
            </Button>
          </>
        )}
      </div>

      {shown.length === 0 ? (
        <EmptyState
          title="Nothing matches those filters"
          text="Try a different search or date range"
          action={
            filtersSet(filters) ? (
              <Button variant="secondary" onClick={() => changeFilters(NO_FILTERS)}>
                Clear filters
              </Button>
            ) : undefined
          }
        />
      ) : (
        groupByDay(shown, now).map((g) => (
          <section key={g.key} aria-label={g.heading}>
            <h2 className="mb-2 flex items-center gap-2 text-sm font-semibold text-muted">
              {g.heading} <span className="rounded-full bg-surface-2 px-2 text-xs">{g.posts.length}</span>
            </h2>
            <ul className="divide-y divide-line rounded-2xl border border-line bg-surface">
              {g.posts.map((p) => (
                <PostRow
                  key={p.id}
                  post={p}
                  selected={selected.has(p.id)}
                  busy={busy[p.id] ?? null}
                  categories={categories}
                  canAct={canAct}
                  actions={{
                    onToggle: () => toggle(p.id),
                    onEdit: view.readOnly ? undefined : () => openInComposer(p),
                    onPublish: view.readOnly ? undefined : () => withBusy(p, "publish", () => publishOne(workspaceId, p, load)),
                    onRetry: () => withBusy(p, "retry", () => retryOne(workspaceId, p, load, "Still failing — check the account/image and try again.")),
                    onRecycle: () => withBusy(p, "recycle", () => recycleOne(workspaceId, p, load)),
                    onDelete: () => withBusy(p, "delete", () => deleteOne(workspaceId, p, load)),
                  }}
                />
              ))}
            </ul>
          </section>
        ))
      )}
      {dialog}
    </div>
  );
}
