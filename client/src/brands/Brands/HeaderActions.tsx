// The brand page's header actions: PDF report, its e-mail schedule, the client review link, delete.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { CalendarClock, Check, Copy, FileDown, Link2, Mail, MessageCircle, Share2, Trash2 } from "lucide-react";
import { Button } from "../../components/Button";
import { Dialog } from "../../components/Dialog";
import { Input } from "../../components/Input";
import { useFocusTrap } from "../../components/useFocusTrap";
import { errorText } from "../../foundation/api";
import { toast } from "../../foundation/toast";
import {
  approvalLink,
  downloadReport,
  getReportSchedule,
  saveReportSchedule,
  type Brand,
  type ReportSchedule,
} from "./api";
import { parseRecipients, reportFileName } from "./logic";

/** A panel under its button that closes on a click outside or Escape. */
function Popover({ label, onClose, children }: { label: string; onClose: () => void; children: ReactNode }) {
  const box = useRef<HTMLDivElement | null>(null);
  const trap = useFocusTrap<HTMLDivElement>(onClose, true);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const el = box.current;
      // The opening button sits beside the panel; it toggles the panel itself.
      const opener = el?.parentElement;
      if (el && !el.contains(e.target as Node) && !opener?.contains(e.target as Node)) close.current();
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, []);
  return (
    <div
      ref={(el) => {
        box.current = el;
        trap(el);
      }}
      role="dialog"
      aria-label={label}
      className="absolute right-0 top-full z-30 mt-2 w-80 rounded-2xl border border-line bg-surface p-4 text-left shadow-2xl"
    >
      <h4 className="mb-3 text-sm font-semibold">{label}</h4>
      {children}
    </div>
  );
}

/** Saves the report; its address is kept a few seconds, long enough for a slow save dialog. */
function saveBlob(blob: Blob, filename: string) {
  const url = URL.createObjectURL(blob.type === "application/pdf" ? blob : new Blob([blob], { type: "application/pdf" }));
  const a = document.createElement("a");
  a.href = url;
  a.download = filename;
  a.rel = "noopener";
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 4000);
}

