// The send pipeline's two dialogs: the pre-publish check and the tailored review.
import { useId, useState } from "react";
import { CircleAlert, Info, TriangleAlert, Check } from "lucide-react";
import { Badge } from "../../components/Badge";
import { Button } from "../../components/Button";
import { cx } from "../../components/cx";
import { Dialog } from "../../components/Dialog";
import { Input, Textarea } from "../../components/Input";
import { typeCaption, typeNetworkHashtags } from "./actions";
import type { PrepublishIssue } from "./api";
import { charLimit, effectiveCaption, effectiveHashtags, hasOwnCaption, netName } from "./model";
import { NetBadge, type StepProps } from "./parts";

const MARKS = {
  error: { icon: <CircleAlert size={18} aria-hidden className="text-danger" />, label: "Error" },
  warning: { icon: <TriangleAlert size={18} aria-hidden className="text-warn" />, label: "Warning" },
  info: { icon: <Info size={18} aria-hidden className="text-accent" />, label: "Info" },
};

export function PrepublishDialog({
  open,
  issues,
  errors,
  fixing,
  onBack,
  onAnyway,
  onFix,
}: {
  open: boolean;
  issues: PrepublishIssue[];
  errors: number;
  fixing: boolean;
  onBack: () => void;
  onAnyway: () => void;
  onFix: () => void;
}) {
  return (
    <Dialog
      open={open}
      onClose={() => !fixing && onBack()}
      label="Pre-publish check"
      title="Before we publish"
      description={
        errors > 0
          ? "Some posts will fail as-is — fix them or continue anyway."
          : "A few things can be tidied up. Let the AI fix them, or edit yourself."
      }
      footer={
        <>
          <Button variant="ghost" disabled={fixing} onClick={onBack}>
            Go back & edit
          </Button>
          <Button variant="secondary" disabled={fixing} onClick={onAnyway}>
            Publish anyway
          </Button>
          <Button disabled={fixing} busy={fixing} onClick={onFix}>
            Fix with AI & publish
          </Button>
        </>
      }
    >
      <ul className="space-y-2" aria-label="Issues">
        {issues.map((issue, i) => {
          const mark = MARKS[(issue.severity as keyof typeof MARKS) ?? "info"] ?? MARKS.info;
          return (
            <li key={i} className="flex gap-3 rounded-lg border border-line px-3 py-2.5">
              <span className="mt-0.5" role="img" aria-label={mark.label}>
                {mark.icon}
              </span>
              <div className="min-w-0 flex-1">
                <p className="text-sm">{issue.message}</p>
                <p className="text-xs text-muted">
                  {issue.brand_name} · {issue.platform}
                </p>
              </div>
              {issue.autofixable ? <Badge tone="accent">auto-fixable</Badge> : null}
            </li>
          );
        })}
      </ul>
    </Dialog>
  );
}

function ReviewCard({ s, patch, network }: StepProps & { network: string }) {
  const [editing, setEditing] = useState(false);
  const [tagText, setTagText] = useState("");
  const capId = useId();
  const tagId = useId();
  const caption = effectiveCaption(s, network);
  const tags = effectiveHashtags(s, network);
  const limit = charLimit(network);
  const tailored = hasOwnCaption(s, network) && s.captions[network] !== s.caption;
  const reviewed = !!s.reviewed[network];
  const opts = Object.entries(s.options[network] ?? {}).filter(([, v]) => v !== "" && v != null);
  const editOnly = { ...s, tab: network };
  return (
    <li className={cx("space-y-2 rounded-xl border p-3", reviewed ? "border-success" : "border-line")}>
      <div className="flex flex-wrap items-center gap-2">
        <NetBadge network={network} size={11} />
        <span className="text-sm font-semibold">{netName(network)}</span>
        <Badge tone={tailored ? "accent" : "neutral"}>{tailored ? "tailored" : "shared caption"}</Badge>
        {caption.length > limit ? <Badge tone="danger">over {limit} chars</Badge> : null}
        <span className="ml-auto flex gap-1.5">
          <Button
            size="sm"
            variant="ghost"
            onClick={() => {
              if (!editing) setTagText(tags.join(" "));
              setEditing((e) => !e);
            }}
          >
            {editing ? "Done editing" : "Edit"}
          </Button>
          <Button
            size="sm"
            variant={reviewed ? "secondary" : "primary"}
            aria-pressed={reviewed}
            icon={reviewed ? <Check size={14} aria-hidden /> : undefined}
            onClick={() => patch({ reviewed: { ...s.reviewed, [network]: !reviewed } })}
          >
            {reviewed ? "Looks good" : "Approve"}
          </Button>
        </span>
      </div>
      {editing ? (
        <div className="space-y-2">
          <label htmlFor={capId} className="sr-only">
            Caption for {netName(network)}
          </label>
          <Textarea id={capId} rows={5} value={caption} onChange={(e) => patch(typeCaption(editOnly, e.target.value))} />
          <p className={cx("text-xs", caption.length > limit ? "text-danger" : "text-muted")}>
            {caption.length} / {limit} characters
          </p>
          <label htmlFor={tagId} className="sr-only">
            Hashtags for {netName(network)}
          </label>
          <Input
            id={tagId}
            value={tagText}
            placeholder="hashtags — space separated, no # needed"
            onChange={(e) => {
              setTagText(e.target.value);
              patch(typeNetworkHashtags(s, network, e.target.value));
            }}
          />
        </div>
      ) : (
        <div className="space-y-1 text-sm">
          <p className="whitespace-pre-wrap break-words">{caption}</p>
          {tags.length ? <p className="text-accent">{tags.map((t) => `#${t}`).join(" ")}</p> : null}
        </div>
      )}
      {opts.length ? <p className="text-xs text-muted">{opts.map(([k, v]) => `${k}: ${v}`).join(" · ")}</p> : null}
    </li>
  );
}

export function TailoredReview({ open, s, patch, onBack, onConfirm }: StepProps & { open: boolean; onBack: () => void; onConfirm: () => void }) {
  const left = s.networks.filter((n) => !s.reviewed[n]).length;
  return (
    <Dialog
      open={open}
      onClose={onBack}
      size="lg"
      label="Review before publishing"
      title="Review before it goes out"
      description="Each network gets its own version — edit any of them right here, then tick it off."
      footer={
        <div className="flex w-full flex-wrap items-center gap-2">
          <span className="mr-auto text-sm text-muted">{left === 0 ? "All versions approved." : `${left} still to review`}</span>
          {left > 0 ? (
            <Button variant="ghost" onClick={() => patch({ reviewed: Object.fromEntries(s.networks.map((n) => [n, true])) })}>
              Approve all
            </Button>
          ) : null}
          <Button variant="secondary" onClick={onBack}>
            Back to editing
          </Button>
          <Button disabled={left > 0} onClick={onConfirm}>
            Confirm & continue
          </Button>
        </div>
      }
    >
      <ul className="space-y-3">
        {s.networks.map((n) => (
          <ReviewCard key={n} s={s} patch={patch} network={n} />
        ))}
      </ul>
    </Dialog>
  );
}
