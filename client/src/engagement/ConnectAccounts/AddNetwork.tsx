// The "Add a network" panel: a searchable grid of networks, then the chosen network's flow.
// Opened in reconnect mode it goes straight to the account's network.
import { useEffect, useRef, useState } from "react";
import { ArrowLeft, X } from "lucide-react";
import { IconButton } from "../../components/Button";
import { Card } from "../../components/Card";
import { cx } from "../../components/cx";
import { PlatformIcon } from "../PlatformIcon";
import type { SocialAccount } from "./api";
import { ConnectFlow } from "./ConnectFlow";
import { connectNetwork, gridNetworks, type ConnectNetwork } from "./networks";
import { SearchInput } from "../../components/SearchInput";

export interface AddNetworkProps {
  workspaceId: number;
  brandId: number | null;
  /** Network ids with a connected account in the list this panel was opened from. */
  connected: ReadonlySet<string>;
  reconnect: SocialAccount | null;
  onClose: () => void;
  onDone: (network: ConnectNetwork, account: SocialAccount) => void;
}

function Tile({ n, added, onPick }: { n: ConnectNetwork; added: boolean; onPick: () => void }) {
  return (
    <button
      type="button"
      disabled={!n.live}
      data-network={n.id}
      onClick={onPick}
      className={cx(
        "flex flex-col items-center gap-2 rounded-xl border border-line bg-surface px-3 py-4 text-center transition-colors",
        n.live ? "hover:border-accent hover:bg-surface-2 cursor-pointer" : "cursor-not-allowed opacity-55",
      )}
    >
      <PlatformIcon platform={n.id} variant="badge" size={18} />
      <span className="text-sm font-semibold">{n.label}</span>
      {added ? (
        <span className="text-[11px] text-success">
          Added <span className="text-muted">+ add another</span>
        </span>
      ) : (
        <span className={cx("text-[11px] font-semibold uppercase tracking-wide", n.live ? "text-accent" : "text-muted")}>
          {n.live ? "Live" : "Soon"}
        </span>
      )}
    </button>
  );
}

export function AddNetwork({ workspaceId, brandId, connected, reconnect, onClose, onDone }: AddNetworkProps) {
  const start = reconnect ? (connectNetwork(reconnect.platform) ?? null) : null;
  const [chosen, setChosen] = useState<ConnectNetwork | null>(start);
  const [query, setQuery] = useState("");
  const search = useRef<HTMLInputElement>(null);
  const heading = useRef<HTMLHeadingElement>(null);

  const backToGrid = !reconnect && chosen !== null;
  const back = () => (backToGrid ? setChosen(null) : onClose());
  const backRef = useRef(back);
  backRef.current = back;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      backRef.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  useEffect(() => {
    if (chosen) heading.current?.focus();
    else search.current?.focus();
  }, [chosen]);

  const title = chosen ? `${reconnect ? "Reconnect" : "Connect"} ${chosen.label}` : "Add a network";
  const list = gridNetworks(query, connected);

  return (
    <Card className="p-5" role="region" aria-label={title}>
      <div className="mb-4 flex items-center gap-2">
        <IconButton label={backToGrid ? "Back to networks" : "Back to accounts"} onClick={back}>
          <ArrowLeft size={18} aria-hidden />
        </IconButton>
        {chosen ? <PlatformIcon platform={chosen.id} variant="badge" size={14} /> : null}
        <h3 ref={heading} tabIndex={-1} className="min-w-0 flex-1 truncate text-lg font-semibold outline-none">
          {title}
        </h3>
        <IconButton label="Close" onClick={onClose}>
          <X size={18} aria-hidden />
        </IconButton>
      </div>
      {chosen ? (
        <div className="mx-auto max-w-md">
          <ConnectFlow
            key={chosen.id}
            network={chosen}
            workspaceId={workspaceId}
            brandId={brandId}
            reconnect={reconnect}
            onDone={(account) => onDone(chosen, account)}
          />
        </div>
      ) : (
        <>
          <p className="text-sm text-muted">Connect the accounts you'd like to publish to — search or pick one below.</p>
          <SearchInput ref={search} label="Search networks" placeholder="Search networks…" value={query} onValueChange={setQuery} boxClassName="mt-3" />
          {list.length === 0 ? (
            <p className="py-10 text-center text-sm text-muted">No networks match "{query}".</p>
          ) : (
            <ul className="mt-4 grid grid-cols-2 gap-3 sm:grid-cols-3 lg:grid-cols-5" aria-label="Networks">
              {list.map((n) => (
                <li key={n.id} className="grid">
                  <Tile n={n} added={connected.has(n.id)} onPick={() => setChosen(n)} />
                </li>
              ))}
            </ul>
          )}
        </>
      )}
    </Card>
  );
}
