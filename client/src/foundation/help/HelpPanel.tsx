// The floating help panel: article search, recently viewed, article pages with a vote, contact.
import { useEffect, useRef, useState } from "react";
import { ArrowLeft, ArrowRight, BookOpen, Bot, Mail, X } from "lucide-react";
import { Tabs } from "../../components/Tabs";
import { local } from "../storage";
import { ArticleSteps } from "./ArticleSteps";
import { ANSWERS, ARTICLES, type Answer, type Article } from "./articles";
import {
  SEEN_KEY,
  SUPPORT_EMAIL,
  plainTitle,
  readRecent,
  readVotes,
  rememberViewed,
  saveVote,
  searchAnswers,
  searchArticles,
  supportMailto,
  type Vote,
} from "./helpModel";
import { SearchInput } from "../../components/SearchInput";

export interface HelpPanelProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Opens a section (and one of its tabs). */
  onNavigate: (key: string, tab?: string) => void;
  onGuide: () => void;
  onCopilot: () => void;
}

/** Marks the header button that toggles the panel, so a press on it is not a press outside. */
export const HELP_TOGGLE_ATTR = "data-help-toggle";

const rowClass = "flex w-full items-center gap-3 rounded-xl px-3 py-2.5 text-left text-sm hover:bg-surface-2 cursor-pointer";

function ArticleRow({ a, onOpen }: { a: Article; onOpen: (a: Article) => void }) {
  return (
    <li>
      <button type="button" className={rowClass} onClick={() => onOpen(a)}>
        <span aria-hidden className="text-lg">{a.icon}</span>
        <span className="min-w-0 flex-1 truncate font-medium">{plainTitle(a.title)}</span>
        <ArrowRight size={14} aria-hidden className="text-muted" />
      </button>
    </li>
  );
}

function AnswerItem({ f }: { f: Answer }) {
  return (
    <li className="rounded-xl border border-line px-3 py-2.5">
      <p className="text-sm font-medium">{f.q}</p>
      <p className="mt-1 text-xs text-muted">{f.a}</p>
    </li>
  );
}

