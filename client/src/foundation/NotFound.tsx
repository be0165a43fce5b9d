import { Link } from "react-router";
import { ArrowLeft, LifeBuoy } from "lucide-react";
import { PageShell } from "../site/PageShell";
import { Seo } from "./Seo";

export default function NotFound() {
  return (
    <PageShell>
      <Seo title="Page not found" description="That page doesn't exist." noindex />
      <section className="mx-auto max-w-2xl px-5 py-20 text-center sm:py-28">
        <p className="text-sm font-semibold uppercase tracking-wider text-accent">404 · Page not found</p>
        <h1 className="mt-3 text-4xl font-extrabold tracking-tight sm:text-5xl">
          This link went <em className="text-accent">off-script</em>
        </h1>
        <p className="mx-auto mt-4 max-w-xl text-muted">
          The page you're after isn't here — the link may be old or the address may have a typo. Your posts, though, are
          exactly where you left them.
        </p>
        <div className="mt-8 flex flex-wrap justify-center gap-3">
          <Link to="/" className="inline-flex items-center gap-2 rounded-xl bg-accent px-5 py-3 font-semibold text-on-accent hover:bg-accent-hover">
            <ArrowLeft size={16} aria-hidden /> Back to homepage
          </Link>
          <Link to="/help" className="inline-flex items-center gap-2 rounded-xl border border-line bg-surface px-5 py-3 font-semibold hover:bg-surface-2">
            <LifeBuoy size={16} aria-hidden /> Visit the help center
          </Link>
        </div>
        <p className="mt-10 text-sm text-muted">
          Or head to:{" "}
          <Link to="/tools" className="font-medium text-fg hover:text-accent">
            Free tools
          </Link>
          {" · "}
          <Link to="/how-it-works" className="font-medium text-fg hover:text-accent">
            How it works
          </Link>
          {" · "}
          <Link to="/contact" className="font-medium text-fg hover:text-accent">
            Contact
          </Link>
        </p>
      </section>
    </PageShell>
  );
}
