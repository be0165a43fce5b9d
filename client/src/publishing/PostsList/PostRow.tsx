// One post in the list: what it is, when, where it goes, what failed, and what can be done.
import { Clock, FileText, Pencil, Recycle, Send, Trash2 } from "lucide-react";
import { Badge } from "../../components/Badge";
import { Button, IconButton } from "../../components/Button";
import { networkLabel, PlatformIcon } from "../../engagement/PlatformIcon";
import type { Category, ListedPost } from "../posts/api";
import { CATEGORY_COLOURS, distinctNetworks, failedVariants, rowLine, statusText } from "../posts/model";

export interface RowActions {
  onToggle: () => void;
  onEdit?: () => void;
  onPublish?: () => void;
  onRetry: () => void;
  onRecycle: () => void;
  onDelete: () => void;
}

export function PostRow({
  post,
  selected,
  busy,
  categories,
  canAct,
  actions,
}: {
  post: ListedPost;
  selected: boolean;
  /** The action running on this row, if any. */
  busy: string | null;
  categories: Category[];
  canAct: boolean;
  actions: RowActions;
}) {
  const index = categories.findIndex((c) => c.id === post.pillar_id);
  const category = index >= 0 ? categories[index] : null;
  const failed = failedVariants(post);
  const failedLines = failed.map((v) => `${networkLabel(v.platform)}: ${v.publish_error}`).join("\n");
  const title = (post.concept ?? "").trim() ? post.concept : "Untitled post";
  return (
    <li className="flex flex-wrap items-start gap-3 px-4 py-3" data-post-id={post.id}>
      <input
        type="checkbox"
        checked={selected}
        onChange={actions.onToggle}
        aria-label={selected ? "Unselect post" : "Select post"}
        className="mt-1 h-4 w-4 accent-[var(--ztv-accent)]"
      />
      <span className="mt-0.5 text-muted" aria-hidden>
        {post.status === "scheduled" ? <Clock size={16} /> : <FileText size={16} />}
      </span>
      <div className="min-w-0 flex-1 space-y-1">
        <div className="flex flex-wrap items-center gap-2">
          <span className="truncate font-medium">{title}</span>
          {category ? (
            <span
              title={`Category: ${category.name}`}
              className="rounded-full px-2 py-0.5 text-[11px] font-semibold text-white"
              style={{ background: CATEGORY_COLOURS[index % CATEGORY_COLOURS.length] }}
            >
              {category.name}
            </span>
          ) : null}
          {post.brand_name ? (
            <span title={`Brand: ${post.brand_name}`} className="inline-flex items-center gap-1 rounded-full bg-surface-2 px-2 py-0.5 text-[11px]">
              <span aria-hidden className="h-2 w-2 rounded-full" style={{ background: post.brand_color || "#94a3b8" }} />
              {post.brand_name}
            </span>
          ) : null}
          {post.source === "duplicate" ? (
            <span title="Created with Bulk Duplicate">
              <Badge tone="accent">Duplicated</Badge>
            </span>
          ) : null}
        </div>
        <p className="text-xs text-muted">{rowLine(post)}</p>
        <div className="flex flex-wrap items-center gap-1.5">
          {distinctNetworks(post).map((n) => {
            const live = post.variants.find((v) => v.platform === n && v.external_url && !v.removed_at)?.external_url;
            const badge = <PlatformIcon platform={n} variant="badge" size={11} />;
            return live ? (
              <a key={n} href={live} target="_blank" rel="noopener noreferrer" title={`View on ${networkLabel(n)} ↗`} aria-label={`View on ${networkLabel(n)}`}>
                {badge}
              </a>
            ) : (
              <span key={n} title={networkLabel(n)}>
                {badge}
              </span>
            );
          })}
          {failed.length ? (
            <Button size="sm" variant="secondary" className="h-7 text-danger" title={failedLines} busy={busy === "retry"} onClick={actions.onRetry} disabled={!canAct}>
              {busy === "retry" ? "Retrying…" : `${failed.length} failed · Retry`}
            </Button>
          ) : null}
        </div>
      </div>
      <div className="flex items-center gap-1">
        <Badge tone={post.status === "failed" ? "danger" : post.status === "published" ? "success" : "neutral"}>{statusText(post.status)}</Badge>
        {actions.onEdit ? (
          <IconButton label="Edit post" onClick={actions.onEdit} disabled={!canAct}>
            <Pencil size={16} aria-hidden />
          </IconButton>
        ) : null}
        <IconButton label="Recycle (duplicate to drafts)" onClick={actions.onRecycle} disabled={!canAct || busy !== null}>
          <Recycle size={16} aria-hidden />
        </IconButton>
        <IconButton label="Delete post" onClick={actions.onDelete} disabled={!canAct || busy !== null}>
          <Trash2 size={16} aria-hidden />
        </IconButton>
        {actions.onPublish ? (
          <Button size="sm" icon={<Send size={14} aria-hidden />} busy={busy === "publish"} onClick={actions.onPublish} disabled={!canAct}>
            Publish
          </Button>
        ) : null}
      </div>
    </li>
  );
}

/** Stand-in rows while the list loads. */
export function PlaceholderRows() {
  return (
    <ul aria-hidden className="divide-y divide-line rounded-2xl border border-line bg-surface">
      {[0, 1, 2].map((i) => (
        <li key={i} className="flex items-center gap-3 px-4 py-4">
          <span className="h-4 w-4 rounded bg-surface-2" />
          <span className="h-4 flex-1 animate-pulse rounded bg-surface-2" />
          <span className="h-6 w-20 rounded-full bg-surface-2" />
        </li>
      ))}
    </ul>
  );
}
