// Frame of every public page: skip link, site navigation, content, footer, assistant.
import { lazy, Suspense, type ReactNode } from "react";
import { Link } from "react-router";
import { BrandLockup } from "../components/BrandMark";

const Quillo = lazy(() => import("./Quillo"));

const NAV = [
  { to: "/features", label: "Features" },
  { to: "/autopilot", label: "Autopilot" },
  { to: "/pricing", label: "Pricing" },
  { to: "/download", label: "Download" },
  { to: "/help", label: "Help" },
];

const FOOTER: Array<{ heading: string; links: Array<{ to: string; label: string }> }> = [
  {
    heading: "Product",
    links: [
      { to: "/features", label: "Features" },
      { to: "/platforms", label: "Platforms" },
      { to: "/integrations", label: "Integrations" },
      { to: "/extension", label: "Browser extension" },
      { to: "/changelog", label: "Changelog" },
    ],
  },
  {
    heading: "Company",
    links: [
      { to: "/about", label: "About" },
      { to: "/careers", label: "Careers" },
      { to: "/contact", label: "Contact" },
      { to: "/blog", label: "Blog" },
    ],
  },
  {
    heading: "Resources",
    links: [
      { to: "/help", label: "Help Center" },
      { to: "/tools", label: "Free tools" },
      { to: "/how-it-works", label: "How it works" },
      { to: "/sitemap", label: "Sitemap" },
    ],
  },
  {
    heading: "Legal",
    links: [
      { to: "/privacy", label: "Privacy" },
      { to: "/terms", label: "Terms" },
      { to: "/security", label: "Security" },
    ],
  },
];

export function PageShell({ children }: { children: ReactNode }) {
  return (
    <div className="flex min-h-dvh flex-col bg-bg">
      <a
        href="#main"
        className="sr-only focus:not-sr-only focus:fixed focus:left-4 focus:top-4 focus:z-[90] focus:rounded-lg focus:bg-surface focus:px-4 focus:py-2 focus:shadow-lg"
      >
        Skip to content
      </a>
      <header className="sticky top-0 z-40 border-b border-line bg-bg/85 backdrop-blur">
        <nav aria-label="Site" className="mx-auto flex h-16 max-w-6xl items-center gap-6 px-5">
          <Link to="/" aria-label="Zentrova home">
            <BrandLockup />
          </Link>
          <ul className="hidden flex-1 items-center gap-5 text-sm font-medium text-muted md:flex">
            {NAV.map((n) => (
              <li key={n.to}>
                <Link to={n.to} className="hover:text-fg">
                  {n.label}
                </Link>
              </li>
            ))}
          </ul>
          <div className="ml-auto flex items-center gap-2 text-sm font-medium">
            <Link to="/login" className="rounded-lg px-3 py-2 hover:bg-surface-2">
              Log in
            </Link>
            <Link to="/signup" className="rounded-lg bg-accent px-3 py-2 text-on-accent hover:bg-accent-hover">
              Start free
            </Link>
          </div>
        </nav>
      </header>
      <main id="main" className="flex-1">
        {children}
      </main>
      <footer className="border-t border-line bg-surface">
        <div className="mx-auto grid max-w-6xl gap-8 px-5 py-10 sm:grid-cols-2 md:grid-cols-5">
          <div className="md:col-span-1">
            <BrandLockup />
            <p className="mt-3 text-sm text-muted">AI social media on autopilot.</p>
          </div>
          {FOOTER.map((col) => (
            <div key={col.heading}>
              <h2 className="text-xs font-semibold uppercase tracking-wider text-muted">{col.heading}</h2>
              <ul className="mt-3 space-y-2 text-sm">
                {col.links.map((l) => (
                  <li key={l.to}>
                    <Link to={l.to} className="hover:text-accent">
                      {l.label}
                    </Link>
                  </li>
                ))}
              </ul>
            </div>
          ))}
        </div>
        <div className="mx-auto flex max-w-6xl flex-wrap items-center justify-between gap-3 border-t border-line px-5 py-4 text-xs text-muted">
          <span>© {new Date().getFullYear()} Zentrova</span>
          <button
            type="button"
            onClick={() => window.dispatchEvent(new Event("open-cookie-settings"))}
            className="hover:text-fg cursor-pointer"
          >
            Cookie preferences
          </button>
        </div>
      </footer>
      <Suspense fallback={null}>
        <Quillo />
      </Suspense>
    </div>
  );
}

/** Heading block and body used by the simpler public pages. */
export function SimplePage({ eyebrow, title, lead, children }: { eyebrow?: string; title: string; lead: string; children?: ReactNode }) {
  return (
    <PageShell>
      <section className="mx-auto max-w-3xl px-5 py-16 sm:py-24">
        {eyebrow ? <p className="text-sm font-semibold uppercase tracking-wider text-accent">{eyebrow}</p> : null}
        <h1 className="mt-2 text-4xl font-extrabold tracking-tight sm:text-5xl">{title}</h1>
        <p className="mt-4 text-lg text-muted">{lead}</p>
        {children ? <div className="mt-10 space-y-4 text-fg">{children}</div> : null}
      </section>
    </PageShell>
  );
}
