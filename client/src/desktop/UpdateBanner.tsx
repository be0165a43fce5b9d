// In-app banner at the top of the workspace when a newer release is offered.
import { useEffect, useState } from "react";
import { Download, X } from "lucide-react";
import { Badge } from "../components/Badge";
import { Button } from "../components/Button";
import { CLIENT_VERSION } from "./buildInfo";
import { NOTES_FALLBACK, installWithStatus } from "./UpdatePrompt";
import { checkForUpdate, formatSize, isSkipped, type UpdateOffer } from "./updates";

export function UpdateBanner() {
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const [hidden, setHidden] = useState(false);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState("");

  useEffect(() => {
    let alive = true;
    checkForUpdate().then((o) => {
      if (alive && o && (o.required || !isSkipped(o.version))) setOffer(o);
    });
    return () => {
      alive = false;
    };
  }, []);

  if (!offer || hidden) return null;
  const size = formatSize(offer.size);
  const updateNow = async () => {
    setBusy(true);
    setStatus("Downloading update…");
    setStatus(await installWithStatus(offer, true));
    setBusy(false);
  };
  return (
    <div className="mx-4 mt-4 flex flex-wrap items-start gap-3 rounded-2xl border border-accent/30 bg-accent-soft px-4 py-3 text-sm sm:mx-6">
      <Download size={18} className="mt-0.5 text-accent" aria-hidden />
      <div className="min-w-0 flex-1">
        <p className="font-semibold">
          Update available — v{offer.version} {size ? `· ${size}` : ""} <Badge>you have v{CLIENT_VERSION}</Badge>
        </p>
        <p className="mt-0.5 text-muted">{offer.notes || NOTES_FALLBACK}</p>
        {status ? (
          <p role="status" className="mt-1 text-fg">
            {status}
          </p>
        ) : null}
      </div>
      <Button size="sm" onClick={updateNow} busy={busy}>
        Update now
      </Button>
      <button
        type="button"
        title="Later"
        aria-label="Later"
        onClick={() => setHidden(true)}
        className="rounded-lg p-1 text-muted hover:bg-surface hover:text-fg cursor-pointer"
      >
        <X size={16} aria-hidden />
      </button>
    </div>
  );
}
