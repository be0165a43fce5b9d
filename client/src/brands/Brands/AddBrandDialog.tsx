// "Add a brand": a website address and a page budget start the crawl.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Bot, Globe, LayoutDashboard, Search } from "lucide-react";
import { Button } from "../../components/Button";
import { Dialog } from "../../components/Dialog";
import { Input } from "../../components/Input";
import { cx } from "../../components/cx";
import { errorText } from "../../foundation/api";
import { createBrand } from "./api";
import { PAGE_BUDGETS, previewDomain, serviceFavicon } from "./logic";

function DomainPreview({ input }: { input: string }) {
  const [domain, setDomain] = useState<string | null>(null);
  const [broken, setBroken] = useState(false);
  useEffect(() => {
    const t = setTimeout(() => {
      setDomain(previewDomain(input));
      setBroken(false);
    }, 250);
    return () => clearTimeout(t);
  }, [input]);
  if (domain && !broken) {
    return (
      <img
        src={serviceFavicon(domain, 64)}
        alt=""
        data-domain={domain}
        onError={() => setBroken(true)}
        className="h-5 w-5 rounded"
      />
    );
  }
  return <Globe size={18} aria-hidden data-domain="" className="text-muted" />;
}

export function AddBrandDialog({
  workspaceId,
  open,
  onClose,
  onCreated,
}: {
  workspaceId: number;
  open: boolean;
  onClose: () => void;
  onCreated: (id: number) => void;
}) {
  const [url, setUrl] = useState("");
  const [budget, setBudget] = useState(8);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    setUrl("");
    setBudget(8);
    setError("");
    setBusy(false);
    // The dialog's trap focuses its first control; the address field should win.
    const t = setTimeout(() => input.current?.focus(), 0);
    return () => clearTimeout(t);
  }, [open]);

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    if (!url.trim() || busy) return;
    setBusy(true);
    setError("");
    try {
      const id = await createBrand(workspaceId, url.trim(), budget);
      onCreated(id);
    } catch (err) {
      setError(errorText(err, "Could not add brand. Check the URL and AI key."));
      setBusy(false);
    }
  };

  const tiles: Array<[typeof Search, string, string]> = [
    [Search, "We crawl it", "Pages, copy, visuals"],
    [Bot, "AI learns it", "Voice, audience, pillars"],
    [LayoutDashboard, "Own dashboard", "Ready to post from"],
  ];

  return (
    <Dialog
      open={open}
      onClose={() => !busy && onClose()}
      title="Add a brand"
      description="Paste a URL — AI does the rest."
      footer={
        <>
          <Button variant="secondary" onClick={onClose} disabled={busy}>
            Cancel
          </Button>
          <Button onClick={() => void submit()} disabled={!url.trim() || busy} busy={busy}>
            Add & analyze
          </Button>
        </>
      }
    >
      <form onSubmit={submit} className="flex flex-col gap-4">
        <div className="flex flex-col gap-1.5">
          <label htmlFor="add-brand-url" className="text-sm font-medium">
            Website URL
          </label>
          <div className="relative">
            <span className="pointer-events-none absolute left-3 top-1/2 flex -translate-y-1/2 items-center">
              <DomainPreview input={url} />
            </span>
            <Input
              ref={input}
              id="add-brand-url"
              type="text"
              inputMode="url"
              autoComplete="url"
              placeholder="yourbrand.com"
              value={url}
              disabled={busy}
              onChange={(e) => setUrl(e.target.value)}
              className="pl-10"
            />
          </div>
        </div>
        <fieldset>
          <legend className="text-sm font-medium">Pages to crawl</legend>
          <div className="mt-1.5 flex gap-2">
            {PAGE_BUDGETS.map((b) => (
              <label key={b.value} className="relative">
                <input
                  type="radio"
                  name="add-brand-budget"
                  value={b.value}
                  checked={budget === b.value}
                  disabled={busy}
                  onChange={() => setBudget(b.value)}
                  className="peer absolute inset-0 opacity-0"
                />
                <span
                  className={cx(
                    "flex h-9 min-w-12 items-center justify-center rounded-lg border px-3 text-sm font-medium cursor-pointer",
                    "peer-focus-visible:ring-3 peer-focus-visible:ring-accent-soft",
                    budget === b.value ? "border-accent bg-accent-soft text-accent" : "border-line hover:bg-surface-2",
                  )}
                >
                  {b.label}
                </span>
              </label>
            ))}
          </div>
          <p className="mt-1.5 text-xs text-muted">More pages = a richer profile, slower scan.</p>
        </fieldset>
        <div className="grid grid-cols-3 gap-2">
          {tiles.map(([Icon, title, text]) => (
            <div key={title} className="rounded-xl bg-surface-2 p-3 text-center">
              <Icon size={18} aria-hidden className="mx-auto text-accent" />
              <p className="mt-1 text-xs font-semibold">{title}</p>
              <p className="text-[11px] text-muted">{text}</p>
            </div>
          ))}
        </div>
        {busy ? (
          <p role="status" className="text-sm text-accent">
            Starting the agent… you’ll watch it crawl live.
          </p>
        ) : null}
        {error ? (
          <p role="alert" className="rounded-lg bg-danger-soft px-3 py-2 text-sm text-danger">
            {error}
          </p>
        ) : null}
        <button type="submit" hidden aria-hidden tabIndex={-1} />
      </form>
    </Dialog>
  );
}
