// The Autopilot page's approval queue: post–network pairs filtered by brand and network, as a
// list grouped by brand (inline edit, approve, reject, bulk) or as a month calendar.
import { useMemo, useState } from "react";
import { CalendarDays, Check, List, Pencil, Play, Settings2, X } from "lucide-react";
import { Button } from "../../components/Button";
import { EmptyState } from "../../components/EmptyState";
import { Input, Textarea } from "../../components/Input";
import { networkLabel, PlatformIcon } from "../../engagement/PlatformIcon";
import { errorText } from "../../foundation/api";
import { relativeTime } from "../../foundation/time";
import { toast } from "../../foundation/toast";
import { decide, saveVariant, type QueuePost } from "../api";
import { brandName, chipsOf, distinctPostIds, filterPairs, groupForList, pairsOf, parseHashtags, withHash, type Pair } from "./logic";
import { QueueCalendar } from "./QueueCalendar";
import { Chip } from "../../components/Chip";

export interface ApprovalTabProps {
  workspaceId: number;
  queue: QueuePost[];
  setQueue: (q: QueuePost[] | ((q: QueuePost[]) => QueuePost[])) => void;
  reload: () => void;
  running: boolean;
  onRun: () => void;
  onSetup: () => void;
}

const SHORT = new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });

export function ApprovalTab({ workspaceId, queue, setQueue, reload, running, onRun, onSetup }: ApprovalTabProps) {
  const [view, setView] = useState<"list" | "calendar">("list");
  const [brand, setBrand] = useState<string | null>(null);
  const [platform, setPlatform] = useState<string | null>(null);
  const all = useMemo(() => pairsOf(queue), [queue]);
  const shown = useMemo(() => filterPairs(all, brand, platform), [all, brand, platform]);

  if (!queue.length) {
    return (
      <EmptyState
        title="No posts waiting for approval"
        text="Autopilot drops AI-drafted posts here for your OK. Generate a batch to see them."
        action={
          <div className="flex gap-2">
            <Button icon={<Play size={15} aria-hidden />} busy={running} onClick={onRun}>Run now</Button>
            <Button variant="secondary" icon={<Settings2 size={15} aria-hidden />} onClick={onSetup}>Open setup</Button>
          </div>
        }
      />
    );
  }

  const filtered = brand != null || platform != null;
  const remove = (postId: number) => setQueue((q) => q.filter((p) => p.id !== postId));

  const one = async (postId: number, action: "approve" | "reject") => {
    try {
      await decide(workspaceId, postId, action);
      remove(postId);
    } catch (err) {
      toast.error(errorText(err, `${action} failed.`));
    }
  };

  const bulk = async (action: "approve" | "reject") => {
    const ids = distinctPostIds(shown);
    const ok = await toast.confirm(
      action === "approve"
        ? `Approve ${ids.length} post(s)? Planned ones keep their scheduled date; any others publish now.`
        : `Reject ${ids.length} post(s)? They won't be published.`,
      { confirmText: action === "approve" ? "Approve all" : "Reject all", danger: action === "reject" },
    );
    if (!ok) return;
    let done = 0;
    for (const id of ids) {
      try {
        await decide(workspaceId, id, action);
        remove(id);
        done += 1;
      } catch {
        // counted as not done; the post stays in the queue
      }
    }
    toast.success(`${action === "approve" ? "Approved" : "Rejected"} ${done} ${done === 1 ? "post" : "posts"}.`);
  };

  const brandChips = chipsOf(all, "brand", (_k, p) => brandName(p.post));
  const netChips = chipsOf(all, "platform", (k) => networkLabel(k));
  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h2 className="text-lg font-semibold">
            Approval queue <span className="text-muted">({shown.length})</span>
          </h2>
          <p className="text-sm text-muted">Arranged by brand — nothing publishes until you approve.</p>
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <div role="group" aria-label="View" className="flex rounded-lg border border-line p-0.5">
            <button type="button" title="List" aria-pressed={view === "list"} onClick={() => setView("list")} className={`rounded-md p-1.5 cursor-pointer ${view === "list" ? "bg-surface-2" : ""}`}>
              <List size={16} aria-label="List" />
            </button>
            <button type="button" title="Calendar" aria-pressed={view === "calendar"} onClick={() => setView("calendar")} className={`rounded-md p-1.5 cursor-pointer ${view === "calendar" ? "bg-surface-2" : ""}`}>
              <CalendarDays size={16} aria-label="Calendar" />
            </button>
          </div>
          <Button size="sm" icon={<Check size={15} aria-hidden />} disabled={!shown.length} onClick={() => bulk("approve")}>
            {filtered ? "Approve these" : "Approve all"}
          </Button>
          <Button size="sm" variant="secondary" icon={<X size={15} aria-hidden />} disabled={!shown.length} onClick={() => bulk("reject")}>
            {filtered ? "Reject these" : "Reject all"}
          </Button>
        </div>
      </div>

      {brandChips.length > 1 ? (
        <div className="flex flex-wrap items-center gap-2" aria-label="Brand">
          <span className="text-xs font-semibold uppercase text-muted">Brand</span>
          <Chip on={brand == null} onClick={() => setBrand(null)}>All ({all.length})</Chip>
          {brandChips.map((c) => (
            <Chip key={c.key} on={brand === c.key} onClick={() => setBrand(c.key)}>
              {c.label} ({c.count})
            </Chip>
          ))}
        </div>
      ) : null}
      {netChips.length > 1 ? (
        <div className="flex flex-wrap items-center gap-2" aria-label="Platform">
          <span className="text-xs font-semibold uppercase text-muted">Platform</span>
          <Chip on={platform == null} onClick={() => setPlatform(null)}>All ({all.length})</Chip>
          {netChips.map((c) => (
            <Chip key={c.key} on={platform === c.key} onClick={() => setPlatform(c.key)}>
              {c.label} ({c.count})
            </Chip>
          ))}
        </div>
      ) : null}

      {!shown.length ? (
        <div className="flex items-center gap-3 text-sm text-muted">
          No posts match this filter.
          <Button variant="ghost" size="sm" onClick={() => { setBrand(null); setPlatform(null); }}>Clear filters</Button>
        </div>
      ) : view === "list" ? (
        groupForList(shown).map((g) => (
          <section key={g.key} aria-label={g.name} className="flex flex-col gap-2">
            <h3 className="text-sm font-semibold">{g.name}</h3>
            {g.pairs.map((pair) => (
              <PairCard key={`${pair.post.id}-${pair.variant.id}`} workspaceId={workspaceId} pair={pair} onDecide={one} onSaved={(v) =>
                setQueue((q) => q.map((p) => (p.id === pair.post.id ? { ...p, variants: p.variants.map((x) => (x.id === v.id ? v : x)) } : p)))
              } />
            ))}
          </section>
        ))
      ) : (
        <QueueCalendar workspaceId={workspaceId} posts={queue.filter((p) => shown.some((s) => s.post.id === p.id))} setQueue={setQueue} onDecide={one} reload={reload} />
      )}
    </div>
  );
}

