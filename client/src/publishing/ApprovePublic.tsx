// The client review page (/approve/{token}): no session and no app shell. A brand's client
// approves the posts waiting for review, or asks for changes with a note.
import { useEffect, useState } from "react";
import { useParams } from "react-router";
import { Button } from "../components/Button";
import { Textarea } from "../components/Input";
import { PlatformIcon, networkLabel } from "../engagement/PlatformIcon";
import { errorText } from "../foundation/api";
import { loadReview, sendDecision, type PublicReview, type PublicReviewPost } from "./approvals/api";
import { hashtagText, reviewDate } from "./approvals/logic";
import { PostMedia } from "./approvals/PostMedia";

const INVALID = "This review link is invalid or has been revoked.";

function ReviewCard({ token, post }: { token: string; post: PublicReviewPost }) {
  const [outcome, setOutcome] = useState<"approved" | "changes" | null>(post.decision === "approved" ? "approved" : null);
  const [asking, setAsking] = useState(false);
  const [note, setNote] = useState("");
  const [saving, setSaving] = useState<"approved" | "changes" | null>(null);

  if (outcome === "approved") return <div className="rounded-2xl border border-line bg-surface p-5 font-medium">Approved — thanks!</div>;
  if (outcome === "changes")
    return <div className="rounded-2xl border border-line bg-surface p-5 font-medium">Changes requested — the team will take a look.</div>;

  const first = post.variants?.[0];
  const tags = hashtagText(first?.hashtags);
  const save = async (decision: "approved" | "changes") => {
    setSaving(decision);
    try {
      await sendDecision(token, post.id, decision, note);
      setOutcome(decision);
    } catch (err) {
      window.alert(errorText(err, "Couldn't save — please try again."));
    } finally {
      setSaving(null);
    }
  };
  return (
    <article className="flex flex-col gap-3 rounded-2xl border border-line bg-surface p-5" data-testid="review-card">
      <div className="flex flex-wrap items-center gap-2 text-sm">
        {(post.variants ?? []).map((v) => (
          <span key={v.platform} className="flex items-center gap-1 rounded-full bg-bg px-2 py-1">
            <PlatformIcon platform={v.platform} variant="badge" size={10} />
            {networkLabel(v.platform)}
          </span>
        ))}
        {post.scheduled_at ? <span className="text-muted">{reviewDate(post.scheduled_at)}</span> : null}
      </div>
      <p className="whitespace-pre-wrap">{first?.caption || post.concept}</p>
      {tags ? <p className="text-sm text-accent">{tags}</p> : null}
      <PostMedia variant={first} maxHeight="max-h-80" />
      {post.decision === "changes" && post.note ? <p className="text-sm text-muted">Your earlier note: {post.note}</p> : null}
      {asking ? (
        <div className="flex flex-col gap-2">
          <label className="text-sm font-medium" htmlFor={`note-${post.id}`}>
            What would you like changed?
          </label>
          <Textarea id={`note-${post.id}`} value={note} onChange={(e) => setNote(e.target.value)} rows={3} />
          <div className="flex gap-2">
            <Button disabled={!note.trim() || saving !== null} onClick={() => void save("changes")}>
              {saving === "changes" ? "Sending…" : "Send request"}
            </Button>
            <Button
              variant="ghost"
              disabled={saving !== null}
              onClick={() => {
                setAsking(false);
                setNote("");
              }}
            >
              Cancel
            </Button>
          </div>
        </div>
      ) : null}
      <div className="flex gap-2">
        <Button disabled={saving !== null} onClick={() => void save("approved")}>
          {saving === "approved" ? "Saving…" : "Approve"}
        </Button>
        {!asking ? (
          <Button variant="secondary" disabled={saving !== null} onClick={() => setAsking(true)}>
            Request changes
          </Button>
        ) : null}
      </div>
    </article>
  );
}

export default function ApprovePublic() {
  const { token = "" } = useParams();
  const [review, setReview] = useState<PublicReview | null>(null);
  const [error, setError] = useState("");

  useEffect(() => {
    let alive = true;
    loadReview(token).then(
      (r) => alive && setReview(r),
      (err: unknown) => alive && setError(errorText(err, INVALID)),
    );
    return () => {
      alive = false;
    };
  }, [token]);

  if (error) {
    return (
      <main className="flex min-h-dvh items-center justify-center bg-bg p-6">
        <p role="alert" className="max-w-md text-center">
          {error}
        </p>
      </main>
    );
  }
  if (!review) {
    return (
      <main className="flex min-h-dvh items-center justify-center bg-bg p-6" aria-busy="true">
        <p>Loading…</p>
      </main>
    );
  }
  const { brand, posts } = review;
  return (
    <main className="min-h-dvh bg-bg px-4 py-8">
      <div className="mx-auto flex max-w-2xl flex-col gap-6">
        <header className="flex items-center gap-3">
          {brand.logo_url ? (
            <img src={brand.logo_url} alt="" className="h-12 w-12 rounded-xl object-contain" />
          ) : (
            <span aria-hidden className="flex h-12 w-12 items-center justify-center rounded-xl bg-accent-soft text-xl font-bold text-accent">
              {brand.name.slice(0, 1).toUpperCase()}
            </span>
          )}
          <div>
            <h1 className="text-xl font-semibold">{brand.name} — content review</h1>
            <p className="text-sm text-muted">Approve the posts below, or request changes. No account needed.</p>
          </div>
        </header>
        {posts.length === 0 ? (
          <section className="rounded-2xl border border-line bg-surface p-8 text-center">
            <h2 className="text-lg font-semibold">All caught up</h2>
            <p className="text-muted">There&apos;s nothing waiting for your review right now.</p>
          </section>
        ) : (
          posts.map((p) => <ReviewCard key={p.id} token={token} post={p} />)
        )}
        <footer className="text-center text-xs text-muted">Powered by Zentrova</footer>
      </div>
    </main>
  );
}
