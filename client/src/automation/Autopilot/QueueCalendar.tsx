// The approval queue as a month grid (browser time): dated posts on their day, dragged to another
// day to move them (time of day kept), clicked to review, reschedule (also from the keyboard),
// approve or reject.
import { useState, type DragEvent } from "react";
import { ChevronLeft, ChevronRight } from "lucide-react";
import { Button } from "../../components/Button";
import { Dialog } from "../../components/Dialog";
import { Input } from "../../components/Input";
import { cx } from "../../components/cx";
import { networkLabel, PlatformIcon } from "../../engagement/PlatformIcon";
import { errorText } from "../../foundation/api";
import { utcToWallClock, wallClockToUtc } from "../../foundation/time";
import { toast } from "../../foundation/toast";
import { rescheduleQueued, type QueuePost } from "../api";
import { brandName, droppedAt, monthGrid, openingMonth, sameDay, withHash } from "./logic";

const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];
const WEEK = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];

const titleOf = (p: QueuePost) => p.concept || p.variants[0]?.caption || "Post";

export function QueueCalendar({
  workspaceId,
  posts,
  setQueue,
  onDecide,
}: {
  workspaceId: number;
  posts: QueuePost[];
  setQueue: (q: QueuePost[] | ((q: QueuePost[]) => QueuePost[])) => void;
  onDecide: (postId: number, action: "approve" | "reject") => void;
  reload: () => void;
}) {
  const [month, setMonth] = useState(() => openingMonth(posts, new Date()));
  const [dragged, setDragged] = useState<number | null>(null);
  const [over, setOver] = useState<string | null>(null);
  const [review, setReview] = useState<QueuePost | null>(null);
  const days = monthGrid(month.year, month.month);
  const undated = posts.filter((p) => !p.scheduled_at);

  const move = async (post: QueuePost, iso: string) => {
    let before: QueuePost[] = [];
    setQueue((q) => {
      before = q;
      return q.map((p) => (p.id === post.id ? { ...p, scheduled_at: iso } : p));
    });
    try {
      await rescheduleQueued(workspaceId, post.id, iso);
      const d = new Date(iso);
      toast.success(`Moved to ${MONTHS[d.getMonth()].slice(0, 3)} ${d.getDate()}`);
    } catch (err) {
      setQueue(before);
      toast.error(errorText(err, "Couldn't reschedule."));
    }
  };

  const drop = (e: DragEvent, day: Date) => {
    e.preventDefault();
    setOver(null);
    const id = Number(e.dataTransfer.getData("text/plain")) || dragged;
    const post = posts.find((p) => p.id === id);
    setDragged(null);
    if (!post?.scheduled_at) return;
    const iso = droppedAt(post.scheduled_at, day, new Date());
    if (iso) void move(post, iso);
  };

  const shift = (by: number) => {
    const d = new Date(month.year, month.month + by, 1);
    setMonth({ year: d.getFullYear(), month: d.getMonth() });
  };
  const today = new Date();

  return (
    <div className="flex flex-col gap-3">
      <div className="flex flex-wrap items-center gap-2">
        <Button variant="secondary" size="sm" onClick={() => setMonth({ year: today.getFullYear(), month: today.getMonth() })}>Today</Button>
        <button type="button" aria-label="Previous month" className="rounded-lg p-1.5 hover:bg-surface-2 cursor-pointer" onClick={() => shift(-1)}>
          <ChevronLeft size={18} aria-hidden />
        </button>
        <button type="button" aria-label="Next month" className="rounded-lg p-1.5 hover:bg-surface-2 cursor-pointer" onClick={() => shift(1)}>
          <ChevronRight size={18} aria-hidden />
        </button>
        <h3 className="text-base font-semibold">
          {MONTHS[month.month]} {month.year}
        </h3>
        <span className="text-xs text-muted">Drag a post to a new day · click to review & approve</span>
      </div>
      <div className="grid grid-cols-7 overflow-hidden rounded-2xl border border-line bg-surface text-xs" role="grid" aria-label="Approval calendar">
        {WEEK.map((w) => (
          <div key={w} role="columnheader" className="border-b border-line bg-surface-2 px-2 py-1.5 font-semibold text-muted">
            {w}
          </div>
        ))}
        {days.map((day) => {
          const key = day.toDateString();
          const here = posts.filter((p) => p.scheduled_at && sameDay(new Date(p.scheduled_at), day));
          return (
            <div
              key={key}
              role="gridcell"
              data-day={`${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, "0")}-${String(day.getDate()).padStart(2, "0")}`}
              aria-label={day.toDateString()}
              onDragOver={(e) => {
                e.preventDefault();
                setOver(key);
              }}
              onDragLeave={() => setOver((o) => (o === key ? null : o))}
              onDrop={(e) => drop(e, day)}
              className={cx(
                "min-h-24 border-b border-r border-line p-1.5",
                day.getMonth() !== month.month && "bg-surface-2/60 text-muted",
                over === key && "bg-accent-soft",
              )}
            >
              <div className={cx("mb-1 text-right", sameDay(day, today) && "font-bold text-accent")}>{day.getDate()}</div>
              {here.map((p) => (
                // A div, not a <button>: Chromium starts no drag from form controls.
                <div
                  key={p.id}
                  role="button"
                  tabIndex={0}
                  draggable
                  onDragStart={(e) => {
                    setDragged(p.id);
                    e.dataTransfer.setData("text/plain", String(p.id));
                    e.dataTransfer.effectAllowed = "move";
                  }}
                  onDragEnd={() => setDragged(null)}
                  onClick={() => setReview(p)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter" || e.key === " ") {
                      e.preventDefault();
                      setReview(p);
                    }
                  }}
                  className="mb-1 flex w-full items-center gap-1 truncate rounded-md bg-accent-soft px-1.5 py-1 text-left text-accent cursor-grab"
                >
                  {p.variants[0] ? <PlatformIcon platform={p.variants[0].platform} size={12} /> : null}
                  <span className="truncate">{titleOf(p)}</span>
                </div>
              ))}
            </div>
          );
        })}
      </div>
      {undated.length ? (
        <div>
          <h4 className="text-sm font-semibold">No date yet ({undated.length})</h4>
          <div className="mt-2 flex flex-wrap gap-2">
            {undated.map((p) => (
              <Button key={p.id} variant="secondary" size="sm" onClick={() => setReview(p)}>
                {titleOf(p)}
              </Button>
            ))}
          </div>
        </div>
      ) : null}
      <Review
        post={review}
        onClose={() => setReview(null)}
        onMove={(p, iso) => void move(p, iso)}
        onDecide={(id, action) => {
          setReview(null);
          onDecide(id, action);
        }}
      />
    </div>
  );
}

