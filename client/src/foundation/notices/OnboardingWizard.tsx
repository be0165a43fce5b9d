// The setup wizard of a brand-new workspace: three questions, the first brand from its website,
// and a way to the account connections. Finishing (or skipping) stores the answers in the
// workspace's `onboarding` setting so it never shows again there.
import { useState, type ReactNode } from "react";
import { ArrowLeft, ArrowRight, Check, Globe, Link2, LayoutDashboard } from "lucide-react";
import { Button } from "../../components/Button";
import { Input } from "../../components/Input";
import { useFocusTrap } from "../../components/useFocusTrap";
import { cx } from "../../components/cx";
import { errorText } from "../api";
import { saveSettings } from "../api/settings";
import { addBrandFromSite } from "../api/team";
import { toast } from "../toast";

interface Choice {
  value: string;
  label: string;
  text?: string;
}

const QUESTIONS: Array<{ key: "role" | "size" | "goal"; title: string; sub: string; choices: Choice[] }> = [
  {
    key: "role",
    title: "What do you do?",
    sub: "So the AI writes in the right register.",
    choices: [
      { value: "creator", label: "Creator / solo", text: "I post for my own audience" },
      { value: "business", label: "Small business", text: "I post for my company" },
      { value: "agency", label: "Agency / freelancer", text: "I post for clients" },
      { value: "team", label: "Marketing team", text: "We post as a team" },
    ],
  },
  {
    key: "size",
    title: "How big is your team?",
    sub: "This only shapes what we suggest — nothing is locked.",
    choices: [
      { value: "1", label: "Just me" },
      { value: "2-10", label: "2–10" },
      { value: "11-50", label: "11–50" },
      { value: "50+", label: "More than 50" },
    ],
  },
  {
    key: "goal",
    title: "What do you want to do first?",
    sub: "We'll drop you straight into it when you're done.",
    choices: [
      { value: "schedule", label: "Schedule posts", text: "Plan a week across every network" },
      { value: "ai", label: "Let AI write", text: "Turn ideas into on-brand posts" },
      { value: "autopilot", label: "Run on Autopilot", text: "Drop a URL, approve the drafts" },
      { value: "clients", label: "Manage clients", text: "Brands, approvals and reports" },
    ],
  },
];

const STEP_NAMES = ["What do you do?", "How big is your team?", "What do you want to do first?", "Add your brand", "Connect an account"];

