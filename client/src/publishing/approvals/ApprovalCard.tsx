// One post waiting for review: its networks, origin, age, any change request, the chosen network
// version, notes and the three decisions.
import { useState } from "react";
import { PlatformIcon, networkLabel } from "../../engagement/PlatformIcon";
import { Badge } from "../../components/Badge";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { Tabs } from "../../components/Tabs";
import type { PendingPost, ReviewAction } from "./api";
import { captionsDiffer, reviewTime } from "./logic";
import { PostMedia } from "./PostMedia";
import { NotesPanel } from "./NotesPanel";

export function ApprovalCard({
  workspaceId,
  post,
  busy,
  onAct,
}: {
  workspaceId: number;
  post: PendingPost;
  busy: boolean;
  onAct: (action: ReviewAction) => void;
}) {
  const variants = post.variants ?? [];
  const networks = variants.map((v) => v.platform);
  const [tab, setTab] = useState(networks[0] ?? "");
  const shown = variants.find((v) => v.platform === tab) ?? variants[0];
  const cr = post.change_request;
  return (
    <Card className="flex flex-col gap-3 p-4" data-testid="approval-card">
      <div className="flex flex-wrap items-center gap-2 text-sm">
        <span className="flex gap-1">
          {networks.map((n) => (
            <PlatformIcon key={n} platform={n} variant="badge" size={12} />
          ))}
        </span>
        <span className="font-medium">{networks.length ? networks.map(networkLabel).join(", ") : "Post"}</span>
        <Badge tone={post.source === "autopilot" ? "accent" : "neutral"}>{post.source === "autopilot" ? "Autopilot" : "Manual"}</Badge>
        {post.created_at ? <span className="text-muted">{reviewTime(post.created_at)}</span> : null}
      </div>
      {cr?.note ? (
        <div className="rounded-lg bg-warn-soft p-3 text-sm" role="note">
          <p className="font-semibold">
            {cr.by === "client" ? "Client requested changes" : "Changes requested"}
            {cr.at ? ` · ${reviewTime(cr.at)}` : ""}
          </p>
          <p className="whitespace-pre-wrap">{cr.note}</p>
        </div>
      ) : null}
      {captionsDiffer(variants) ? (
        <Tabs label="Network version" value={tab} onChange={setTab} items={networks.map((n) => ({ key: n, label: networkLabel(n) }))} />
      ) : null}
      <PostMedia variant={shown} />
      {post.concept ? <p className="font-semibold">{post.concept}</p> : null}
      <p className="whitespace-pre-wrap text-sm">{shown?.caption || "—"}</p>
      {shown?.hashtags?.length ? <p className="text-sm text-accent">{(shown.hashtags ?? []).join(" ")}</p> : null}
      {networks.includes("instagram") && !shown?.image_url ? (
        <p className="text-sm text-danger">Instagram needs an image — move to Drafts to add one before publishing.</p>
      ) : null}
      <NotesPanel workspaceId={workspaceId} postId={post.id} />
      <div className="flex flex-wrap gap-2">
        <Button disabled={busy} onClick={() => onAct("approve")}>
          Approve
        </Button>
        <Button variant="secondary" disabled={busy} title="Send back to Drafts to edit" onClick={() => onAct("draft")}>
          Move to draft
        </Button>
        <Button variant="danger" disabled={busy} title="Discard this post" onClick={() => onAct("reject")}>
          Reject
        </Button>
      </div>
    </Card>
  );
}

