// The settings record of the hub: loaded once, each change applied to the page's copy at once
// and sent as the changed part; a refused save puts the copy back.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../api";
import { saveSettings } from "../api/settings";
import { getWorkspaceSettings } from "../api/workspaces";
import { toast } from "../toast";
import { deepMerge, type Settings } from "./settingsModel";

export interface SettingsState {
  settings: Settings | null;
  /** Applies `patch` now and saves it; resolves true when the service took it. */
  save: (patch: Record<string, unknown>, failText?: string) => Promise<boolean>;
}

export function useSettings(workspaceId: number | null): SettingsState {
  const [settings, setSettings] = useState<Settings | null>(null);
  const current = useRef<Settings | null>(null);
  current.current = settings;
  useEffect(() => {
    if (workspaceId === null) return;
    let alive = true;
    getWorkspaceSettings(workspaceId)
      .then((s) => alive && setSettings(s as Settings))
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, [workspaceId]);
  const save = useCallback(
    async (patch: Record<string, unknown>, failText = "Couldn't save that setting. Try again.") => {
      if (workspaceId === null || !current.current) return false;
      const before = current.current;
      setSettings(deepMerge(before as Record<string, unknown>, patch) as Settings);
      try {
        await saveSettings(workspaceId, patch);
        return true;
      } catch (err) {
        setSettings(before);
        toast.error(errorText(err, failText));
        return false;
      }
    },
    [workspaceId],
  );
  return { settings, save };
}