function ArticleView({ a, onOpenSection }: { a: Article; onOpenSection: (a: Article) => void }) {
  const [vote, setVote] = useState<Vote | null>(() => readVotes()[a.id] ?? null);
  const [justVoted, setJustVoted] = useState(false);
  const thanks = useRef<HTMLParagraphElement>(null);
  const cast = (v: Vote) => {
    saveVote(a.id, v);
    setVote(v);
    setJustVoted(true);
  };
  // The pressed button goes away; keyboard focus stays on the answer that replaced it.
  useEffect(() => {
    if (justVoted) thanks.current?.focus();
  }, [justVoted]);
  return (
    <div className="space-y-4">
      <div className="flex items-center gap-3">
        <span aria-hidden className="text-2xl">{a.icon}</span>
        <h3 className="text-base font-semibold">{plainTitle(a.title)}</h3>
      </div>
      <p className="text-sm text-muted">{a.blurb}</p>
      <ArticleSteps a={a} stepsIcon="📋" level={4} />
      {a.goto ? (
        <button
          type="button"
          onClick={() => onOpenSection(a)}
          className="inline-flex h-9 items-center gap-1.5 rounded-lg bg-accent px-3 text-sm font-semibold text-on-accent hover:bg-accent-hover cursor-pointer"
        >
          Open {plainTitle(a.title)} <ArrowRight size={14} aria-hidden />
        </button>
      ) : null}
      <div className="border-t border-line pt-3" aria-live="polite">
        {vote ? (
          <p ref={thanks} tabIndex={-1} className="text-sm outline-none">{vote === "up" ? "Thanks for the feedback! 🎉" : "Thanks — we’ll improve this guide."}</p>
        ) : (
          <div className="flex items-center gap-2">
            <span className="text-sm text-muted">Was this helpful?</span>
            {(["up", "down"] as const).map((v) => (
              <button
                key={v}
                type="button"
                onClick={() => cast(v)}
                className="h-8 rounded-lg border border-line px-3 text-sm hover:bg-surface-2 cursor-pointer"
              >
                {v === "up" ? "Yes" : "No"}
              </button>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

export function HelpPanel({ open, onOpenChange, onNavigate, onGuide, onCopilot }: HelpPanelProps) {
  const [tab, setTab] = useState("guides");
  const [query, setQuery] = useState("");
  const [article, setArticle] = useState<Article | null>(null);
  const [recent, setRecent] = useState<string[]>([]);
  const box = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const returnTo = useRef<HTMLElement | null>(null);

  // Every opening starts afresh on the article list.
  useEffect(() => {
    if (!open) return;
    returnTo.current = document.activeElement as HTMLElement | null;
    setTab("guides");
    setQuery("");
    setArticle(null);
    setRecent(readRecent());
    local.set(SEEN_KEY, "1");
    return () => {
      // Focus goes back where it was, unless the user has since moved it outside the panel.
      const el = returnTo.current;
      const inside = !document.activeElement || document.activeElement === document.body || box.current?.contains(document.activeElement);
      if (el && inside && el.isConnected) el.focus();
    };
  }, [open]);

  useEffect(() => {
    if (open && tab === "guides" && !article) search.current?.focus();
  }, [open, tab, article]);

  const articleRef = useRef(article);
  articleRef.current = article;
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const t = e.target as Element | null;
      if (box.current?.contains(t as Node)) return;
      if (t?.closest?.(`[${HELP_TOGGLE_ATTR}]`)) return;
      onOpenChange(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      // A dialog over the page answers its own Escape.
      if (document.querySelector('[aria-modal="true"]')) return;
      e.preventDefault();
      if (articleRef.current) setArticle(null);
      else onOpenChange(false);
    };
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open, onOpenChange]);

  useEffect(() => {
    if (article) body.current?.focus();
  }, [article]);

  if (!open) return null;

  const openArticle = (a: Article) => {
    setRecent(rememberViewed(a.id));
    setArticle(a);
  };
  const openSection = (a: Article) => {
    onOpenChange(false);
    if (a.goto) onNavigate(a.goto, a.tab);
  };

  const q = query.trim();
  const byId = new Map(ARTICLES.map((a) => [a.id, a]));
  const recentArticles = recent.map((id) => byId.get(id)).filter((a): a is Article => !!a);
  const foundArticles = q ? searchArticles(q) : [];
  const foundAnswers = q ? searchAnswers(q) : [];

  return (
    <div
      ref={box}
      role="dialog"
      aria-label="Help Centre"
      className="fixed bottom-5 right-5 z-40 flex max-h-[min(640px,calc(100dvh-6rem))] w-[min(380px,calc(100vw-2.5rem))] flex-col overflow-hidden rounded-2xl border border-line bg-surface shadow-2xl"
    >
      <div className="flex shrink-0 items-start gap-2 border-b border-line px-4 py-3">
        {article ? (
          <button type="button" onClick={() => setArticle(null)} aria-label="Back" title="Back" className="rounded p-1 text-muted hover:text-fg cursor-pointer">
            <ArrowLeft size={16} aria-hidden />
          </button>
        ) : null}
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-base font-semibold">{article ? plainTitle(article.title) : "Help Centre"}</h2>
          <p className="text-xs text-muted">{article ? "How-to guide" : "Search guides, answers & support"}</p>
        </div>
        <button type="button" onClick={() => onOpenChange(false)} aria-label="Close" title="Close" className="rounded p-1 text-muted hover:text-fg cursor-pointer">
          <X size={16} aria-hidden />
        </button>
      </div>
      {article ? (
        <div ref={body} tabIndex={-1} className="min-h-0 flex-1 overflow-y-auto px-4 py-4 outline-none">
          <ArticleView key={article.id} a={article} onOpenSection={openSection} />
        </div>
      ) : (
        <>
          <Tabs
            label="Help"
            className="shrink-0 px-3"
            value={tab}
            onChange={setTab}
            items={[
              { key: "guides", label: "Guides" },
              { key: "contact", label: "Contact" },
            ]}
          />
          <div className="min-h-0 flex-1 overflow-y-auto px-3 py-3">
            {tab === "guides" ? (
              <div className="space-y-3">
                <SearchInput
                  ref={search}
                  label="Search for help"
                  clearLabel="Clear"
                  placeholder="Search for help… (schedule, autopilot, roles)"
                  value={query}
                  onValueChange={setQuery}
                  className="bg-bg"
                />
                {!q ? (
                  <>
                    {recentArticles.length ? (
                      <section>
                        <h3 className="px-1 text-xs font-semibold uppercase tracking-wide text-muted">
                          <span aria-hidden>🕘</span> Recently viewed
                        </h3>
                        <ul className="mt-1">
                          {recentArticles.map((a) => (
                            <ArticleRow key={a.id} a={a} onOpen={openArticle} />
                          ))}
                        </ul>
                      </section>
                    ) : null}
                    <section>
                      <h3 className="px-1 text-xs font-semibold uppercase tracking-wide text-muted">
                        {recentArticles.length ? "All guides" : "Popular guides"}
                      </h3>
                      <ul className="mt-1">
                        {ARTICLES.map((a) => (
                          <ArticleRow key={a.id} a={a} onOpen={openArticle} />
                        ))}
                      </ul>
                    </section>
                  </>
                ) : foundArticles.length || foundAnswers.length ? (
                  <>
                    {foundArticles.length ? (
                      <ul aria-label="Matching guides">
                        {foundArticles.map((a) => (
                          <ArticleRow key={a.id} a={a} onOpen={openArticle} />
                        ))}
                      </ul>
                    ) : null}
                    {foundAnswers.length ? (
                      <section>
                        <h3 className="px-1 text-xs font-semibold uppercase tracking-wide text-muted">
                          <span aria-hidden>💬</span> Answers
                        </h3>
                        <ul className="mt-1 space-y-2">
                          {foundAnswers.map((f) => (
                            <AnswerItem key={f.q} f={f} />
                          ))}
                        </ul>
                      </section>
                    ) : null}
                  </>
                ) : (
                  <p role="status" className="px-1 py-6 text-center text-sm text-muted">
                    No results for “{q}”. Try another word, or use the Contact tab.
                  </p>
                )}
              </div>
            ) : (
              <div className="space-y-3">
                <p className="px-1 text-sm text-muted">Can’t find it in the guides? Get an instant answer from the AI, or reach a human.</p>
                <button
                  type="button"
                  onClick={() => {
                    onOpenChange(false);
                    onCopilot();
                  }}
                  className="flex w-full items-center gap-3 rounded-xl border border-line px-3 py-3 text-left hover:bg-surface-2 cursor-pointer"
                >
                  <Bot size={18} aria-hidden className="text-accent" />
                  <span>
                    <span className="block text-sm font-semibold">Ask the AI Copilot</span>
                    <span className="block text-xs text-muted">Instant, brand-aware answers — 24/7.</span>
                  </span>
                </button>
                <a href={supportMailto()} className="flex w-full items-center gap-3 rounded-xl border border-line px-3 py-3 hover:bg-surface-2">
                  <Mail size={18} aria-hidden className="text-accent" />
                  <span>
                    <span className="block text-sm font-semibold">Email support</span>
                    <span className="block text-xs text-muted">{SUPPORT_EMAIL}</span>
                  </span>
                </a>
                <section>
                  <h3 className="px-1 text-xs font-semibold uppercase tracking-wide text-muted">
                    <span aria-hidden>⭐</span> Top questions
                  </h3>
                  <ul className="mt-1 space-y-2">
                    {ANSWERS.slice(0, 3).map((f) => (
                      <AnswerItem key={f.q} f={f} />
                    ))}
                  </ul>
                </section>
              </div>
            )}
          </div>
          <div className="shrink-0 border-t border-line px-3 py-2">
            <button
              type="button"
              onClick={() => {
                onOpenChange(false);
                onGuide();
              }}
              className="flex w-full items-center justify-center gap-1.5 rounded-lg px-3 py-2 text-sm font-medium text-accent hover:bg-surface-2 cursor-pointer"
            >
              <BookOpen size={15} aria-hidden /> Open the full guide
            </button>
          </div>
        </>
      )}
    </div>
  );
}
