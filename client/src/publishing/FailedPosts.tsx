// The view `failed`: every post with a network that failed to publish, with the error, how to fix
// it, Retry and Delete, one at a time or for a selection.
import { useCallback, useEffect, useMemo, useState } from "react";
import { Pencil, RotateCw, Trash2 } from "lucide-react";
import { Button, IconButton } from "../components/Button";
import { Card } from "../components/Card";
import { EmptyState } from "../components/EmptyState";
import { HelpPopover } from "../foundation/HelpPopover";
import { LoadError } from "../components/Loader";
import { networkLabel, PlatformIcon } from "../engagement/PlatformIcon";
import { errorText } from "../foundation/api";
import { roleRank } from "../foundation/roles";
import { BrandPicker } from "../foundation/shell/BrandPicker";
import type { SectionProps } from "../foundation/shell/sections";
import { toast } from "../foundation/toast";
import { listPosts, retryPost, trashPost, type ListedPost } from "./posts/api";
import { fixHints } from "./posts/fixHints";
import { failedVariants, localDateTime, plural, postTitle, retryNotice } from "./posts/model";
import { SearchInput } from "../components/SearchInput";
import { Chip } from "../components/Chip";

const WHY = [
  { title: "“Only photo/video can be accepted”", text: "That platform needs media — add an image or video, or drop the platform." },
  { title: "“Unable to fetch video/image from URL”", text: "The media link expired or is private — re-upload the file." },
  { title: "“An unknown error occurred”", text: "Usually a token or permission issue — reconnect the account in Social Accounts." },
  { title: "Fix, then retry", text: "Retry re-runs only the failed platforms. Delete removes the whole post." },
];

function FailedCard({
  post,
  selected,
  busy,
  canAct,
  onToggle,
  onRetry,
  onDelete,
  onEdit,
}: {
  post: ListedPost;
  selected: boolean;
  busy: boolean;
  canAct: boolean;
  onToggle: () => void;
  onRetry: () => void;
  onDelete: () => void;
  onEdit: () => void;
}) {
  const failed = failedVariants(post, true);
  const live = post.variants.filter((v) => v.external_url);
  return (
    <Card className="p-4" data-post-id={post.id}>
      <div className="flex flex-wrap items-start gap-3">
        <input
          type="checkbox"
          checked={selected}
          onChange={onToggle}
          aria-label={selected ? "Unselect post" : "Select post"}
          className="mt-1 h-4 w-4 accent-[var(--ztv-accent)]"
        />
        <div className="min-w-0 flex-1">
          <h3 className="truncate font-semibold">{postTitle(post, failed)}</h3>
          <p className="text-xs text-muted">{localDateTime(post.created_at)}</p>
          {live.length ? (
            <p className="mt-1 flex items-center gap-1.5 text-xs text-muted">
              Live on
              {live.map((v) => (
                <a key={v.platform} href={v.external_url} target="_blank" rel="noopener noreferrer" title={`View on ${networkLabel(v.platform)} ↗`}>
                  <PlatformIcon platform={v.platform} variant="badge" size={10} />
                </a>
              ))}
            </p>
          ) : null}
        </div>
        <div className="flex items-center gap-1">
          <IconButton label="Edit post" onClick={onEdit} disabled={!canAct}>
            <Pencil size={16} aria-hidden />
          </IconButton>
          <Button size="sm" icon={<RotateCw size={14} aria-hidden />} busy={busy} disabled={!canAct} onClick={onRetry}>
            Retry
          </Button>
          <IconButton label="Delete post" onClick={onDelete} disabled={!canAct || busy}>
            <Trash2 size={16} aria-hidden />
          </IconButton>
        </div>
      </div>
      <div className="mt-3 space-y-3">
        {failed.map((v) => (
          <div key={v.platform} className="rounded-xl border border-danger/30 bg-danger-soft/40 p-3">
            <p className="flex items-center gap-2 text-sm font-medium">
              <PlatformIcon platform={v.platform} variant="badge" size={10} /> {networkLabel(v.platform)}
            </p>
            <p className="mt-1 text-sm text-danger">{v.publish_error}</p>
            <p className="mt-2 text-xs font-semibold">How to fix</p>
            <ol className="mt-1 list-decimal space-y-0.5 pl-5 text-xs text-muted">
              {fixHints(v.platform, v.publish_error).map((h) => (
                <li key={h}>{h}</li>
              ))}
            </ol>
          </div>
        ))}
      </div>
    </Card>
  );
}

