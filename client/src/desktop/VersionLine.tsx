// Version and update check at the foot of the workspace navigation (native only).
import { useState } from "react";
import { CircleArrowUp, CircleCheck, RefreshCw } from "lucide-react";
import { Spinner } from "../components/Loader";
import { CLIENT_VERSION } from "./buildInfo";
import { checkForUpdate, installUpdate, type UpdateOffer } from "./updates";

type State = { kind: "idle" } | { kind: "checking" } | { kind: "available"; offer: UpdateOffer } | { kind: "current" };

export function VersionLine({ collapsed }: { collapsed: boolean }) {
  const [state, setState] = useState<State>({ kind: "idle" });
  const check = async () => {
    setState({ kind: "checking" });
    const offer = await checkForUpdate();
    setState(offer ? { kind: "available", offer } : { kind: "current" });
  };
  const install = (offer: UpdateOffer) => {
    installUpdate(offer).catch(() => undefined);
  };

  if (state.kind === "available") {
    return (
      <button
        type="button"
        onClick={() => install(state.offer)}
        title={collapsed ? `Update to v${state.offer.version}` : undefined}
        className="flex w-full items-center justify-center gap-2 rounded-lg bg-accent px-3 py-2 text-xs font-semibold text-on-accent hover:bg-accent-hover cursor-pointer"
      >
        <CircleArrowUp size={15} aria-hidden />
        {collapsed ? null : <span> Update to v{state.offer.version}</span>}
      </button>
    );
  }
  if (collapsed) {
    const title = `Zentrova v${CLIENT_VERSION} — check for updates`;
    return (
      <button
        type="button"
        onClick={check}
        title={title}
        aria-label={title}
        className="flex w-full items-center justify-center rounded-lg py-2 text-muted hover:bg-surface-2 hover:text-fg cursor-pointer"
      >
        {state.kind === "checking" ? <Spinner /> : state.kind === "current" ? <CircleCheck size={16} /> : <RefreshCw size={16} />}
      </button>
    );
  }
  return (
    <div className="flex items-center justify-between gap-2 px-2 text-xs text-muted">
      <span>Zentrova v{CLIENT_VERSION}</span>
      {state.kind === "current" ? (
        <span className="text-success">Up to date ✓</span>
      ) : (
        <button
          type="button"
          onClick={check}
          disabled={state.kind === "checking"}
          className="inline-flex items-center gap-1 font-medium text-accent hover:underline cursor-pointer disabled:cursor-wait"
        >
          {state.kind === "checking" ? <Spinner /> : null}
          Check updates
        </button>
      )}
    </div>
  );
}