function Review({
  post,
  onClose,
  onMove,
  onDecide,
}: {
  post: QueuePost | null;
  onClose: () => void;
  onMove: (p: QueuePost, iso: string) => void;
  onDecide: (postId: number, action: "approve" | "reject") => void;
}) {
  const [when, setWhen] = useState("");
  const [shownFor, setShownFor] = useState<number | null>(null);
  if (post && shownFor !== post.id) {
    setShownFor(post.id);
    setWhen(utcToWallClock(post.scheduled_at ?? null));
  }
  const v = post?.variants[0];
  const change = (value: string) => {
    setWhen(value);
    const iso = wallClockToUtc(value);
    if (post && iso && Date.parse(iso) - Date.now() > 60_000) onMove(post, iso);
  };
  return (
    <Dialog
      open={!!post}
      onClose={onClose}
      title={v ? networkLabel(v.platform) : "Post"}
      description={post ? brandName(post) : undefined}
      footer={
        post ? (
          <>
            <Button variant="secondary" onClick={() => onDecide(post.id, "reject")}>Reject</Button>
            <Button onClick={() => onDecide(post.id, "approve")}>{post.scheduled_at ? "Approve & schedule" : "Approve & publish"}</Button>
          </>
        ) : null
      }
    >
      {v ? <p className="whitespace-pre-wrap text-sm">{v.caption}</p> : null}
      {v?.hashtags.length ? <p className="mt-1 text-sm text-accent">{v.hashtags.map(withHash).join(" ")}</p> : null}
      <label className="mt-4 flex flex-col gap-1.5 text-sm font-medium">
        Scheduled for
        <Input type="datetime-local" value={when} onChange={(e) => change(e.target.value)} />
      </label>
    </Dialog>
  );
}
