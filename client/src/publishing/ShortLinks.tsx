// Short links (views `shortlinks` and `integrations`): shorten a URL, optionally with an alias, and
// see how many people followed each one.
import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import { Check, Copy, ExternalLink, Link2, MousePointerClick, RotateCw, Trash2 } from "lucide-react";
import { Button, IconButton } from "../components/Button";
import { Card } from "../components/Card";
import { EmptyState } from "../components/EmptyState";
import { Input } from "../components/Input";
import { errorText } from "../foundation/api";
import type { SectionProps } from "../foundation/shell/sections";
import { toast } from "../foundation/toast";
import { copyText, createShortLink, deleteShortLink, listShortLinks, openPublic, publicAddress, type ShortLink } from "./links/api";

export function totalClicksText(links: ShortLink[]): string {
  return `${links.reduce((sum, l) => sum + (l.clicks || 0), 0)} total clicks`;
}

export function clicksTitle(n: number): string {
  return `${n} ${n === 1 ? "click" : "clicks"}`;
}

function LinkRow({ link, onDelete }: { link: ShortLink; onDelete: (link: ShortLink) => void }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const address = publicAddress(`/s/${link.code}`);
  const copy = async () => {
    if (!(await copyText(address))) return;
    toast.success("Link copied to clipboard");
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), 1500);
  };
  return (
    <li className="flex flex-wrap items-center gap-x-4 gap-y-1 px-4 py-3 sm:flex-nowrap" data-code={link.code}>
      <div className="flex min-w-0 items-center gap-1.5">
        <span className="font-mono text-sm font-semibold text-accent">/s/{link.code}</span>
        <IconButton label="Open short link" className="h-7 w-7" onClick={() => openPublic(address)}>
          <ExternalLink size={14} aria-hidden />
        </IconButton>
      </div>
      <span className="min-w-0 flex-1 truncate text-sm text-muted" title={link.target_url}>
        {link.target_url}
      </span>
      <span
        className="inline-flex items-center gap-1 rounded-full bg-surface-2 px-2.5 py-0.5 text-xs font-semibold tabular-nums"
        title={clicksTitle(link.clicks)}
        aria-label={clicksTitle(link.clicks)}
      >
        <MousePointerClick size={13} aria-hidden /> {link.clicks}
      </span>
      <div className="flex items-center gap-1">
        <Button variant="secondary" size="sm" onClick={copy} aria-label="Copy the short link" title="Copy the short link"
          icon={copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}>
          {copied ? "Copied" : "Copy"}
        </Button>
        <IconButton label="Delete this short link" className="hover:text-danger" onClick={() => onDelete(link)}>
          <Trash2 size={16} aria-hidden />
        </IconButton>
      </div>
    </li>
  );
}

export default function ShortLinks({ workspaceId }: SectionProps) {
  const [links, setLinks] = useState<ShortLink[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [url, setUrl] = useState("");
  const [alias, setAlias] = useState("");
  const [saving, setSaving] = useState(false);
  const latest = useRef(0);

  const load = useCallback(() => {
    if (!workspaceId) return;
    const ticket = ++latest.current;
    setFailed(false);
    listShortLinks(workspaceId).then(
      (list) => ticket === latest.current && setLinks(list),
      () => {
        if (ticket !== latest.current) return;
        setLinks([]);
        setFailed(true);
      },
    );
  }, [workspaceId]);

  useEffect(() => {
    setLinks(null);
    load();
  }, [load]);

  const shorten = async (e: FormEvent) => {
    e.preventDefault();
    if (!workspaceId || saving || !url.trim()) return;
    setSaving(true);
    try {
      await createShortLink(workspaceId, url, alias);
      setUrl("");
      setAlias("");
      load();
      toast.success("Short link created.");
    } catch (err) {
      toast.error(errorText(err, "Failed."));
    } finally {
      setSaving(false);
    }
  };

  const remove = async (link: ShortLink) => {
    if (!workspaceId) return;
    const ok = await toast.confirm(`Delete /s/${link.code}? Anyone who has it will hit a dead link.`, {
      confirmText: "Delete",
      danger: true,
    });
    if (!ok) return;
    await deleteShortLink(workspaceId, link.id).catch(() => undefined);
    load();
  };

  return (
    <div className="mx-auto flex max-w-4xl flex-col gap-5">
      <Card className="p-5">
        <div className="flex flex-wrap items-start justify-between gap-2">
          <div>
            <h2 className="text-lg font-semibold">Shorten a link</h2>
            <p className="text-sm text-muted">Trackable short links for your posts — every click is counted</p>
          </div>
          {links && links.length > 0 ? (
            <span className="rounded-full bg-accent-soft px-3 py-1 text-sm font-semibold text-accent" data-total-clicks>
              {totalClicksText(links)}
            </span>
          ) : null}
        </div>
        <form onSubmit={shorten} className="mt-4 flex flex-col gap-2 sm:flex-row">
          <Input
            value={url}
            onChange={(e) => setUrl(e.target.value)}
            placeholder="https://example.com/blog/a-long-article-address"
            aria-label="Long URL"
            className="sm:flex-1"
          />
          <div className="flex items-center rounded-lg border border-line bg-surface pl-3 focus-within:border-accent sm:w-48">
            <span className="text-sm text-muted" aria-hidden>
              /s/
            </span>
            <input
              value={alias}
              onChange={(e) => setAlias(e.target.value)}
              placeholder="custom"
              title="Optional custom alias"
              aria-label="Optional custom alias"
              className="h-10 w-full min-w-0 bg-transparent px-1 text-sm focus:outline-none"
            />
          </div>
          <Button type="submit" busy={saving} disabled={!url.trim()} icon={<Link2 size={16} aria-hidden />}>
            Shorten
          </Button>
        </form>
      </Card>

      <Card>
        {links === null ? (
          <ul aria-label="Loading short links" className="divide-y divide-line">
            {[0, 1, 2].map((i) => (
              <li key={i} className="flex items-center gap-4 px-4 py-4" aria-hidden>
                <span className="h-4 w-24 animate-pulse rounded bg-surface-2" />
                <span className="h-4 flex-1 animate-pulse rounded bg-surface-2" />
                <span className="h-4 w-12 animate-pulse rounded bg-surface-2" />
              </li>
            ))}
          </ul>
        ) : failed ? (
          <div role="alert" className="flex items-center justify-between gap-3 px-4 py-4 text-sm text-muted">
            <span>Couldn't load your short links.</span>
            <Button variant="secondary" size="sm" onClick={load} icon={<RotateCw size={14} aria-hidden />}>
              Retry
            </Button>
          </div>
        ) : links.length === 0 ? (
          <EmptyState
            icon={<Link2 size={22} aria-hidden />}
            title="No short links yet"
            text="Paste any URL above — you'll get a short link you can drop into posts and track."
          />
        ) : (
          <ul aria-label="Short links" className="divide-y divide-line">
            {links.map((l) => (
              <LinkRow key={l.id} link={l} onDelete={remove} />
            ))}
          </ul>
        )}
      </Card>
    </div>
  );
}
