// Overview: the analysed profile, the user's brand voice and the content pillars.
import { useEffect, useState, type ReactNode } from "react";
import { Layers, Sparkles, Wand2 } from "lucide-react";
import { Button } from "../../components/Button";
import { Card, CardBody, CardHeader } from "../../components/Card";
import { EmptyState } from "../../components/EmptyState";
import { Textarea } from "../../components/Input";
import { errorText } from "../../foundation/api";
import { toast } from "../../foundation/toast";
import { analyzeVoice, generatePillars, patchBrand, type BrandDetail } from "./api";
import { toneWords } from "./logic";

export const VOICE_LIMIT = 2000;

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="grid gap-1 py-2 sm:grid-cols-[9rem_1fr] sm:gap-4">
      <dt className="text-sm font-medium text-muted">{label}</dt>
      <dd className="text-sm">{children}</dd>
    </div>
  );
}

function Chips({ items }: { items: string[] }) {
  if (items.length === 0) return <>—</>;
  return (
    <ul className="flex flex-wrap gap-1.5">
      {items.map((t, i) => (
        <li key={`${t}-${i}`} className="rounded-full bg-surface-2 px-2.5 py-0.5 text-xs font-medium">
          {t}
        </li>
      ))}
    </ul>
  );
}

function VoiceEditor({ workspaceId, detail, reload }: { workspaceId: number; detail: BrandDetail; reload: () => Promise<void> }) {
  const saved = detail.profile?.voice_instructions ?? "";
  const [text, setText] = useState(saved);
  const [saving, setSaving] = useState(false);
  const [analyzing, setAnalyzing] = useState(false);
  useEffect(() => setText(saved), [saved]);
  const changed = text.trim() !== saved.trim();

  const save = async () => {
    const value = text.trim();
    setSaving(true);
    try {
      await patchBrand(workspaceId, detail.brand.id, { voice_instructions: value });
      toast.success(value ? "Brand voice saved — the AI will follow it." : "Brand voice cleared.");
      await reload();
    } catch (err) {
      toast.error(errorText(err, "Could not save brand voice."));
    } finally {
      setSaving(false);
    }
  };

  const analyze = async () => {
    setAnalyzing(true);
    try {
      const r = await analyzeVoice(workspaceId, detail.brand.id);
      setText(r.suggestion.slice(0, VOICE_LIMIT));
      toast.success(`Analyzed ${r.analyzed} published post${r.analyzed === 1 ? "" : "s"} — review and Save.`);
    } catch (err) {
      toast.error(errorText(err, "Couldn't analyze posts."));
    } finally {
      setAnalyzing(false);
    }
  };

  return (
    <Card>
      <CardHeader title="Brand voice · your instructions" />
      <CardBody className="flex flex-col gap-3">
        <p className="text-sm text-muted">
          Write how the AI should sound for this brand — tone, personality, and what to avoid. Applied on top of the analyzed
          profile, in every AI post & Copilot reply.
        </p>
        <Textarea
          aria-label="Brand voice"
          rows={4}
          maxLength={VOICE_LIMIT}
          value={text}
          onChange={(e) => setText(e.target.value.slice(0, VOICE_LIMIT))}
          placeholder="e.g. Warm and witty, never salesy. Short sentences. No exclamation marks."
        />
        <div className="flex flex-wrap items-center gap-2">
          <span className="mr-auto text-xs tabular-nums text-muted">
            {text.length}/{VOICE_LIMIT}
          </span>
          <Button size="sm" variant="secondary" icon={<Wand2 size={14} aria-hidden />} disabled={analyzing} onClick={() => void analyze()}>
            {analyzing ? "Analyzing…" : "Analyze my posts"}
          </Button>
          <Button size="sm" disabled={!changed || saving} onClick={() => void save()}>
            {saving ? "Saving…" : "Save voice"}
          </Button>
        </div>
      </CardBody>
    </Card>
  );
}

function Pillars({ workspaceId, detail, reload }: { workspaceId: number; detail: BrandDetail; reload: () => Promise<void> }) {
  const [busy, setBusy] = useState(false);
  const generate = async () => {
    setBusy(true);
    try {
      await generatePillars(workspaceId, detail.brand.id);
      toast.success("Content pillars generated ✨");
      await reload();
    } catch (err) {
      toast.error(errorText(err, "Couldn't generate pillars."));
    } finally {
      setBusy(false);
    }
  };
  const pillars = detail.pillars;
  return (
    <Card>
      <CardHeader
        title="Content pillars"
        subtitle={`${pillars.length} strategy themes`}
        actions={
          pillars.length ? (
            <Button size="sm" variant="secondary" busy={busy} icon={<Sparkles size={14} aria-hidden />} onClick={() => void generate()}>
              Regenerate
            </Button>
          ) : undefined
        }
      />
      {pillars.length === 0 ? (
        <EmptyState
          icon={<Layers size={22} aria-hidden />}
          title="No content pillars yet"
          text="Strategy themes the AI derives from this brand — they guide Autopilot & ideas."
          action={
            <Button busy={busy} icon={<Sparkles size={15} aria-hidden />} onClick={() => void generate()}>
              Generate pillars
            </Button>
          }
        />
      ) : (
        <ol className="divide-y divide-line">
          {pillars.map((p, i) => (
            <li key={`${p.name}-${i}`} className="flex gap-3 px-5 py-3">
              <span className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-accent-soft text-xs font-bold text-accent">
                {i + 1}
              </span>
              <div>
                <p className="text-sm font-semibold">{p.name}</p>
                {p.description ? <p className="text-sm text-muted">{p.description}</p> : null}
              </div>
            </li>
          ))}
        </ol>
      )}
    </Card>
  );
}

export function OverviewTab({ workspaceId, detail, reload }: { workspaceId: number; detail: BrandDetail; reload: () => Promise<void> }) {
  const p = detail.profile;
  return (
    <div className="grid gap-4 lg:grid-cols-2">
      <Card className="lg:col-span-2">
        <CardHeader title="Brand profile" subtitle="AI-analyzed identity" />
        {p ? (
          <CardBody>
            <dl className="divide-y divide-line">
              <Row label="Brand">{p.brand_name || "—"}</Row>
              <Row label="Industry">{p.industry || "—"}</Row>
              <Row label="Audience">{p.audience || "—"}</Row>
              <Row label="Tone of voice">
                <Chips items={toneWords(p.tone)} />
              </Row>
              <Row label="Key messages">
                {p.key_messages?.length ? (
                  <ul className="list-disc space-y-0.5 pl-5">
                    {p.key_messages.map((m, i) => (
                      <li key={i}>{m}</li>
                    ))}
                  </ul>
                ) : (
                  "—"
                )}
              </Row>
              <Row label="Keywords">
                <Chips items={p.keywords ?? []} />
              </Row>
            </dl>
          </CardBody>
        ) : (
          <EmptyState title="No brand profile yet" text="Re-scan to run the AI brand analysis on the scraped content." />
        )}
      </Card>
      <VoiceEditor workspaceId={workspaceId} detail={detail} reload={reload} />
      <Pillars workspaceId={workspaceId} detail={detail} reload={reload} />
    </div>
  );
}
