// The workspace's repurpose job: started here, remembered in local storage, polled every 2.5 s
// while the view is open, and picked up again after a reload. A poll that fails for a moment
// keeps the job; only a job the service no longer knows is forgotten.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../foundation/api";
import { local } from "../../foundation/storage";
import { toast } from "../../foundation/toast";
import { repurposeState, startRepurpose, type FormatKey, type Formats } from "./api";
import { pollGone, repurposeKey } from "./logic";

export const POLL_MS = 2500;

export function useRepurposeJob(workspaceId: number | null) {
  const [busy, setBusy] = useState(false);
  const [formats, setFormats] = useState<Formats | null>(null);
  const timer = useRef<number | undefined>(undefined);
  const alive = useRef(true);

  const poll = useCallback(
    (jobId: string) => {
      if (!workspaceId) return;
      const key = repurposeKey(workspaceId);
      const ask = async () => {
        try {
          const s = await repurposeState(jobId);
          if (!alive.current) return;
          if (s.status === "pending") {
            timer.current = window.setTimeout(() => void ask(), POLL_MS);
            return;
          }
          local.remove(key);
          setBusy(false);
          if (s.status === "error") {
            toast.error(s.error || "Repurpose failed.");
            return;
          }
          const f = s.formats ?? {};
          setFormats(f);
          if (Object.keys(f).length === 0) toast.info("The AI returned nothing — try richer source content.");
        } catch (err) {
          if (!alive.current) return;
          if (pollGone(err)) {
            local.remove(key);
            setBusy(false);
            return;
          }
          timer.current = window.setTimeout(() => void ask(), POLL_MS);
        }
      };
      setBusy(true);
      void ask();
    },
    [workspaceId],
  );

  useEffect(() => {
    alive.current = true;
    if (workspaceId) {
      const saved = local.get(repurposeKey(workspaceId));
      if (saved) poll(saved);
    }
    return () => {
      alive.current = false;
      window.clearTimeout(timer.current);
    };
  }, [workspaceId, poll]);

  const start = useCallback(
    async (source: string, brandId: number | null, keys: FormatKey[]) => {
      if (!workspaceId) return;
      setFormats(null);
      setBusy(true);
      try {
        const id = String(await startRepurpose({ source: source.trim(), workspace_id: workspaceId, brand_id: brandId, formats: keys }));
        local.set(repurposeKey(workspaceId), id);
        poll(id);
      } catch (err) {
        setBusy(false);
        toast.error(errorText(err, "Couldn't start repurpose. Try again."));
      }
    },
    [workspaceId, poll],
  );

  return { busy, formats, start };
}
