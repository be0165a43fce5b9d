// Link-in-bio editor (view `bio`): the workspace's one public page, edited beside a live preview.
// Nothing is saved until "Save".
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { ArrowDown, ArrowUp, Check, Copy, ExternalLink, Plus, Save, X } from "lucide-react";
import { Button, IconButton } from "../components/Button";
import { Card } from "../components/Card";
import { cx } from "../components/cx";
import { Field, Input, Textarea } from "../components/Input";
import { LoadError, Loader } from "../components/Loader";
import { errorText } from "../foundation/api";
import type { SectionProps } from "../foundation/shell/sections";
import { toast } from "../foundation/toast";
import { copyText, loadBio, openPublic, publicAddress, saveBio, type BioLink, type BioPage } from "./links/api";
import { BioPageView, SiteIcon } from "./links/BioPageView";
import { shownLinks, THEMES } from "./links/bioLogic";

/** Swaps link `i` with its neighbour in `direction`; the ends stay as they are. */
export function moveLink(links: BioLink[], i: number, direction: -1 | 1): BioLink[] {
  const j = i + direction;
  if (j < 0 || j >= links.length) return links;
  const next = links.slice();
  [next[i], next[j]] = [next[j]!, next[i]!];
  return next;
}

/** A flag that turns itself off after `ms`. */
function useFlash(ms: number): [boolean, () => void] {
  const [on, setOn] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return [
    on,
    () => {
      setOn(true);
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setOn(false), ms);
    },
  ];
}

function GrowingTextarea(props: { id: string; value: string; placeholder: string; onChange: (v: string) => void }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
  }, [props.value]);
  return (
    <Textarea
      ref={ref}
      id={props.id}
      rows={2}
      value={props.value}
      placeholder={props.placeholder}
      onChange={(e) => props.onChange(e.target.value)}
      className="min-h-16 resize-none overflow-hidden"
    />
  );
}

function LinkRows({ links, onChange }: { links: BioLink[]; onChange: (links: BioLink[]) => void }) {
  const set = (i: number, patch: Partial<BioLink>) => onChange(links.map((l, k) => (k === i ? { ...l, ...patch } : l)));
  if (links.length === 0) {
    return (
      <button
        type="button"
        onClick={() => onChange([{ title: "", url: "" }])}
        className="flex w-full items-center justify-center gap-2 rounded-xl border border-dashed border-line py-6 text-sm font-medium text-muted hover:border-accent hover:text-accent cursor-pointer"
      >
        <Plus size={16} aria-hidden /> Add your first link
      </button>
    );
  }
  return (
    <ol className="flex flex-col gap-2">
      {links.map((link, i) => (
        <li key={i} className="flex items-center gap-2 rounded-xl border border-line bg-surface-2/50 p-2" data-link-row>
          <div className="flex flex-col">
            <IconButton label="Move up" className="h-6 w-7" disabled={i === 0} onClick={() => onChange(moveLink(links, i, -1))}>
              <ArrowUp size={14} aria-hidden />
            </IconButton>
            <IconButton label="Move down" className="h-6 w-7" disabled={i === links.length - 1}
              onClick={() => onChange(moveLink(links, i, 1))}>
              <ArrowDown size={14} aria-hidden />
            </IconButton>
          </div>
          <SiteIcon url={link.url} title={link.title} className="h-8 w-8 shrink-0 rounded-lg bg-surface p-1 text-sm text-muted" />
          <div className="grid min-w-0 flex-1 gap-1.5 sm:grid-cols-2">
            <Input value={link.title} placeholder="Label" aria-label={`Label of link ${i + 1}`} className="h-9"
              onChange={(e) => set(i, { title: e.target.value })} />
            <Input value={link.url} placeholder="https://…" aria-label={`URL of link ${i + 1}`} className="h-9"
              onChange={(e) => set(i, { url: e.target.value })} />
          </div>
          <IconButton label="Remove link" className="hover:text-danger" onClick={() => onChange(links.filter((_, k) => k !== i))}>
            <X size={16} aria-hidden />
          </IconButton>
        </li>
      ))}
    </ol>
  );
}

function Section({ title, trailing, children }: { title: ReactNode; trailing?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center justify-between">
        <h3 className="text-sm font-medium">{title}</h3>
        {trailing}
      </div>
      {children}
    </div>
  );
}

