// Approvals (`approvals`): posts waiting for review, from the composer, the autopilot or feeds.
// Approve (published now or at its time), send back to the drafts, or reject; notes per post.
import { useCallback, useEffect, useState } from "react";
import { CircleCheck } from "lucide-react";
import { Button } from "../components/Button";
import { EmptyState } from "../components/EmptyState";
import { errorText } from "../foundation/api";
import type { SectionProps } from "../foundation/shell/sections";
import { toast } from "../foundation/toast";
import { decide, listPending, type PendingPost, type ReviewAction } from "./approvals/api";
import { ApprovalCard } from "./approvals/ApprovalCard";
import { approveAllMessage, waitingHeader } from "./approvals/logic";

const DONE: Record<ReviewAction, string> = { approve: "Approved & published 🎉", draft: "Moved to Drafts.", reject: "Post rejected." };

export default function Approvals({ workspaceId, go }: SectionProps) {
  const [posts, setPosts] = useState<PendingPost[] | null>(null);
  const [busy, setBusy] = useState<Set<number>>(new Set());
  const [all, setAll] = useState(false);

  const load = useCallback(async () => {
    if (!workspaceId) return;
    try {
      const list = await listPending(workspaceId);
      setPosts(list.filter((p) => p.status === "pending_approval"));
    } catch {
      setPosts([]);
    }
  }, [workspaceId]);
  useEffect(() => {
    setPosts(null);
    void load();
  }, [load]);
  // A client's decision or a new batch arrives through the bell: show it without a reload.
  useEffect(() => {
    const heard = (e: Event) => {
      const data = (e as CustomEvent<unknown>).detail;
      const text = typeof data === "string" ? data : JSON.stringify(data ?? "");
      if (text.includes("approval")) void load();
    };
    window.addEventListener("ztv:notification", heard);
    return () => window.removeEventListener("ztv:notification", heard);
  }, [load]);

  const mark = (id: number, on: boolean) =>
    setBusy((b) => {
      const next = new Set(b);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  const act = async (post: PendingPost, action: ReviewAction) => {
    if (!workspaceId) return;
    mark(post.id, true);
    try {
      await decide(workspaceId, post.id, action);
      setPosts((list) => (list ?? []).filter((p) => p.id !== post.id));
      toast.success(DONE[action]);
    } catch (err) {
      toast.error(errorText(err, `${action} failed.`));
      void load();
    } finally {
      mark(post.id, false);
    }
    if (action === "draft") go("drafts");
  };

  const approveAll = async () => {
    if (!workspaceId || !posts) return;
    setAll(true);
    let ok = 0;
    for (const p of posts) {
      try {
        await decide(workspaceId, p.id, "approve");
        ok += 1;
      } catch {
        // skipped; counted below
      }
    }
    const m = approveAllMessage(ok, posts.length);
    if (m.tone === "error") toast.error(m.text);
    else toast.success(m.text);
    setAll(false);
    void load();
  };

  if (!workspaceId || posts === null) {
    return (
      <div className="flex flex-col gap-4" aria-busy="true" aria-label="Loading approvals">
        {[0, 1].map((i) => (
          <div key={i} className="h-48 animate-pulse rounded-2xl bg-line/50" />
        ))}
      </div>
    );
  }
  if (!posts.length) {
    return (
      <EmptyState
        icon={<CircleCheck size={28} aria-hidden />}
        title="Nothing to approve"
        text="Posts sent for review from the Composer or Autopilot land here."
      />
    );
  }
  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-center justify-between gap-3">
        <h2 className="text-lg font-semibold">{waitingHeader(posts.length)}</h2>
        {posts.length >= 2 ? (
          <Button busy={all} onClick={() => void approveAll()}>
            Approve all
          </Button>
        ) : null}
      </div>
      {posts.map((p) => (
        <ApprovalCard key={p.id} workspaceId={workspaceId} post={p} busy={busy.has(p.id) || all} onAct={(a) => void act(p, a)} />
      ))}
    </div>
  );
}
