// Live view of a running crawl and analysis, and the bar it folds into.
import { useEffect, useRef } from "react";
import { Bot, Check, CircleCheck, CircleX, Globe, LayoutDashboard, Loader as LoaderIcon } from "lucide-react";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { cx } from "../../components/cx";
import type { Brand, SiteScrape } from "./api";
import { crawlPercent } from "./logic";

const withoutScheme = (url: string) => url.replace(/^https?:\/\//i, "");

export function CrawlPanel({ brand, scrape, onMinimise }: { brand: Brand; scrape: SiteScrape | null; onMinimise: () => void }) {
  const analyzing = brand.status === "analyzing";
  const domain = brand.domain || withoutScheme(brand.primary_url ?? "");
  const pages = scrape?.pages ?? [];
  const max = scrape?.max_pages ?? 0;
  const percent = crawlPercent(scrape, analyzing);
  const feed = useRef<HTMLOListElement>(null);

  useEffect(() => {
    const el = feed.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [pages.length, analyzing]);

  const steps: Array<[string, typeof Globe, "active" | "done" | "waiting"]> = [
    ["Crawl website", Globe, analyzing ? "done" : "active"],
    ["AI brand analysis", Bot, analyzing ? "active" : "waiting"],
    ["Dashboard ready", LayoutDashboard, "waiting"],
  ];

  return (
    <Card className="overflow-hidden" role="region" aria-label="Crawl progress">
      <div className="flex flex-wrap items-start justify-between gap-3 border-b border-line px-5 py-4">
        <div className="min-w-0">
          <h3 className="text-lg font-semibold">{analyzing ? "AI is learning your brand…" : `Agent is crawling ${domain}…`}</h3>
          <p className="text-sm text-muted">
            {analyzing
              ? `Read ${scrape?.total_words ?? 0} words across ${pages.length} pages — writing the brand profile & content pillars.`
              : "Fetching pages · extracting text, images, contacts & social links."}
          </p>
        </div>
        <Button size="sm" variant="secondary" onClick={onMinimise}>
          Continue in background
        </Button>
      </div>
      <div className="px-5 py-4">
        <ol className="flex flex-wrap gap-4" aria-label="Steps">
          {steps.map(([label, Icon, state], i) => (
            <li key={label} className="flex items-center gap-2 text-sm" aria-current={state === "active" ? "step" : undefined}>
              <span
                className={cx(
                  "flex h-7 w-7 items-center justify-center rounded-full text-xs font-semibold",
                  state === "done" && "bg-success-soft text-success",
                  state === "active" && "bg-accent text-on-accent",
                  state === "waiting" && "bg-surface-2 text-muted",
                )}
              >
                {state === "done" ? <Check size={14} aria-hidden /> : state === "active" ? <Icon size={14} aria-hidden /> : i + 1}
              </span>
              <span className={cx(state === "waiting" && "text-muted")}>{label}</span>
            </li>
          ))}
        </ol>
        <div className="mt-4">
          <div className="flex justify-between text-xs text-muted">
            <span>
              {analyzing ? "Analyzing scraped content" : max ? `${pages.length} / ${max} pages crawled` : `${pages.length} pages crawled`}
            </span>
            <span>{percent}%</span>
          </div>
          <div
            role="progressbar"
            aria-label="Crawl progress"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={percent}
            className="mt-1 h-2 overflow-hidden rounded-full bg-surface-2"
          >
            <div className="h-full rounded-full bg-accent transition-[width] duration-500" style={{ width: `${percent}%` }} />
          </div>
        </div>
        <ol ref={feed} aria-label="Pages" aria-live="polite" className="mt-4 max-h-72 space-y-1 overflow-y-auto rounded-xl bg-surface-2 p-3 font-mono text-xs">
          {pages.length === 0 ? <li className="text-muted">Connecting to {domain}…</li> : null}
          {pages.map((p, i) => {
            const ok = p.status_code === 200;
            return (
              <li key={`${p.url}-${i}`} className="flex items-center gap-2">
                {ok ? (
                  <CircleCheck size={13} className="shrink-0 text-success" aria-label="Fetched" />
                ) : (
                  <CircleX size={13} className="shrink-0 text-danger" aria-label="Failed" />
                )}
                <span className="min-w-0 flex-1 truncate">{p.title || withoutScheme(p.url)}</span>
                {p.is_home ? <span className="rounded bg-accent-soft px-1 text-[10px] font-bold text-accent">HOME</span> : null}
                <span className="shrink-0 text-muted">{p.word_count ?? 0} words</span>
              </li>
            );
          })}
          <li className="flex items-center gap-2 text-muted">
            <LoaderIcon size={12} aria-hidden className="ztv-spin" />
            {analyzing ? "AI is reading the content & writing your brand profile…" : "Discovering next page…"}
          </li>
        </ol>
      </div>
    </Card>
  );
}

export function CrawlBar({ brand, scrape, onRestore }: { brand: Brand; scrape: SiteScrape | null; onRestore: () => void }) {
  const analyzing = brand.status === "analyzing";
  const max = scrape?.max_pages ?? 0;
  const n = brand.pages_crawled ?? scrape?.pages_crawled ?? scrape?.pages?.length ?? 0;
  const domain = brand.domain || withoutScheme(brand.primary_url ?? "");
  return (
    <div role="status" className="flex flex-wrap items-center gap-3 rounded-xl border border-accent/30 bg-accent-soft px-4 py-2.5 text-sm">
      <LoaderIcon size={15} aria-hidden className="ztv-spin text-accent" />
      <span className="min-w-0 flex-1">
        {analyzing ? "AI is writing the brand profile…" : `Agent crawling ${domain} — ${n}${max ? `/${max}` : ""} pages`}
      </span>
      <button type="button" onClick={onRestore} className="font-semibold text-accent hover:underline cursor-pointer">
        View progress →
      </button>
    </div>
  );
}
