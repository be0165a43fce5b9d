// Disconnecting an account: keep what it published, or clear it, with a count of what goes.
import { useEffect, useState } from "react";
import { Button } from "../../components/Button";
import { Dialog } from "../../components/Dialog";
import { cx } from "../../components/cx";
import { errorText } from "../../foundation/api";
import { networkLabel } from "../PlatformIcon";
import { dataSummary, disconnectAccount, type DataSummary, type SocialAccount } from "./api";

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** The lines of "This will delete:"; empty when the account produced nothing to clear. */
export function summaryLines(s: DataSummary): string[] {
  if (s.variants === 0 && s.posts_removed === 0 && s.follower_snapshots === 0) return [];
  const lines: string[] = [];
  if (s.variants) lines.push(`${plural(s.variants, "post version", "post versions")} for this network`);
  if (s.posts_removed) lines.push(`${plural(s.posts_removed, "post", "posts")} entirely — they had no other network`);
  if (s.metric_snapshots) lines.push(`${s.metric_snapshots} days of post analytics`);
  if (s.follower_snapshots) lines.push(`${s.follower_snapshots} days of follower history`);
  return lines;
}

type Summary = { state: "loading" } | { state: "failed" } | { state: "ready"; data: DataSummary };

export function DisconnectDialog({
  workspaceId,
  account,
  onClose,
  onDisconnected,
}: {
  workspaceId: number;
  account: SocialAccount;
  onClose: () => void;
  onDisconnected: (purged: boolean) => void;
}) {
  const label = networkLabel(account.platform);
  const [purge, setPurge] = useState(false);
  const [summary, setSummary] = useState<Summary>({ state: "loading" });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  useEffect(() => {
    let alive = true;
    dataSummary(workspaceId, account.id).then(
      (data) => alive && setSummary({ state: "ready", data }),
      () => alive && setSummary({ state: "failed" }),
    );
    return () => {
      alive = false;
    };
  }, [workspaceId, account.id]);

  const lines = summary.state === "ready" ? summaryLines(summary.data) : [];
  const somethingToClear = summary.state === "ready" && lines.length > 0;

  const confirm = async () => {
    setBusy(true);
    setError("");
    try {
      await disconnectAccount(workspaceId, account.id, purge);
      onDisconnected(purge);
    } catch (err) {
      setError(errorText(err, "Couldn't disconnect the account."));
      setBusy(false);
    }
  };

  const choice = (value: boolean, title: string, text: string) => (
    <label
      className={cx(
        "flex cursor-pointer gap-3 rounded-xl border p-3",
        purge === value ? "border-accent bg-accent-soft/40" : "border-line hover:bg-surface-2",
      )}
    >
      <input
        type="radio"
        name="disconnect-choice"
        checked={purge === value}
        onChange={() => setPurge(value)}
        className="mt-1 h-4 w-4 accent-[var(--ztv-accent)]"
      />
      <span>
        <span className="block text-sm font-semibold">{title}</span>
        <span className="block text-sm text-muted">{text}</span>
      </span>
    </label>
  );

  return (
    <Dialog
      open
      onClose={() => !busy && onClose()}
      title={`Disconnect ${label}`}
      description={account.handle || account.display_name || undefined}
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            Cancel
          </Button>
          <Button variant="danger" onClick={() => void confirm()} disabled={busy || (purge && summary.state === "loading")}>
            {busy ? "Working…" : purge ? "Disconnect and clear" : "Disconnect"}
          </Button>
        </>
      }
    >
      <p className="text-sm text-muted">The account will be removed either way. Choose what happens to what it published.</p>
      <fieldset className="mt-3 flex flex-col gap-2">
        <legend className="sr-only">What happens to its content</legend>
        {choice(false, "Keep the content", "Drafts, scheduled and published posts, and their metrics all stay. Reconnect any time and carry on.")}
        {choice(true, "Clear all its data", "Everything this account produced is deleted permanently.")}
      </fieldset>
      {purge ? (
        <div className="mt-3 space-y-2 text-sm" aria-live="polite">
          {summary.state === "loading" ? <p className="text-muted">Checking what this would delete…</p> : null}
          {summary.state === "failed" ? (
            <p className="text-warn">Couldn't load what this would delete. Disconnecting without clearing is safer.</p>
          ) : null}
          {summary.state === "ready" && !somethingToClear ? (
            <p className="text-muted">This account hasn't produced any content yet — nothing to clear.</p>
          ) : null}
          {somethingToClear ? (
            <>
              <p className="font-medium">This will delete:</p>
              <ul className="list-disc space-y-0.5 pl-5">
                {lines.map((l) => (
                  <li key={l}>{l}</li>
                ))}
              </ul>
              <p className="text-muted">
                Your inbox and messages are read live from {label} and never stored here, so there's nothing of those to clear.
              </p>
              <p className="font-medium text-danger">
                This can't be undone. Posts already live on {label} aren't affected — they stay published there.
              </p>
            </>
          ) : null}
        </div>
      ) : null}
      {error ? (
        <p role="alert" className="mt-3 rounded-lg bg-danger-soft px-3 py-2 text-sm text-danger">
          {error}
        </p>
      ) : null}
    </Dialog>
  );
}