export default function FailedPosts({ workspaceId, role, openInComposer }: SectionProps) {
  const [posts, setPosts] = useState<ListedPost[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [search, setSearch] = useState("");
  const [brandId, setBrandId] = useState<number | null>(null);
  const [network, setNetwork] = useState("");
  const [selected, setSelected] = useState<Set<number>>(new Set());
  const [busy, setBusy] = useState<Set<number>>(new Set());
  const [bulkBusy, setBulkBusy] = useState(false);
  const canAct = roleRank(role) >= 1;

  const load = useCallback(() => {
    if (!workspaceId) return;
    setFailed(false);
    listPosts(workspaceId, { failed: true }).then(
      (list) => setPosts(list.filter((p) => failedVariants(p, true).length > 0)),
      () => setFailed(true),
    );
  }, [workspaceId]);
  useEffect(load, [load]);

  const networks = useMemo(
    () => [...new Set((posts ?? []).flatMap((p) => failedVariants(p, true).map((v) => v.platform)))].sort(),
    [posts],
  );
  const shown = useMemo(() => {
    const q = search.trim().toLowerCase();
    return (posts ?? []).filter((p) => {
      const fv = failedVariants(p, true);
      if (brandId !== null && p.brand_id !== brandId) return false;
      if (network && !fv.some((v) => v.platform === network)) return false;
      if (!q) return true;
      return [p.concept ?? "", ...fv.map((v) => v.caption ?? "")].join(" ").toLowerCase().includes(q);
    });
  }, [posts, search, brandId, network]);

  const setRowBusy = (id: number, on: boolean) =>
    setBusy((b) => {
      const next = new Set(b);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  const retry = async (p: ListedPost) => {
    if (!workspaceId) return;
    setRowBusy(p.id, true);
    try {
      const n = retryNotice(await retryPost(workspaceId, p.id), "Still failing — check the account or media.");
      if (n.tone === "success") toast.success(n.text);
      else toast.error(n.text);
    } catch (err) {
      toast.error(errorText(err, "Retry failed."));
    }
    setRowBusy(p.id, false);
    load();
  };

  const remove = async (p: ListedPost) => {
    if (!workspaceId || !(await toast.confirm("Delete this post?", { confirmText: "Delete", danger: true }))) return;
    try {
      await trashPost(workspaceId, p.id);
      setPosts((list) => (list ?? []).filter((x) => x.id !== p.id));
      setSelected((s) => {
        const next = new Set(s);
        next.delete(p.id);
        return next;
      });
    } catch (err) {
      toast.error(errorText(err, "Couldn't delete."));
    }
  };

  const chosen = shown.filter((p) => selected.has(p.id));
  const bulkRetry = async () => {
    if (!workspaceId) return;
    setBulkBusy(true);
    let ok = 0;
    for (const p of chosen) {
      try {
        if ((await retryPost(workspaceId, p.id)) > 0) ok += 1;
      } catch {
        /* counted as still failing */
      }
    }
    setBulkBusy(false);
    setSelected(new Set());
    load();
    toast.info(`Retried ${chosen.length} — ${ok} now publishing.`);
  };
  const bulkDelete = async () => {
    if (!workspaceId) return;
    if (!(await toast.confirm(`Delete ${chosen.length} post(s)?`, { confirmText: "Delete all", danger: true }))) return;
    setBulkBusy(true);
    const gone = new Set<number>();
    for (const p of chosen) {
      try {
        await trashPost(workspaceId, p.id);
        gone.add(p.id);
      } catch {
        /* left in the list */
      }
    }
    setBulkBusy(false);
    setSelected(new Set());
    setPosts((list) => (list ?? []).filter((x) => !gone.has(x.id)));
    toast.success(`Deleted ${plural(gone.size, "post", "posts")}.`);
  };

  if (failed) return <LoadError onRetry={load} />;
  if (posts === null) {
    return (
      <div aria-hidden className="space-y-3">
        {[0, 1].map((i) => (
          <div key={i} className="h-32 animate-pulse rounded-2xl border border-line bg-surface" />
        ))}
      </div>
    );
  }
  if (posts.length === 0) {
    return <EmptyState title="Nothing failed" text="Anything that fails to publish will show up here to retry." />;
  }

  return (
    <div className="space-y-4">
      <div className="flex flex-wrap items-center gap-2">
        <SearchInput label="Search failed posts" placeholder="Search failed posts…" value={search} onValueChange={setSearch} boxClassName="min-w-56 flex-1" />
        <BrandPicker workspaceId={workspaceId} value={brandId} onChange={setBrandId} />
        <div role="group" aria-label="Network" className="flex flex-wrap gap-1">
          {["", ...networks].map((n) => (
            <Chip key={n || "all"} on={network === n} onClick={() => setNetwork(n)}>
              {n ? <PlatformIcon platform={n} size={14} /> : null}
              {n ? networkLabel(n) : "All"}
            </Chip>
          ))}
        </div>
        <HelpPopover label="Why posts fail" intro="A post lands here when one platform errors — the rest still published." entries={WHY} />
      </div>

      <div className="flex flex-wrap items-center gap-2 text-sm">
        {selected.size === 0 ? (
          <>
            <Button size="sm" variant="secondary" onClick={() => setSelected(new Set(shown.map((p) => p.id)))} disabled={!shown.length || !canAct}>
              Select all
            </Button>
            <span className="text-muted">{plural(shown.length, "post need attention", "posts need attention")}</span>
          </>
        ) : (
          <>
            <span className="font-medium">{selected.size} selected</span>
            <Button size="sm" variant="ghost" onClick={() => setSelected(new Set())}>
              Clear
            </Button>
            <Button size="sm" variant="secondary" busy={bulkBusy} onClick={() => void bulkRetry()}>
              Retry
            </Button>
            <Button size="sm" variant="danger" disabled={bulkBusy} onClick={() => void bulkDelete()}>
              Delete
            </Button>
          </>
        )}
      </div>

      {shown.length === 0 ? (
        <EmptyState title="Nothing matches this filter" />
      ) : (
        <div className="space-y-3">
          {shown.map((p) => (
            <FailedCard
              key={p.id}
              post={p}
              selected={selected.has(p.id)}
              busy={busy.has(p.id)}
              canAct={canAct}
              onToggle={() =>
                setSelected((s) => {
                  const next = new Set(s);
                  if (next.has(p.id)) next.delete(p.id);
                  else next.add(p.id);
                  return next;
                })
              }
              onRetry={() => void retry(p)}
              onDelete={() => void remove(p)}
              onEdit={() => openInComposer(p)}
            />
          ))}
        </div>
      )}
    </div>
  );
}
