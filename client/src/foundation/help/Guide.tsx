// "How to Use": the setup checklist, the searchable how-to articles and the common questions.
import { useEffect, useRef, useState } from "react";
import { ArrowRight, ChevronDown } from "lucide-react";
import { Button } from "../../components/Button";
import { Select } from "../../components/Select";
import { cx } from "../../components/cx";
import type { SectionProps } from "../shell/sections";
import { ANSWERS, ARTICLES, CATEGORIES, type Article } from "./articles";
import { countByCategory, plainTitle, searchArticles } from "./helpModel";
import { ArticleSteps } from "./ArticleSteps";
import { SetupCard } from "./SetupCard";
import { SearchInput } from "../../components/SearchInput";
import { Chip } from "../../components/Chip";

const cardId = (id: string) => `guide-${id}`;

function ArticleCard({
  a,
  open,
  onToggle,
  onOpenSection,
}: {
  a: Article;
  open: boolean;
  onToggle: () => void;
  onOpenSection: () => void;
}) {
  const bodyId = `${cardId(a.id)}-body`;
  return (
    <li id={cardId(a.id)} className="scroll-mt-4 rounded-2xl border border-line bg-surface shadow-xs">
      <button
        type="button"
        aria-expanded={open}
        aria-controls={bodyId}
        onClick={onToggle}
        className="flex w-full items-start gap-3 px-5 py-4 text-left cursor-pointer"
      >
        <span aria-hidden className="text-2xl leading-none">{a.icon}</span>
        <span className="min-w-0 flex-1">
          <span className="block font-semibold">{a.title}</span>
          {!open ? <span className="block truncate text-sm text-muted">{a.blurb}</span> : null}
        </span>
        <ChevronDown size={18} aria-hidden className={cx("mt-0.5 shrink-0 text-muted transition-transform", open && "rotate-180")} />
      </button>
      {open ? (
        <div id={bodyId} className="space-y-4 px-5 pb-5">
          <p className="text-sm text-muted">{a.blurb}</p>
          <ArticleSteps a={a} />
          {a.goto ? (
            <Button size="sm" onClick={onOpenSection}>
              Open {plainTitle(a.title)} <ArrowRight size={14} aria-hidden />
            </Button>
          ) : null}
        </div>
      ) : null}
    </li>
  );
}

export default function Guide({ workspaceId, go }: SectionProps) {
  const [query, setQuery] = useState("");
  const [cat, setCat] = useState("all");
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set());
  const [faqOpen, setFaqOpen] = useState<Set<number>>(() => new Set());
  const [scrollTo, setScrollTo] = useState<string | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);

  const shown = searchArticles(query, cat);
  const q = query.trim();

  useEffect(() => {
    if (!scrollTo) return;
    document.getElementById(cardId(scrollTo))?.scrollIntoView({ behavior: "smooth", block: "start" });
    setScrollTo(null);
  }, [scrollTo]);

  const toggle = (id: string) =>
    setExpanded((s) => {
      const next = new Set(s);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const jumpTo = (id: string) => {
    // The article may be filtered away; show everything so it can be found.
    if (!shown.some((a) => a.id === id)) {
      setQuery("");
      setCat("all");
    }
    setExpanded((s) => new Set(s).add(id));
    setScrollTo(id);
  };

  const openSection = (a: Article) => a.goto && go(a.goto, a.tab ? { tab: a.tab } : undefined);
  const startTour = () => window.dispatchEvent(new Event("ztv:start-tour"));

  return (
    <div className="space-y-6">
      <SetupCard workspaceId={workspaceId} onOpen={(k, tab) => go(k, tab ? { tab } : undefined)} onTour={startTour} />

      <div className="grid gap-6 lg:grid-cols-[220px_minmax(0,1fr)]">
        <nav aria-label="On this page" className="hidden lg:block">
          <div className="sticky top-4">
            <h2 className="px-2 text-xs font-semibold uppercase tracking-wide text-muted">On this page</h2>
            <ul className="mt-2 space-y-0.5">
              {ARTICLES.map((a) => (
                <li key={a.id}>
                  <button
                    type="button"
                    onClick={() => jumpTo(a.id)}
                    className="w-full truncate rounded-lg px-2 py-1.5 text-left text-sm text-muted hover:bg-surface-2 hover:text-fg cursor-pointer"
                  >
                    {plainTitle(a.title)}
                  </button>
                </li>
              ))}
            </ul>
          </div>
        </nav>

        <div className="min-w-0 space-y-4">
          <SearchInput
            ref={searchRef}
            label="Search the guide"
            placeholder="Search the guide… (e.g. schedule, autopilot, roles)"
            value={query}
            onValueChange={setQuery}
            className="h-11 rounded-xl"
          />

          <div className="flex flex-wrap items-center gap-2">
            <div role="group" aria-label="Topics" className="hidden flex-wrap gap-1.5 md:flex">
              {CATEGORIES.map((c) => (
                <Chip key={c.key} on={cat === c.key} onClick={() => setCat(c.key)}>
                  {c.label} <span className="text-xs tabular-nums opacity-70">{countByCategory(c.key)}</span>
                </Chip>
              ))}
            </div>
            <Select
              className="w-full md:hidden"
              aria-label="Filter topics"
              value={cat}
              onChange={(e) => setCat(e.target.value)}
              options={CATEGORIES.map((c) => ({ value: c.key, label: `${c.label} (${countByCategory(c.key)})` }))}
            />
            <div className="ml-auto flex gap-1.5">
              <Button size="sm" variant="ghost" onClick={() => setExpanded(new Set(shown.map((a) => a.id)))}>
                Expand all
              </Button>
              <Button size="sm" variant="ghost" onClick={() => setExpanded(new Set())}>
                Collapse all
              </Button>
            </div>
          </div>

          {shown.length ? (
            <ul className="space-y-3">
              {shown.map((a) => (
                <ArticleCard key={a.id} a={a} open={expanded.has(a.id)} onToggle={() => toggle(a.id)} onOpenSection={() => openSection(a)} />
              ))}
            </ul>
          ) : (
            <div role="status" className="rounded-2xl border border-dashed border-line px-6 py-10 text-center">
              <p className="font-medium">No topics match “{q}”</p>
              <p className="mt-1 text-sm text-muted">Try a different word, or clear the filter.</p>
            </div>
          )}

          <section aria-labelledby="faq-title" className="pt-4">
            <h2 id="faq-title" className="text-lg font-semibold">
              Frequently asked
            </h2>
            <ul className="mt-3 divide-y divide-line rounded-2xl border border-line bg-surface">
              {ANSWERS.map((f, i) => {
                const open = faqOpen.has(i);
                return (
                  <li key={f.q}>
                    <button
                      type="button"
                      aria-expanded={open}
                      onClick={() =>
                        setFaqOpen((s) => {
                          const next = new Set(s);
                          if (next.has(i)) next.delete(i);
                          else next.add(i);
                          return next;
                        })
                      }
                      className="flex w-full items-center gap-3 px-5 py-3.5 text-left text-sm font-medium cursor-pointer"
                    >
                      <span className="flex-1">{f.q}</span>
                      <ChevronDown size={16} aria-hidden className={cx("shrink-0 text-muted transition-transform", open && "rotate-180")} />
                    </button>
                    {open ? <p className="px-5 pb-4 text-sm text-muted">{f.a}</p> : null}
                  </li>
                );
              })}
            </ul>
          </section>

          <p className="text-center text-sm text-muted">
            Reopen anytime from <strong className="font-medium text-fg">How to Use</strong> in the sidebar.
          </p>
        </div>
      </div>
    </div>
  );
}
