// AI Repurpose (`repurpose`): one long text or web page turned into a thread, a carousel, a reel
// script, a LinkedIn post and an e-mail, as a background job; results go to the composer.
import { useEffect, useState, type ReactNode } from "react";
import { Check, Copy, SquarePen } from "lucide-react";
import { Button } from "../components/Button";
import { Card } from "../components/Card";
import { Textarea } from "../components/Input";
import { Spinner } from "../components/Loader";
import { Select } from "../components/Select";
import type { SectionProps } from "../foundation/shell/sections";
import { toast } from "../foundation/toast";
import { listBrands, type BrandRow, type FormatKey } from "./organise/api";
import { copyText, isWebAddress, sourceProblem } from "./organise/logic";
import { useRepurposeJob } from "./organise/useRepurposeJob";

const FORMATS: Array<{ key: FormatKey; label: string }> = [
  { key: "thread", label: "X Thread" },
  { key: "carousel", label: "Carousel" },
  { key: "reel", label: "Reel script" },
  { key: "linkedin", label: "LinkedIn post" },
  { key: "email", label: "Email / newsletter" },
];

function Result({ title, copy, compose, children }: { title: string; copy: string; compose?: () => void; children: ReactNode }) {
  const [copied, setCopied] = useState(false);
  const doCopy = async () => {
    try {
      await navigator.clipboard.writeText(copy);
      setCopied(true);
      window.setTimeout(() => setCopied(false), 1500);
    } catch {
      toast.error("Couldn't copy.");
    }
  };
  return (
    <Card className="flex flex-col gap-3 p-4" data-testid="repurpose-result">
      <div className="flex items-center justify-between gap-2">
        <h3 className="font-semibold">{title}</h3>
        <div className="flex gap-2">
          <Button size="sm" variant="ghost" icon={copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />} onClick={() => void doCopy()}>
            Copy
          </Button>
          {compose ? (
            <Button size="sm" variant="secondary" icon={<SquarePen size={14} aria-hidden />} onClick={compose}>
              Compose
            </Button>
          ) : null}
        </div>
      </div>
      {children}
    </Card>
  );
}

export default function Repurpose({ workspaceId, composeWith }: SectionProps) {
  const [text, setText] = useState("");
  const [brand, setBrand] = useState("");
  const [brands, setBrands] = useState<BrandRow[]>([]);
  const [chosen, setChosen] = useState<Set<FormatKey>>(new Set(FORMATS.map((f) => f.key)));
  const job = useRepurposeJob(workspaceId);
  const f = job.formats;

  useEffect(() => {
    if (workspaceId) listBrands(workspaceId).then(setBrands, () => undefined);
  }, [workspaceId]);

  const run = () => {
    const problem = sourceProblem(text, chosen.size);
    if (problem) return toast.error(problem);
    void job.start(text, brand ? Number(brand) : null, FORMATS.map((x) => x.key).filter((k) => chosen.has(k)));
  };

  return (
    <div className="flex flex-col gap-6">
      <div>
        <h2 className="text-lg font-semibold">AI Repurpose</h2>
        <p className="text-sm text-muted">One blog, post or URL → every format, in your brand voice.</p>
      </div>
      <Card className="flex flex-col gap-3 p-4">
        <Textarea
          aria-label="Source"
          rows={7}
          placeholder="Paste a blog post, a long caption, or a URL (https://…) to repurpose…"
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <p className="text-xs text-muted">{isWebAddress(text) ? "We'll read the page and repurpose it." : `${text.trim().length} characters`}</p>
        <label className="flex flex-col gap-1 text-sm font-medium">
          Brand voice (optional)
          <Select value={brand} onChange={(e) => setBrand(e.target.value)} options={[{ value: "", label: "No brand" }, ...brands.map((b) => ({ value: String(b.id), label: b.name }))]} />
        </label>
        <div className="flex flex-wrap gap-2" role="group" aria-label="Formats">
          {FORMATS.map((x) => {
            const on = chosen.has(x.key);
            return (
              <button
                key={x.key}
                type="button"
                aria-pressed={on}
                onClick={() =>
                  setChosen((s) => {
                    const next = new Set(s);
                    if (on) next.delete(x.key);
                    else next.add(x.key);
                    return next;
                  })
                }
                className={`rounded-full border px-3 py-1 text-sm cursor-pointer ${on ? "border-accent bg-accent-soft" : "border-line"}`}
              >
                {x.label}
              </button>
            );
          })}
        </div>
        <Button className="self-start" disabled={job.busy} onClick={run}>
          Repurpose
        </Button>
      </Card>
      {job.busy ? (
        <Card className="flex items-center gap-3 p-4" role="status">
          <Spinner label="Rewriting" />
          <div>
            <p className="font-medium">Rewriting into every format…</p>
            <p className="text-sm text-muted">Runs in the background — you can reload or leave this page. We&apos;ll notify you (🔔) when it&apos;s ready.</p>
          </div>
        </Card>
      ) : null}
      {f ? (
        <div className="grid gap-4 xl:grid-cols-2">
          {f.thread ? (
            <Result title={`X Thread · ${f.thread.length} tweets`} copy={copyText.thread(f.thread)} compose={() => composeWith(f.thread?.[0] ?? "")}>
              <ol className="flex flex-col gap-2">
                {f.thread.map((t, i) => (
                  <li key={i} className="text-sm">
                    <span className="font-semibold">{i + 1}.</span> {t} <span className="text-xs text-muted">({[...t].length})</span>
                  </li>
                ))}
              </ol>
            </Result>
          ) : null}
          {f.carousel ? (
            <Result title={`Carousel · ${f.carousel.length} slides`} copy={copyText.carousel(f.carousel)}>
              {f.carousel.map((s, i) => (
                <div key={i} className="text-sm">
                  <p className="text-xs text-muted">Slide {i + 1}</p>
                  <p className="font-semibold">{s.title}</p>
                  <p>{s.body}</p>
                </div>
              ))}
            </Result>
          ) : null}
          {f.reel ? (
            <Result title="Reel / Short script" copy={copyText.reel(f.reel)}>
              <p className="text-sm">
                <span className="font-semibold">Hook:</span> {f.reel.hook}
              </p>
              <ol className="list-decimal pl-5 text-sm">
                {f.reel.scenes.map((s, i) => (
                  <li key={i}>{s}</li>
                ))}
              </ol>
              <p className="text-sm">
                <span className="font-semibold">CTA:</span> {f.reel.cta}
              </p>
            </Result>
          ) : null}
          {f.linkedin ? (
            <Result title="LinkedIn post" copy={f.linkedin} compose={() => composeWith(f.linkedin ?? "")}>
              <p className="whitespace-pre-wrap text-sm">{f.linkedin}</p>
            </Result>
          ) : null}
          {f.email ? (
            <Result title="Email / newsletter" copy={copyText.email(f.email)}>
              <p className="text-sm">
                <span className="font-semibold">Subject:</span> {f.email.subject}
              </p>
              <p className="whitespace-pre-wrap text-sm">{f.email.body}</p>
            </Result>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
