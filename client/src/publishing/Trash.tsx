// The view `trash`: deleted posts and media files, restored or deleted for good; the service
// removes what stays here 30 days.
import { useCallback, useEffect, useState } from "react";
import { RotateCcw, Trash2 } from "lucide-react";
import { Button } from "../components/Button";
import { Card } from "../components/Card";
import { EmptyState } from "../components/EmptyState";
import { HelpPopover } from "../foundation/HelpPopover";
import { Loader, LoadError } from "../components/Loader";
import { Tabs } from "../components/Tabs";
import { PlatformIcon } from "../engagement/PlatformIcon";
import { errorText } from "../foundation/api";
import type { SectionProps } from "../foundation/shell/sections";
import { toast } from "../foundation/toast";
import { listPosts, listTrashFiles, purgeFile, purgePost, restoreFile, restorePost, type ListedPost, type TrashFile } from "./posts/api";
import { distinctNetworks, postTitle } from "./posts/model";

const HOW = [
  { title: "Nothing is lost right away", text: "Deleting a post or file moves it here — an Undo is offered right after, too." },
  { title: "Restore puts it back", text: "A post returns to where it was; a file goes back into the Media Library." },
  { title: "Delete forever is permanent", text: "Empty Trash clears everything here in one go." },
  { title: "Auto-purged after 30 days", text: "Anything left in Trash is removed automatically." },
];

function isVideo(f: TrashFile): boolean {
  return f.kind === "video" || ["mp4", "mov", "webm"].includes((f.ext ?? "").toLowerCase());
}

function localDate(text: string): string {
  const t = Date.parse(text);
  return Number.isNaN(t) ? "" : new Date(t).toLocaleDateString();
}

function PostItem({ post, onRestore, onPurge }: { post: ListedPost; onRestore: () => void; onPurge: () => void }) {
  return (
    <li className="flex flex-wrap items-center gap-3 px-4 py-3" data-post-id={post.id}>
      <span className="flex gap-1">
        {distinctNetworks(post)
          .slice(0, 8)
          .map((n) => (
            <PlatformIcon key={n} platform={n} variant="badge" size={10} title={n} />
          ))}
      </span>
      <div className="min-w-0 flex-1">
        <p className="truncate font-medium">{postTitle(post)}</p>
        <p className="text-xs text-muted">
          {post.status}
          {post.deleted_at ? ` · trashed ${localDate(post.deleted_at)}` : ""}
        </p>
      </div>
      <Button size="sm" variant="secondary" icon={<RotateCcw size={14} aria-hidden />} onClick={onRestore}>
        Restore
      </Button>
      <Button size="sm" variant="danger" icon={<Trash2 size={14} aria-hidden />} onClick={onPurge}>
        Delete forever
      </Button>
    </li>
  );
}

function FileTile({ file, onRestore, onPurge }: { file: TrashFile; onRestore: () => void; onPurge: () => void }) {
  return (
    <Card className="overflow-hidden">
      {isVideo(file) ? (
        <video src={`${file.url}#t=0.1`} muted playsInline preload="metadata" className="aspect-square w-full bg-surface-2 object-cover" />
      ) : (
        <img src={file.url} alt="" loading="lazy" className="aspect-square w-full bg-surface-2 object-cover" />
      )}
      <div className="space-y-2 p-3">
        <p className="truncate text-sm font-medium">{file.title || file.name}</p>
        <p className="text-xs uppercase text-muted">{file.ext}</p>
        <div className="flex gap-1.5">
          <Button size="sm" variant="secondary" onClick={onRestore}>
            Restore
          </Button>
          <Button size="sm" variant="danger" onClick={onPurge}>
            Delete forever
          </Button>
        </div>
      </div>
    </Card>
  );
}

