// First run of a workspace: the setup wizard when the workspace is brand-new and not yet set up,
// then (once per browser) the guided tour.
import { lazy, Suspense, useEffect, useState } from "react";
import { getOverview } from "../api/team";
import { getWorkspaceSettings } from "../api/workspaces";
import { local } from "../storage";
import { GuidedTour, TOUR_KEY } from "./GuidedTour";

const OnboardingWizard = lazy(() => import("./OnboardingWizard"));

/** Brand-new: no brands, no accounts and no posts (a missing count is not 0). */
export function isBrandNew(counts: Record<string, number | undefined> | undefined): boolean {
  return !!counts && counts.brands === 0 && counts.accounts === 0 && counts.total === 0;
}

export function FirstRun({ workspaceId, onOpen }: { workspaceId: number | null; onOpen: (section: string) => void }) {
  const [wizard, setWizard] = useState(false);
  const [tour, setTour] = useState(false);
  const [checked, setChecked] = useState(false);

  useEffect(() => {
    if (workspaceId === null) return;
    let alive = true;
    setChecked(false);
    // The settings are read only for a brand-new workspace: the shell has read them already.
    getOverview(workspaceId)
      .catch(() => ({}))
      .then(async (overview) => {
        if (!isBrandNew((overview as { counts?: Record<string, number> }).counts)) return false;
        const settings = await getWorkspaceSettings(workspaceId).catch(() => ({}));
        return (settings as { onboarding?: { done?: boolean } }).onboarding?.done !== true;
      })
      .then((show) => {
        if (!alive) return;
        setWizard(show);
        setChecked(true);
      });
    return () => {
      alive = false;
    };
  }, [workspaceId]);

  useEffect(() => {
    if (!checked || wizard || local.get(TOUR_KEY)) return;
    const t = setTimeout(() => setTour(true), 600);
    return () => clearTimeout(t);
  }, [checked, wizard]);

  // The guide page can start the tour again.
  useEffect(() => {
    const start = () => setTour(true);
    window.addEventListener("ztv:start-tour", start);
    return () => window.removeEventListener("ztv:start-tour", start);
  }, []);

  return (
    <>
      {wizard && workspaceId !== null ? (
        <Suspense fallback={<div className="fixed inset-0 z-[80] bg-white" />}>
          <OnboardingWizard workspaceId={workspaceId} onDone={() => setWizard(false)} onOpen={onOpen} />
        </Suspense>
      ) : null}
      {tour ? <GuidedTour onEnd={() => setTour(false)} /> : null}
    </>
  );
}