export default function LinkInBio({ workspaceId }: SectionProps) {
  const [page, setPage] = useState<BioPage | null>(null);
  const [liveSlug, setLiveSlug] = useState("");
  const [failed, setFailed] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saved, flashSaved] = useFlash(2000);
  const [copied, flashCopied] = useFlash(1500);

  const load = useCallback(() => {
    if (!workspaceId) return;
    setFailed(false);
    loadBio(workspaceId).then(
      (p) => {
        setPage({ ...p, links: p.links ?? [] });
        setLiveSlug(p.slug);
      },
      () => setFailed(true),
    );
  }, [workspaceId]);
  useEffect(load, [load]);

  if (failed) return <LoadError onRetry={load} />;
  if (!page) return <Loader label="Loading your page" />;

  const edit = (patch: Partial<BioPage>) => setPage((p) => (p ? { ...p, ...patch } : p));
  const save = async () => {
    if (!workspaceId || saving) return;
    setSaving(true);
    try {
      const answer = await saveBio(workspaceId, page);
      setPage({ ...answer, links: answer.links ?? [] });
      setLiveSlug(answer.slug);
      flashSaved();
    } catch (err) {
      toast.error(errorText(err, "Save failed."));
    } finally {
      setSaving(false);
    }
  };
  const copy = async () => {
    if (await copyText(publicAddress(`/bio/${page.slug}`))) flashCopied();
  };

  return (
    <div className="mx-auto grid max-w-6xl gap-6 lg:grid-cols-[minmax(0,1fr)_22rem]">
      <Card className="flex flex-col gap-5 p-5">
        <div className="flex flex-wrap items-start justify-between gap-3">
          <div>
            <h2 className="text-lg font-semibold">Link-in-bio</h2>
            <p className="text-sm text-muted">One page for all your links — share it in your profile.</p>
          </div>
          <div className="flex items-center gap-2">
            <Button variant="secondary" size="sm" onClick={copy}
              icon={copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}>
              {copied ? "Copied!" : "Copy URL"}
            </Button>
            <Button size="sm" busy={saving} onClick={save} icon={saved ? <Check size={14} aria-hidden /> : <Save size={14} aria-hidden />}>
              {saved ? "Saved" : "Save"}
            </Button>
          </div>
        </div>

        <Field label="Handle" id="bio-slug">
          <div className="flex items-center rounded-lg border border-line bg-surface pl-3 focus-within:border-accent">
            <span className="text-sm text-muted" aria-hidden>
              /bio/
            </span>
            <input id="bio-slug" value={page.slug} onChange={(e) => edit({ slug: e.target.value })}
              className="h-10 w-full min-w-0 bg-transparent px-1 text-sm focus:outline-none" autoCapitalize="none" spellCheck={false} />
          </div>
        </Field>
        <Field label="Title" id="bio-title">
          <Input id="bio-title" value={page.title} placeholder="Your Brand" onChange={(e) => edit({ title: e.target.value })} />
        </Field>
        <Field label="Bio" id="bio-text">
          <GrowingTextarea id="bio-text" value={page.bio} placeholder="Short description" onChange={(v) => edit({ bio: v })} />
        </Field>
        <Field label="Avatar URL" id="bio-avatar">
          <Input id="bio-avatar" value={page.avatar} placeholder="https://example.com/photo.jpg"
            onChange={(e) => edit({ avatar: e.target.value })} />
        </Field>

        <Section title="Theme">
          <div role="radiogroup" aria-label="Theme" className="grid grid-cols-3 gap-2 sm:grid-cols-5">
            {THEMES.map((t) => (
              <button key={t.key} type="button" role="radio" aria-checked={page.theme === t.key} onClick={() => edit({ theme: t.key })}
                className={cx("flex flex-col items-center gap-1 rounded-xl border p-1.5 text-xs cursor-pointer",
                  page.theme === t.key ? "border-accent ring-2 ring-accent-soft" : "border-line hover:border-accent/50")}>
                <span className="h-8 w-full rounded-lg" style={{ background: t.background }} aria-hidden />
                {t.label}
              </button>
            ))}
          </div>
        </Section>

        <Section
          title={`Links (${shownLinks(page.links).length})`}
          trailing={
            <Button variant="ghost" size="sm" icon={<Plus size={14} aria-hidden />}
              onClick={() => edit({ links: [...page.links, { title: "", url: "" }] })}>
              Add
            </Button>
          }
        >
          <LinkRows links={page.links} onChange={(links) => edit({ links })} />
        </Section>
      </Card>

      <div className="flex flex-col gap-3">
        <div className="flex items-center justify-between">
          <h3 className="text-sm font-semibold">Preview</h3>
          <Button variant="ghost" size="sm" icon={<ExternalLink size={14} aria-hidden />}
            onClick={() => openPublic(publicAddress(`/bio/${liveSlug}`))}>
            Open live page
          </Button>
        </div>
        <div className="mx-auto h-[36rem] w-full max-w-[20rem] overflow-hidden rounded-[2.5rem] border-[10px] border-slate-900 shadow-xl"
          aria-label="Preview" role="region">
          <div className="h-full overflow-y-auto">
            <BioPageView page={page} className="min-h-full" />
          </div>
        </div>
      </div>
    </div>
  );
}