export default function Trash({ workspaceId }: SectionProps) {
  const [posts, setPosts] = useState<ListedPost[] | null>(null);
  const [files, setFiles] = useState<TrashFile[]>([]);
  const [failed, setFailed] = useState(false);
  const [tab, setTab] = useState("all");
  const [emptying, setEmptying] = useState(false);

  const load = useCallback(() => {
    if (!workspaceId) return;
    setFailed(false);
    setPosts(null);
    Promise.all([listPosts(workspaceId, { trashed: true }), listTrashFiles(workspaceId)]).then(
      ([p, f]) => {
        setPosts(p);
        setFiles(f);
      },
      () => setFailed(true),
    );
  }, [workspaceId]);
  useEffect(load, [load]);

  if (failed) return <LoadError onRetry={load} />;
  if (posts === null || !workspaceId) return <Loader label="Loading Trash…" />;
  if (posts.length === 0 && files.length === 0) {
    return <EmptyState icon={<Trash2 size={22} aria-hidden />} title="Trash is empty" text="Deleted posts and media land here and can be restored for 30 days." />;
  }

  const restore = async (p: ListedPost) => {
    try {
      await restorePost(workspaceId, p.id);
      setPosts((l) => (l ?? []).filter((x) => x.id !== p.id));
      toast.success("Restored.");
    } catch (err) {
      toast.error(errorText(err, "Couldn't restore."));
    }
  };
  const purge = async (p: ListedPost) => {
    if (!(await toast.confirm("Delete this post forever? This can't be undone.", { confirmText: "Delete forever", danger: true }))) return;
    try {
      await purgePost(workspaceId, p.id);
      setPosts((l) => (l ?? []).filter((x) => x.id !== p.id));
    } catch (err) {
      toast.error(errorText(err, "Couldn't delete."));
    }
  };
  const restoreMedia = async (f: TrashFile) => {
    try {
      await restoreFile(workspaceId, f.name);
      setFiles((l) => l.filter((x) => x.name !== f.name));
      toast.success("Restored to Media Library.");
    } catch (err) {
      toast.error(errorText(err, "Couldn't restore."));
    }
  };
  const purgeMedia = async (f: TrashFile) => {
    if (!(await toast.confirm("Delete this file forever? This can't be undone.", { confirmText: "Delete forever", danger: true }))) return;
    try {
      await purgeFile(workspaceId, f.name);
      setFiles((l) => l.filter((x) => x.name !== f.name));
    } catch (err) {
      toast.error(errorText(err, "Couldn't delete."));
    }
  };
  const emptyTrash = async () => {
    const total = posts.length + files.length;
    if (!(await toast.confirm(`Delete all ${total} item(s) forever?`, { confirmText: "Empty Trash", danger: true }))) return;
    setEmptying(true);
    let count = 0;
    for (const p of posts) {
      try {
        await purgePost(workspaceId, p.id);
        count += 1;
      } catch {
        /* shown by the reload below */
      }
    }
    for (const f of files) {
      try {
        await purgeFile(workspaceId, f.name);
        count += 1;
      } catch {
        /* shown by the reload below */
      }
    }
    setEmptying(false);
    toast.success(`Emptied Trash (${count}).`);
    // What could not be deleted stays listed: the lists come back from the service.
    load();
  };

  const showPosts = tab !== "media";
  const showFiles = tab !== "posts";
  return (
    <div className="space-y-4">
      <div className="flex flex-wrap items-center gap-2">
        <Tabs
          label="Trash"
          value={tab}
          onChange={setTab}
          className="flex-1"
          items={[
            { key: "all", label: `All ${posts.length + files.length}` },
            { key: "posts", label: `Posts ${posts.length}` },
            { key: "media", label: `Media ${files.length}` },
          ]}
        />
        <HelpPopover label="How Trash works" entries={HOW} />
        <Button variant="danger" size="sm" busy={emptying} onClick={() => void emptyTrash()}>
          Empty Trash
        </Button>
      </div>
      {showPosts ? (
        posts.length ? (
          <section aria-label="Posts" className="space-y-2">
            {tab === "all" ? <h2 className="text-sm font-semibold text-muted">Posts {posts.length}</h2> : null}
            <ul className="divide-y divide-line rounded-2xl border border-line bg-surface">
              {posts.map((p) => (
                <PostItem key={p.id} post={p} onRestore={() => void restore(p)} onPurge={() => void purge(p)} />
              ))}
            </ul>
          </section>
        ) : tab === "posts" ? (
          <EmptyState title="No deleted posts here" text="Switch to another tab to see the rest." />
        ) : null
      ) : null}
      {showFiles ? (
        files.length ? (
          <section aria-label="Media" className="space-y-2">
            {tab === "all" ? <h2 className="text-sm font-semibold text-muted">Media {files.length}</h2> : null}
            <div className="grid grid-cols-2 gap-3 sm:grid-cols-3 lg:grid-cols-4">
              {files.map((f) => (
                <FileTile key={f.name} file={f} onRestore={() => void restoreMedia(f)} onPurge={() => void purgeMedia(f)} />
              ))}
            </div>
          </section>
        ) : tab === "media" ? (
          <EmptyState title="No deleted media here" text="Switch to another tab to see the rest." />
        ) : null
      ) : null}
    </div>
  );
}