function PairCard({
  workspaceId,
  pair,
  onDecide,
  onSaved,
}: {
  workspaceId: number;
  pair: Pair;
  onDecide: (postId: number, action: "approve" | "reject") => void;
  onSaved: (v: Pair["variant"]) => void;
}) {
  const { post, variant } = pair;
  const [editing, setEditing] = useState(false);
  const [caption, setCaption] = useState(variant.caption);
  const [tags, setTags] = useState("");
  const [saving, setSaving] = useState(false);
  const startEdit = () => {
    setCaption(variant.caption);
    setTags(variant.hashtags.map((t) => t.replace(/^#/, "")).join(" "));
    setEditing(true);
  };
  const saveEdit = async () => {
    const hashtags = parseHashtags(tags);
    setSaving(true);
    try {
      await saveVariant(workspaceId, post.id, variant.id, caption, hashtags);
      onSaved({ ...variant, caption, hashtags });
      toast.success("Saved.");
      setEditing(false);
    } catch (err) {
      toast.error(errorText(err, "Couldn't save."));
    } finally {
      setSaving(false);
    }
  };
  return (
    <article aria-label={`${networkLabel(variant.platform)} post`} className="rounded-2xl border border-line bg-surface p-4 shadow-xs">
      <div className="flex flex-wrap items-center gap-2 text-xs text-muted">
        <PlatformIcon platform={variant.platform} size={14} />
        <span className="font-semibold text-fg">{networkLabel(variant.platform)}</span>
        <span>· {brandName(post)}</span>
        {post.scheduled_at ? <span title="Approving keeps this date">· {SHORT.format(new Date(post.scheduled_at))}</span> : null}
        <span title={new Date(post.created_at).toLocaleString()}>· created {relativeTime(post.created_at)}</span>
      </div>
      {editing ? (
        <div className="mt-2 flex flex-col gap-2">
          <Textarea rows={6} aria-label="Caption" value={caption} onChange={(e) => setCaption(e.target.value)} />
          <Input aria-label="Hashtags" placeholder="hashtags — space separated" value={tags} onChange={(e) => setTags(e.target.value)} />
          <div className="flex gap-2">
            <Button size="sm" busy={saving} onClick={saveEdit}>Save changes</Button>
            <Button size="sm" variant="ghost" onClick={() => setEditing(false)}>Cancel</Button>
          </div>
        </div>
      ) : (
        <>
          <p className="mt-2 whitespace-pre-wrap text-sm">{variant.caption}</p>
          {variant.hashtags.length ? <p className="mt-1 text-sm text-accent">{variant.hashtags.map(withHash).join(" ")}</p> : null}
          <div className="mt-3 flex flex-wrap gap-2">
            <Button size="sm" icon={<Check size={15} aria-hidden />} onClick={() => onDecide(post.id, "approve")}>
              {post.scheduled_at ? "Approve & schedule" : "Approve & publish"}
            </Button>
            <Button size="sm" variant="secondary" onClick={() => onDecide(post.id, "reject")}>Reject</Button>
            <Button size="sm" variant="ghost" icon={<Pencil size={14} aria-hidden />} title="Edit this post" onClick={startEdit}>Edit</Button>
          </div>
        </>
      )}
    </article>
  );
}
