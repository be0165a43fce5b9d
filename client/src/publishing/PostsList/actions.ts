// What the list's buttons do, with the notices they end in. Each takes the workspace, the post and
// a way to reload; failures are reported here, never thrown to the page.
import { errorText } from "../../foundation/api";
import { toast } from "../../foundation/toast";
import { deleteRemote, publishPost, recyclePost, restorePost, retryPost, trashPost, type ListedPost } from "../posts/api";
import { bulkSummary, liveDeletable, liveQuestion, remoteDeleteNotice, retryNotice, type Bulk } from "../posts/model";

export async function publishOne(ws: number, post: ListedPost, reload: () => void): Promise<void> {
  try {
    await publishPost(ws, post.id);
  } catch (err) {
    toast.error(errorText(err, "Publish failed."));
  }
  reload();
}

export async function retryOne(ws: number, post: ListedPost, reload: () => void, stillFailing: string): Promise<void> {
  try {
    const n = retryNotice(await retryPost(ws, post.id), stillFailing);
    if (n.tone === "success") toast.success(n.text);
    else toast.error(n.text);
  } catch (err) {
    toast.error(errorText(err, "Retry failed."));
  }
  reload();
}

export async function recycleOne(ws: number, post: ListedPost, reload: () => void): Promise<void> {
  try {
    await recyclePost(ws, post.id);
    toast.success("Recycled — a fresh copy was added to Drafts.");
    reload();
  } catch (err) {
    toast.error(errorText(err, "Couldn't recycle."));
  }
}

/** Asks, offers to delete a live post from its networks too, then moves it to the Trash with Undo. */
export async function deleteOne(ws: number, post: ListedPost, reload: () => void): Promise<void> {
  const ok = await toast.confirm("Move this post to Trash?", { confirmText: "Move to Trash", cancelText: "Keep it", danger: true });
  if (!ok) return;
  const live = liveDeletable(post);
  if (live.length) {
    const everywhere = await toast.confirm(liveQuestion(live), {
      confirmText: "Delete everywhere",
      cancelText: "Just move to Trash",
      danger: true,
    });
    if (everywhere) {
      try {
        const n = remoteDeleteNotice(await deleteRemote(ws, post.id));
        if (n.tone === "warn") toast.warn(n.text);
        else toast.success(n.text);
      } catch (err) {
        toast.error(errorText(err, "Couldn't delete from the networks."));
      }
    }
  }
  try {
    await trashPost(ws, post.id);
  } catch (err) {
    // Nothing moved, so there is nothing to undo.
    toast.error(errorText(err, "Couldn't delete."));
    reload();
    return;
  }
  reload();
  toast.action("Moved to Trash.", {
    label: "Undo",
    onAction: async () => {
      try {
        await restorePost(ws, post.id);
      } catch (err) {
        toast.error(errorText(err, "Couldn't restore."));
      }
      reload();
    },
  });
}

const BULK_CALLS: Record<Bulk, (ws: number, id: number) => Promise<void>> = {
  publish: publishPost,
  recycle: recyclePost,
  delete: trashPost,
};

/** One request per post, all at once; one summary notice at the end. False when the user declined. */
export async function runBulk(kind: Bulk, ws: number, posts: ListedPost[]): Promise<boolean> {
  if (kind === "publish" && !(await toast.confirm(`Publish ${posts.length} post(s) now?`, { confirmText: "Publish" }))) return false;
  if (kind === "delete" && !(await toast.confirm(`Move ${posts.length} post(s) to Trash?`, { confirmText: "Move to Trash", danger: true }))) {
    return false;
  }
  const results = await Promise.allSettled(posts.map((p) => BULK_CALLS[kind](ws, p.id)));
  const ok = results.filter((r) => r.status === "fulfilled").length;
  const n = bulkSummary(kind, ok, results.length - ok);
  toast[n.tone](n.text);
  return true;
}
