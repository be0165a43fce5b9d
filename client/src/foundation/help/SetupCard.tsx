// "Your setup progress": five steps read from the workspace's overview and member list.
import { useCallback, useEffect, useState } from "react";
import { Check, Compass, RotateCw } from "lucide-react";
import { Button } from "../../components/Button";
import { getOverview, listMembers } from "../api/team";
import { progressPercent, setupChecklist, type SetupCounts } from "./helpModel";

interface Loaded {
  counts: SetupCounts | null;
  members: number | null;
}

export function SetupCard({
  workspaceId,
  onOpen,
  onTour,
}: {
  workspaceId: number | null;
  onOpen: (key: string, tab?: string) => void;
  onTour: () => void;
}) {
  const [data, setData] = useState<Loaded | null>(null);
  const [attempt, setAttempt] = useState(0);

  const retry = useCallback(() => {
    setData(null);
    setAttempt((a) => a + 1);
  }, []);

  useEffect(() => {
    if (workspaceId === null) return;
    let alive = true;
    // Each figure may fail on its own; a missing one counts as nothing done.
    Promise.all([
      getOverview(workspaceId).then(
        (o) => (o.counts ?? {}) as SetupCounts,
        () => null,
      ),
      listMembers(workspaceId).then(
        (m) => m.length,
        () => null,
      ),
    ]).then(([counts, members]) => alive && setData({ counts, members }));
    return () => {
      alive = false;
    };
  }, [workspaceId, attempt]);

  const items = setupChecklist(data?.counts ?? null, data?.members ?? null);
  const done = items.filter((i) => i.done).length;
  const complete = !!data && done === items.length;
  const pct = data ? progressPercent(items) : 0;
  const failed = !!data && data.counts === null && data.members === null;

  return (
    <section aria-labelledby="setup-title" className="rounded-2xl border border-line bg-surface p-5 shadow-xs">
      <div className="flex flex-wrap items-start gap-4">
        <div className="min-w-0 flex-1">
          <h2 id="setup-title" className="text-lg font-semibold">
            {complete ? "You're all set up" : "Your setup progress"}
          </h2>
          <p className="text-sm text-muted">
            {complete ? "Everything's connected — the guide below covers the rest." : "Finish these to get the most out of Zentrova"}
          </p>
        </div>
        <span className="text-2xl font-bold tabular-nums" aria-label={data ? `${done} of ${items.length} done` : "Loading"}>
          {data ? done : "—"}
          <span className="text-base font-medium text-muted">/{items.length}</span>
        </span>
        <Button variant="secondary" size="sm" icon={<Compass size={15} aria-hidden />} onClick={onTour}>
          Guided tour
        </Button>
      </div>
      <div
        role="progressbar"
        aria-label="Setup progress"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={pct}
        aria-busy={!data}
        className="mt-4 h-2 overflow-hidden rounded-full bg-surface-2"
      >
        <div className="h-full rounded-full bg-accent transition-[width]" style={{ width: `${pct}%` }} />
      </div>
      {failed ? (
        <p role="alert" className="mt-3 flex flex-wrap items-center gap-2 text-sm text-muted">
          Couldn't check your setup just now.
          <button type="button" onClick={retry} className="inline-flex items-center gap-1 font-medium text-accent hover:underline cursor-pointer">
            <RotateCw size={13} aria-hidden /> Retry
          </button>
        </p>
      ) : null}
      {!complete ? (
        <ul className="mt-4 grid gap-2 sm:grid-cols-2 lg:grid-cols-5">
          {items.map((i) => (
            <li key={i.key}>
              <button
                type="button"
                data-done={i.done ? "1" : "0"}
                onClick={() => onOpen(i.goto, i.tab)}
                className="flex w-full items-center gap-2 rounded-xl border border-line px-3 py-2.5 text-left text-sm hover:border-accent/50 hover:bg-surface-2 cursor-pointer"
              >
                <span
                  aria-hidden
                  className={
                    i.done
                      ? "flex h-5 w-5 shrink-0 items-center justify-center rounded-full bg-accent text-on-accent"
                      : "h-5 w-5 shrink-0 rounded-full border-2 border-line"
                  }
                >
                  {i.done ? <Check size={12} /> : null}
                </span>
                <span className={i.done ? "text-muted line-through" : ""}>{i.label}</span>
                {i.done ? <span className="sr-only"> (done)</span> : null}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </section>
  );
}