export default function OnboardingWizard({
  workspaceId,
  onDone,
  onOpen,
}: {
  workspaceId: number;
  onDone: () => void;
  onOpen: (section: string) => void;
}) {
  const [step, setStep] = useState(0);
  const [answers, setAnswers] = useState({ role: "", size: "", goal: "" });
  const [site, setSite] = useState("");
  const [busy, setBusy] = useState(false);
  const [brand, setBrand] = useState<string | null>(null);
  const trap = useFocusTrap<HTMLDivElement>(() => undefined, true);

  const finish = (skipped: boolean, then?: string) => {
    saveSettings(workspaceId, { onboarding: { ...answers, done: true, skipped } }).catch(() => undefined);
    onDone();
    if (then) onOpen(then);
  };

  const readSite = async () => {
    const url = site.trim();
    if (!url) {
      toast.info("Paste your website URL first.");
      return;
    }
    setBusy(true);
    try {
      const name = await addBrandFromSite(workspaceId, url);
      toast.success("Brand added — we're reading your site now.");
      setBrand(name || url);
      setStep(4);
    } catch (err) {
      toast.error(errorText(err, "Couldn't add that site."));
    } finally {
      setBusy(false);
    }
  };

  let body: ReactNode;
  if (step < 3) {
    const q = QUESTIONS[step];
    body = (
      <>
        <h2 className="text-2xl font-semibold">{q.title}</h2>
        <p className="mt-1 text-sm text-muted">{q.sub}</p>
        <div role="radiogroup" aria-label={q.title} className="mt-6 grid gap-3 sm:grid-cols-2">
          {q.choices.map((c) => {
            const chosen = answers[q.key] === c.value;
            return (
              <button
                key={c.value}
                type="button"
                role="radio"
                aria-checked={chosen}
                onClick={() => setAnswers((a) => ({ ...a, [q.key]: c.value }))}
                className={cx(
                  "rounded-xl border p-4 text-left transition-colors cursor-pointer",
                  chosen ? "border-accent bg-accent-soft" : "border-line hover:border-accent/50",
                )}
              >
                <span className="block text-sm font-semibold">{c.label}</span>
                {c.text ? <span className="mt-0.5 block text-xs text-muted">{c.text}</span> : null}
              </button>
            );
          })}
        </div>
      </>
    );
  } else if (step === 3) {
    body = (
      <>
        <h2 className="text-2xl font-semibold">Add your brand</h2>
        <p className="mt-1 text-sm text-muted">Paste your website — we read it and learn your voice, audience and topics.</p>
        <div className="mt-6 flex gap-2">
          <Input
            aria-label="Your website"
            placeholder="https://yourbrand.com"
            value={site}
            onChange={(e) => setSite(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") void readSite();
            }}
          />
          <Button busy={busy} icon={<Globe size={15} aria-hidden />} onClick={() => void readSite()}>
            Read my site
          </Button>
        </div>
        <p className="mt-3 text-xs text-muted">
          This creates your first brand and starts the scan in the background — it takes a few seconds.
        </p>
        <button type="button" onClick={() => setStep(4)} className="mt-4 text-sm font-medium text-accent hover:underline cursor-pointer">
          I'll add it later
        </button>
      </>
    );
  } else {
    body = (
      <>
        <h2 className="text-2xl font-semibold">{brand ? "Now connect an account" : "Connect an account"}</h2>
        <p className="mt-1 text-sm text-muted">
          {brand
            ? `${brand} is set up. Link a social account and you can publish straight away.`
            : "Link a social account so your posts have somewhere to go."}
        </p>
        <div className="mt-6 grid gap-3 sm:grid-cols-2">
          <button type="button" onClick={() => finish(false, "social")} className="rounded-xl border border-line p-4 text-left hover:border-accent/50 cursor-pointer">
            <Link2 size={18} aria-hidden className="text-accent" />
            <span className="mt-2 block text-sm font-semibold">Connect a social account</span>
            <span className="block text-xs text-muted">Takes you to Social Accounts</span>
          </button>
          <button type="button" onClick={() => finish(false)} className="rounded-xl border border-line p-4 text-left hover:border-accent/50 cursor-pointer">
            <LayoutDashboard size={18} aria-hidden className="text-accent" />
            <span className="mt-2 block text-sm font-semibold">Take me to the dashboard</span>
            <span className="block text-xs text-muted">I'll connect accounts later</span>
          </button>
        </div>
      </>
    );
  }

  const chosen = step < 3 ? answers[QUESTIONS[step].key] !== "" : true;
  return (
    <div ref={trap} role="dialog" aria-modal="true" aria-label="Set up your workspace" className="fixed inset-0 z-[80] flex bg-bg">
      <aside className="hidden w-80 shrink-0 flex-col border-r border-line bg-surface p-8 lg:flex">
        <p className="text-lg font-semibold">Welcome to Zentrova 👋</p>
        <p className="mt-2 text-sm text-muted">A few quick questions to set things up. You can change any of it later.</p>
        <p className="mt-8 text-xs font-semibold uppercase tracking-wide text-muted">Setup progress</p>
        <ol className="mt-3 space-y-2">
          {STEP_NAMES.map((name, i) => (
            <li key={name} className={cx("flex items-center gap-2 text-sm", i === step ? "font-semibold" : "text-muted")}>
              <span className={cx("flex h-5 w-5 items-center justify-center rounded-full text-[11px]", i < step ? "bg-accent text-on-accent" : "border border-line")}>
                {i < step ? <Check size={12} aria-label="done" /> : i + 1}
              </span>
              {name}
            </li>
          ))}
        </ol>
        <div className="mt-auto">
          <p className="text-xs text-muted">
            Progress {step + 1} of 5
          </p>
          <div className="mt-2 h-1.5 rounded-full bg-line">
            <div className="h-1.5 rounded-full bg-accent" style={{ width: `${((step + 1) / 5) * 100}%` }} />
          </div>
        </div>
      </aside>
      <main className="flex min-w-0 flex-1 flex-col overflow-y-auto p-6 sm:p-12">
        <div className="flex items-center justify-between">
          <p className="text-sm text-muted lg:hidden">
            Step {step + 1} of 5
          </p>
          <span className="hidden lg:block" />
          <button type="button" onClick={() => finish(true)} className="text-sm font-medium text-muted hover:text-fg cursor-pointer">
            Skip setup
          </button>
        </div>
        <div className="mx-auto mt-10 w-full max-w-2xl">{body}</div>
        {step < 3 ? (
          <div className="mx-auto mt-10 flex w-full max-w-2xl items-center justify-between">
            {step > 0 ? (
              <Button variant="ghost" icon={<ArrowLeft size={15} aria-hidden />} onClick={() => setStep((s) => s - 1)}>
                Back
              </Button>
            ) : (
              <span />
            )}
            <Button disabled={!chosen} onClick={() => setStep((s) => s + 1)}>
              Continue <ArrowRight size={15} aria-hidden />
            </Button>
          </div>
        ) : null}
      </main>
    </div>
  );
}
