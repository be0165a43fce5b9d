// "Bulk import from CSV": simple "caption, platform, scheduled_at" lines read in the page and
// created as drafts in one request.
import { useEffect, useRef, useState } from "react";
import { Button } from "../../components/Button";
import { Dialog } from "../../components/Dialog";
import { errorText } from "../../foundation/api";
import { bulkCreate, type BulkItem } from "../posts/api";
import { parseBulkLines } from "../posts/csv";
import { localDateTime } from "../posts/model";

export function BulkImportDialog({
  open,
  workspaceId,
  onClose,
  onDone,
}: {
  open: boolean;
  workspaceId: number;
  onClose: () => void;
  onDone: () => void;
}) {
  const file = useRef<HTMLInputElement>(null);
  const [items, setItems] = useState<BulkItem[]>([]);
  const [sending, setSending] = useState(false);
  const [imported, setImported] = useState<number | null>(null);
  const [error, setError] = useState("");

  useEffect(() => {
    if (!open) return;
    setItems([]);
    setImported(null);
    setError("");
  }, [open]);

  // The list reloads and the dialog closes a moment after the count shows.
  useEffect(() => {
    if (imported === null) return;
    const t = setTimeout(() => {
      onDone();
      onClose();
    }, 900);
    return () => clearTimeout(t);
  }, [imported, onDone, onClose]);

  const onFile = async (f: File | undefined) => {
    if (!f) return;
    setItems(parseBulkLines(await f.text()));
    setError("");
    if (file.current) file.current.value = "";
  };

  const send = async () => {
    setSending(true);
    setError("");
    try {
      setImported(await bulkCreate(workspaceId, items));
    } catch (err) {
      setError(errorText(err, "Import failed."));
      setSending(false);
    }
  };

  return (
    <Dialog
      open={open}
      onClose={onClose}
      title="Bulk import from CSV"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => void send()} disabled={sending || items.length === 0} busy={sending && imported === null}>
            {imported !== null ? `Imported ${imported}` : `Import ${items.length}`}
          </Button>
        </>
      }
    >
      <div className="space-y-3 text-sm">
        <p>CSV columns: caption, platform, scheduled_at</p>
        <p className="text-muted">Example: New blog is live!, linkedin, 2026-07-10T09:00</p>
        <input ref={file} type="file" accept=".csv,text/csv" className="hidden" aria-label="CSV file" onChange={(e) => void onFile(e.target.files?.[0])} />
        <Button variant="secondary" onClick={() => file.current?.click()}>
          Choose a CSV file
        </Button>
        {items.length ? (
          <div className="rounded-lg border border-line bg-surface-2 p-3">
            <p className="font-medium">{items.length} posts ready</p>
            <ul className="mt-1 space-y-0.5 text-xs text-muted">
              {items.slice(0, 8).map((it, i) => (
                <li key={i}>
                  • [{it.platform}] {it.caption}
                  {it.scheduled_at ? ` — ${localDateTime(it.scheduled_at)}` : ""}
                </li>
              ))}
              {items.length > 8 ? <li>…and {items.length - 8} more</li> : null}
            </ul>
          </div>
        ) : null}
        {error ? (
          <p role="alert" className="text-danger">
            {error}
          </p>
        ) : null}
      </div>
    </Dialog>
  );
}
