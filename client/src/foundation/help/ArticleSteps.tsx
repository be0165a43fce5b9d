// An article's numbered steps and its tips, as both help views show them.
import type { Article } from "./articles";

export function ArticleSteps({ a, stepsIcon, level = 3 }: { a: Article; stepsIcon?: string; level?: 3 | 4 }) {
  const H = level === 3 ? "h3" : "h4";
  return (
    <>
      <div>
        <H className="text-sm font-semibold">
          {stepsIcon ? <span aria-hidden>{stepsIcon}</span> : null}
          {stepsIcon ? " " : ""}How to
        </H>
        <ol className="mt-2 list-decimal space-y-1.5 pl-5 text-sm">
          {a.steps.map((s, i) => (
            <li key={i}>{s}</li>
          ))}
        </ol>
      </div>
      {a.tips?.length ? (
        <div>
          <H className="text-sm font-semibold">
            <span aria-hidden>💡</span> Pro tips
          </H>
          <ul className="mt-2 list-disc space-y-1.5 pl-5 text-sm text-muted">
            {a.tips.map((t, i) => (
              <li key={i}>{t}</li>
            ))}
          </ul>
        </div>
      ) : null}
    </>
  );
}