export function ReportButton({ workspaceId, brand }: { workspaceId: number; brand: Brand }) {
  const [busy, setBusy] = useState(false);
  const run = async () => {
    setBusy(true);
    try {
      saveBlob(await downloadReport(workspaceId, brand.id), reportFileName(brand));
      toast.success("Report downloaded.");
    } catch (err) {
      toast.error(errorText(err, "Couldn't generate the report."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Button
      size="sm"
      variant="secondary"
      title="Download a white-label PDF performance report for this brand"
      icon={<FileDown size={15} aria-hidden />}
      busy={busy}
      onClick={() => void run()}
    >
      Report
    </Button>
  );
}

export function ScheduleButton({ workspaceId, brandId }: { workspaceId: number; brandId: number }) {
  const [open, setOpen] = useState(false);
  const [enabled, setEnabled] = useState(false);
  const [frequency, setFrequency] = useState<ReportSchedule["frequency"]>("weekly");
  const [recipients, setRecipients] = useState("");
  const [saving, setSaving] = useState(false);

  const toggle = () => {
    if (open) return setOpen(false);
    setOpen(true);
    getReportSchedule(workspaceId, brandId).then(
      (s) => {
        setEnabled(s.enabled);
        setFrequency(s.frequency);
        setRecipients(s.recipients.join(", "));
      },
      () => undefined,
    );
  };

  const save = async () => {
    setSaving(true);
    try {
      await saveReportSchedule(workspaceId, brandId, { enabled, frequency: frequency || "weekly", recipients: parseRecipients(recipients) });
      toast.success(enabled ? "Scheduled — the report will be emailed automatically." : "Schedule saved.");
      setOpen(false);
    } catch (err) {
      toast.error(errorText(err, "Couldn't save schedule."));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="relative">
      <Button
        size="sm"
        variant="secondary"
        title="Auto-email this report on a schedule"
        aria-label="Auto-email report"
        aria-expanded={open}
        icon={<CalendarClock size={15} aria-hidden />}
        onClick={toggle}
      />
      {open ? (
        <Popover label="Auto-email report" onClose={() => setOpen(false)}>
          <div className="flex flex-col gap-3 text-sm">
            <label className="flex items-center gap-2">
              <input type="checkbox" checked={enabled} onChange={(e) => setEnabled(e.target.checked)} className="h-4 w-4 accent-[var(--ztv-accent)]" />
              Enabled
            </label>
            <fieldset className="flex items-center gap-3">
              <legend className="float-left mr-2 text-muted">Every</legend>
              {(
                [
                  ["weekly", "Week"],
                  ["monthly", "Month"],
                ] as const
              ).map(([value, label]) => (
                <label key={value} className="flex items-center gap-1.5">
                  <input
                    type="radio"
                    name="report-frequency"
                    checked={frequency === value}
                    onChange={() => setFrequency(value)}
                    className="h-4 w-4 accent-[var(--ztv-accent)]"
                  />
                  {label}
                </label>
              ))}
            </fieldset>
            <div className="flex flex-col gap-1">
              <label htmlFor="report-recipients" className="font-medium">
                Recipients
              </label>
              <Input
                id="report-recipients"
                type="text"
                value={recipients}
                placeholder="client@example.com, boss@example.com"
                onChange={(e) => setRecipients(e.target.value)}
              />
              <p className="text-xs text-muted">Comma-separated. The PDF is sent as an attachment.</p>
            </div>
            <Button size="sm" busy={saving} onClick={() => void save()}>
              Save schedule
            </Button>
          </div>
        </Popover>
      ) : null}
    </div>
  );
}

export function ClientLinkButton({ workspaceId, brand }: { workspaceId: number; brand: Brand }) {
  const [url, setUrl] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [copied, setCopied] = useState(false);
  const name = brand.name || "this brand";
  const message = url ? `Please review ${name}'s upcoming posts (no login needed): ${url}` : "";

  const click = async () => {
    if (url) return setOpen((o) => !o);
    setBusy(true);
    try {
      setUrl(await approvalLink(workspaceId, brand.id));
      setOpen(true);
    } catch (err) {
      toast.error(errorText(err, "Couldn't create the client link."));
    } finally {
      setBusy(false);
    }
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(url ?? "");
      setCopied(true);
      setTimeout(() => setCopied(false), 1500);
    } catch {
      toast.error("Couldn't copy — select and copy the link manually.");
    }
  };

  const canShare = typeof navigator !== "undefined" && typeof navigator.share === "function";

  return (
    <div className="relative">
      <Button
        size="sm"
        variant="secondary"
        title="Share a no-login link for a client to review & approve this brand's pending posts"
        icon={<Link2 size={15} aria-hidden />}
        busy={busy}
        aria-expanded={open}
        onClick={() => void click()}
      >
        Client link
      </Button>
      {open && url ? (
        <Popover label="Client review link" onClose={() => setOpen(false)}>
          <div className="flex flex-col gap-3 text-sm">
            <div className="flex gap-2">
              <Input aria-label="Client review link" readOnly value={url} onFocus={(e) => e.currentTarget.select()} className="h-9" />
              <Button size="sm" variant="secondary" icon={copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />} onClick={() => void copy()}>
                {copied ? "Copied" : "Copy"}
              </Button>
            </div>
            <div className="flex flex-wrap gap-2">
              <a
                href={`https://wa.me/?text=${encodeURIComponent(message)}`}
                target="_blank"
                rel="noopener noreferrer"
                className="inline-flex items-center gap-1.5 rounded-lg border border-line px-3 py-1.5 font-medium hover:bg-surface-2"
              >
                <MessageCircle size={14} aria-hidden /> WhatsApp
              </a>
              <a
                href={`mailto:?subject=${encodeURIComponent(`Review ${name}'s posts`)}&body=${encodeURIComponent(message)}`}
                className="inline-flex items-center gap-1.5 rounded-lg border border-line px-3 py-1.5 font-medium hover:bg-surface-2"
              >
                <Mail size={14} aria-hidden /> Email
              </a>
              {canShare ? (
                <button
                  type="button"
                  onClick={() => void navigator.share({ title: `${name} — review posts`, text: message, url }).catch(() => undefined)}
                  className="inline-flex items-center gap-1.5 rounded-lg border border-line px-3 py-1.5 font-medium hover:bg-surface-2 cursor-pointer"
                >
                  <Share2 size={14} aria-hidden /> Share…
                </button>
              ) : null}
            </div>
            <p className="text-xs text-muted">Anyone with this link can review & approve — no account needed.</p>
          </div>
        </Popover>
      ) : null}
    </div>
  );
}

export function DeleteButton({ brand, onDelete }: { brand: Brand; onDelete: () => Promise<boolean> }) {
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const confirm = async () => {
    setBusy(true);
    const ok = await onDelete();
    setBusy(false);
    if (!ok) setOpen(false);
  };
  return (
    <>
      <Button size="sm" variant="ghost" title="Delete brand" aria-label="Delete brand" className="text-danger" onClick={() => setOpen(true)}>
        <Trash2 size={15} aria-hidden />
      </Button>
      <Dialog
        open={open}
        onClose={() => !busy && setOpen(false)}
        title={`Delete ${brand.name}?`}
        size="sm"
        footer={
          <>
            <Button variant="secondary" disabled={busy} onClick={() => setOpen(false)}>
              Cancel
            </Button>
            <Button variant="danger" busy={busy} onClick={() => void confirm()}>
              Delete brand
            </Button>
          </>
        }
      >
        <p className="text-sm text-muted">This removes the brand along with everything scraped from it. This can’t be undone.</p>
      </Dialog>
    </>
  );
}
