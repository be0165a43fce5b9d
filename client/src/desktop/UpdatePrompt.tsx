// The update dialog shown on any page when the service offers a newer release.
import { useEffect, useState } from "react";
import { Button } from "../components/Button";
import { Dialog } from "../components/Dialog";
import { CLIENT_VERSION } from "./buildInfo";
import { checkForUpdate, formatSize, installUpdate, isSkipped, skipVersion, type UpdateOffer } from "./updates";

export const NOTES_FALLBACK = "Bug fixes and improvements.";

export function fallbackStatus(error: string, banner = false): string {
  const reason = error ? ` (${error})` : "";
  return banner
    ? `Auto-install unavailable${reason} — downloading the installer instead. If your browser blocks it, choose “Keep”, then run it (More info → Run anyway).`
    : `Auto-install unavailable${reason} — downloading the installer. If your browser blocks it, choose “Keep”, then run it.`;
}

/** Runs the install and answers the status line to show afterwards. */
export async function installWithStatus(offer: UpdateOffer, banner = false): Promise<string> {
  try {
    const r = await installUpdate(offer);
    return r.mode === "installed" ? "Installing — the app will restart…" : fallbackStatus(r.error, banner);
  } catch {
    try {
      window.open(offer.url, "_blank");
    } catch {
      /* nothing more to do */
    }
    return "Couldn't update automatically — opening the download page.";
  }
}

export function offerLine(offer: UpdateOffer): string {
  const size = formatSize(offer.size);
  return `v${offer.version}${size ? ` · ${size}` : ""} · you have v${CLIENT_VERSION}`;
}

export function UpdatePrompt() {
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");

  useEffect(() => {
    let alive = true;
    checkForUpdate().then((o) => {
      if (!alive || !o) return;
      setOffer(o);
      setOpen(o.required || !isSkipped(o.version));
    });
    return () => {
      alive = false;
    };
  }, []);

  if (!offer || !open) return null;
  const required = offer.required;
  const close = () => {
    if (!required && !busy) setOpen(false);
  };
  const updateNow = async () => {
    setBusy(true);
    setStatus("Downloading update…");
    setStatus(await installWithStatus(offer));
    setBusy(false);
  };
  return (
    <Dialog
      open
      onClose={close}
      title={required ? "Update required" : "Update available"}
      description={offerLine(offer)}
      dismissible={!required}
      closeLabel="Later"
      size="sm"
      footer={
        <>
          {!required ? (
            <Button
              variant="secondary"
              disabled={busy}
              onClick={() => {
                skipVersion(offer.version);
                setOpen(false);
              }}
            >
              Skip this version
            </Button>
          ) : null}
          <Button onClick={updateNow} busy={busy}>
            Update now
          </Button>
        </>
      }
    >
      <div className="space-y-3 text-sm">
        {required ? <p className="font-medium text-warn">This update is required to keep using the app.</p> : null}
        <p className="whitespace-pre-line text-muted">{offer.notes || NOTES_FALLBACK}</p>
        {status ? (
          <p role="status" className="rounded-lg bg-surface-2 px-3 py-2 text-fg">
            {status}
          </p>
        ) : null}
      </div>
    </Dialog>
  );
}
