// Two-column frame shared by the sign-in pages.
import type { ReactNode } from "react";
import { Link } from "react-router";
import { BrandLockup } from "../../components/BrandMark";

export function AuthShell({
  title,
  subtitle,
  children,
  footer,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  children: ReactNode;
  footer?: ReactNode;
}) {
  return (
    <div className="grid min-h-dvh bg-bg lg:grid-cols-[1.05fr_1fr]">
      <aside className="relative hidden overflow-hidden bg-[#14110F] p-12 text-white lg:flex lg:flex-col">
        <div className="[&_span]:text-white">
          <BrandLockup />
        </div>
        <h2 className="mt-16 text-4xl font-extrabold leading-tight tracking-tight">
          The simplest way
          <br />
          <span className="text-[#FF7A45]">to run every social</span>
        </h2>
        <p className="mt-4 max-w-md text-base text-white/70">
          Streamline, schedule and grow — AI writes the posts and publishes to every network, all from one login.
        </p>
        <img
          src="/sidebar.webp"
          alt="Zentrova dashboard preview"
          className="mt-auto w-full max-w-lg rounded-2xl border border-white/10 shadow-2xl"
          width={960}
          height={600}
        />
      </aside>
      <main className="flex flex-col items-center justify-center px-5 py-10">
        <div className="w-full max-w-sm">
          <div className="mb-8 lg:hidden">
            <BrandLockup />
          </div>
          <h1 className="text-3xl font-bold tracking-tight">{title}</h1>
          {subtitle ? <p className="mt-2 text-sm text-muted">{subtitle}</p> : null}
          <div className="mt-7">{children}</div>
          {footer ? <div className="mt-6 text-center text-sm text-muted">{footer}</div> : null}
          <p className="mt-8 text-center text-sm">
            <Link to="/" className="text-muted hover:text-fg">
              ← Back to home
            </Link>
          </p>
        </div>
      </main>
    </div>
  );
}

/** The alert row above a form's fields. */
export function FormError({ text }: { text: string }) {
  if (!text) return null;
  return (
    <div role="alert" className="mb-4 rounded-lg border border-danger/30 bg-danger-soft px-3 py-2.5 text-sm text-danger">
      {text}
    </div>
  );
}

export const LINK = "font-medium text-accent hover:underline underline-offset-2";
