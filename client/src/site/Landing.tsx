import { Link } from "react-router";
import { Bot, CalendarDays, Inbox, ChartLine, SquarePen, Users } from "lucide-react";
import { FAQ } from "../foundation/faq";
import { PageShell } from "./PageShell";

const FEATURES = [
  { icon: Bot, title: "Autopilot", text: "Paste your site; approve a week of on-brand posts." },
  { icon: SquarePen, title: "AI composer", text: "One draft, tailored for every network." },
  { icon: CalendarDays, title: "Calendar", text: "See and move everything that is planned." },
  { icon: Inbox, title: "Social inbox", text: "Comments and messages in one stream." },
  { icon: ChartLine, title: "Analytics", text: "What worked, per brand and network." },
  { icon: Users, title: "Teams", text: "Roles, approvals and brand access." },
];

export default function Landing() {
  return (
    <PageShell>
      <section className="mx-auto max-w-6xl px-5 pb-16 pt-20 text-center sm:pt-28">
        <p className="text-sm font-semibold uppercase tracking-wider text-accent">AI social media on autopilot</p>
        <h1 className="mx-auto mt-3 max-w-3xl text-5xl font-extrabold tracking-tight sm:text-6xl">
          Run every brand's social media from one calm place
        </h1>
        <p className="mx-auto mt-5 max-w-2xl text-lg text-muted">
          Zentrova writes, schedules and publishes your posts to every network — you approve what goes out.
        </p>
        <div className="mt-8 flex justify-center gap-3">
          <Link to="/signup" className="rounded-xl bg-accent px-5 py-3 font-semibold text-on-accent hover:bg-accent-hover">
            Start free
          </Link>
          <Link to="/how-it-works" className="rounded-xl border border-line bg-surface px-5 py-3 font-semibold hover:bg-surface-2">
            How it works
          </Link>
        </div>
      </section>
      <section aria-label="Features" className="mx-auto grid max-w-6xl gap-4 px-5 pb-20 sm:grid-cols-2 lg:grid-cols-3">
        {FEATURES.map(({ icon: Icon, title, text }) => (
          <div key={title} className="rounded-2xl border border-line bg-surface p-6">
            <Icon className="text-accent" size={22} aria-hidden />
            <h2 className="mt-3 text-lg font-semibold">{title}</h2>
            <p className="mt-1 text-sm text-muted">{text}</p>
          </div>
        ))}
      </section>
      <section aria-labelledby="faq" className="mx-auto max-w-3xl px-5 pb-24">
        <h2 id="faq" className="text-3xl font-bold tracking-tight">Questions</h2>
        <div className="mt-6 divide-y divide-line rounded-2xl border border-line bg-surface">
          {FAQ.map((f) => (
            <details key={f.q} className="group px-5 py-4">
              <summary className="cursor-pointer font-medium">{f.q}</summary>
              <p className="mt-2 text-sm text-muted">{f.a}</p>
            </details>
          ))}
        </div>
      </section>
    </PageShell>
  );
}
