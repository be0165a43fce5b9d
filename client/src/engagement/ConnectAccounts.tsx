// The accounts manager: a workspace's (or one brand's) connected social accounts, with status,
// brand assignment, re-check, reconnect and disconnect, and the way to add more.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { CircleCheck, Clock, Lock, Plus, RefreshCw, RotateCw, Unplug } from "lucide-react";
import { Button, IconButton } from "../components/Button";
import { Card } from "../components/Card";
import { EmptyState } from "../components/EmptyState";
import { LoadError, Loader } from "../components/Loader";
import { cx } from "../components/cx";
import { toast } from "../foundation/toast";
import {
  listAccounts,
  listBrandOptions,
  moveAccount,
  verifyAccount,
  workspaceCanManage,
  type BrandOption,
  type SocialAccount,
} from "./ConnectAccounts/api";
import { AddNetwork } from "./ConnectAccounts/AddNetwork";
import { DisconnectDialog } from "./ConnectAccounts/DisconnectDialog";
import { connectNetwork, type ConnectNetwork } from "./ConnectAccounts/networks";
import { networkLabel, PlatformIcon } from "./PlatformIcon";

export interface ConnectAccountsProps {
  workspaceId: number | null;
  /** Limits the list to one brand; new accounts then belong to it. */
  brandId?: number | null;
  /** Drawn inside another page (a brand's tab) rather than on its own. */
  embedded?: boolean;
  /** Called after every load of the list. */
  onChange?: (accounts: SocialAccount[]) => void;
}

const needsReconnect = (a: SocialAccount) => a.status === "error" || a.status === "expired";

function celebrate() {
  import("canvas-confetti")
    .then(({ default: confetti }) =>
      confetti({ particleCount: 60, spread: 60, ticks: 120, origin: { y: 0.7 }, disableForReducedMotion: true }),
    )
    .catch(() => undefined);
}

function Avatar({ account }: { account: SocialAccount }) {
  const [broken, setBroken] = useState(false);
  return (
    <span className="relative shrink-0">
      {account.avatar_url && !broken ? (
        <img src={account.avatar_url} alt="" onError={() => setBroken(true)} className="h-10 w-10 rounded-full object-cover" />
      ) : (
        <PlatformIcon platform={account.platform} variant="badge" size={24} />
      )}
      <span className="absolute -bottom-1 -right-1 rounded-full ring-2 ring-surface">
        <PlatformIcon platform={account.platform} variant="badge" size={8} />
      </span>
    </span>
  );
}

function AccountRow({
  account,
  brands,
  showBrand,
  manage,
  onMove,
  onVerify,
  onReconnect,
  onDisconnect,
}: {
  account: SocialAccount;
  brands: BrandOption[];
  showBrand: boolean;
  manage: boolean;
  onMove: (brandId: number | null) => void;
  onVerify: () => Promise<void>;
  onReconnect: () => void;
  onDisconnect: () => void;
}) {
  const label = networkLabel(account.platform);
  const [checking, setChecking] = useState(false);
  const ok = account.status === "connected";
  return (
    <li className="flex flex-wrap items-center gap-3 px-4 py-3" data-account={account.id}>
      <Avatar account={account} />
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-semibold">{account.display_name || label}</p>
        <p className="truncate text-xs text-muted">{account.handle ? `@${account.handle}` : label}</p>
        {needsReconnect(account) && account.last_error ? (
          <p className="mt-0.5 text-xs text-danger">{account.last_error}</p>
        ) : null}
      </div>
      {showBrand ? (
        <select
          aria-label={`Brand of ${account.display_name || account.handle || label}`}
          title="Assign this account to a brand"
          value={account.brand_id == null ? "" : String(account.brand_id)}
          onChange={(e) => onMove(e.target.value === "" ? null : Number(e.target.value))}
          className="h-8 max-w-44 rounded-lg border border-line bg-surface px-2 text-sm cursor-pointer"
        >
          <option value="">Unassigned</option>
          {brands.map((b) => (
            <option key={b.id} value={String(b.id)}>
              {b.name}
            </option>
          ))}
        </select>
      ) : null}
      <span className={cx("inline-flex items-center gap-1 text-xs font-medium", ok ? "text-success" : needsReconnect(account) ? "text-danger" : "text-warn")}>
        {ok ? <CircleCheck size={14} aria-hidden /> : <Clock size={14} aria-hidden />}
        {account.status}
      </span>
      <div className="flex items-center gap-1">
        {needsReconnect(account) && manage ? (
          <Button size="sm" variant="secondary" title="Re-enter credentials" icon={<RotateCw size={14} aria-hidden />} onClick={onReconnect}>
            Reconnect
          </Button>
        ) : (
          <>
            <IconButton
              label="Re-check status"
              disabled={checking}
              onClick={() => {
                setChecking(true);
                void onVerify().finally(() => setChecking(false));
              }}
            >
              <RefreshCw size={16} aria-hidden className={checking ? "ztv-spin" : undefined} />
            </IconButton>
            {manage ? (
              <IconButton label="Reconnect / update credentials" onClick={onReconnect}>
                <RotateCw size={16} aria-hidden />
              </IconButton>
            ) : null}
          </>
        )}
        {manage ? (
          <IconButton label="Disconnect" onClick={onDisconnect} className="hover:text-danger">
            <Unplug size={16} aria-hidden />
          </IconButton>
        ) : null}
      </div>
    </li>
  );
}

type Panel = { mode: "add" } | { mode: "reconnect"; account: SocialAccount } | null;

export function ConnectAccounts({ workspaceId, brandId = null, embedded = false, onChange }: ConnectAccountsProps) {
  const [accounts, setAccounts] = useState<SocialAccount[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [brands, setBrands] = useState<BrandOption[]>([]);
  const [manage, setManage] = useState(false);
  const [panel, setPanel] = useState<Panel>(null);
  const [leaving, setLeaving] = useState<SocialAccount | null>(null);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const latest = useRef(0);

  const load = useCallback(async () => {
    if (!workspaceId) return;
    const ticket = ++latest.current;
    try {
      const list = await listAccounts(workspaceId, brandId);
      if (ticket !== latest.current) return;
      setAccounts(list);
      setFailed(false);
      window.dispatchEvent(new Event("ztv:entitlements-refresh"));
      onChangeRef.current?.(list);
    } catch {
      // A failed reload keeps the list on screen; only a first load has nothing to show.
      if (ticket === latest.current) setFailed(true);
    }
  }, [workspaceId, brandId]);

  useEffect(() => {
    if (!workspaceId) return;
    let alive = true;
    void load();
    listBrandOptions(workspaceId).then(
      (b) => alive && setBrands(b),
      () => alive && setBrands([]),
    );
    void workspaceCanManage(workspaceId).then((m) => alive && setManage(m));
    return () => {
      alive = false;
    };
  }, [workspaceId, load]);

  const connected = useMemo(() => {
    const ids = new Set<string>();
    for (const a of accounts ?? []) {
      const n = connectNetwork(a.platform);
      if (n && a.status === "connected") ids.add(n.id);
    }
    return ids;
  }, [accounts]);

  if (!workspaceId) {
    return <EmptyState title="No workspace" text="Choose a workspace to manage its social accounts." />;
  }

  const finished = (network: ConnectNetwork, account: SocialAccount) => {
    if (account?.status === "connected") {
      toast.success(`${network.label} connected! 🎉`);
      celebrate();
    } else {
      toast.info(`${network.label} added as pending — authorize it to finish connecting.`);
    }
    setPanel(null);
    void load();
  };

  const move = async (account: SocialAccount, target: number | null) => {
    try {
      await moveAccount(workspaceId, account.id, target);
      toast.success(target == null ? "Unassigned." : "Moved to brand.");
    } catch {
      toast.error("Couldn't move that account.");
    }
    void load();
  };

  const verify = async (account: SocialAccount) => {
    try {
      await verifyAccount(workspaceId, account.id);
    } catch {
      /* the reload shows whatever the service concluded */
    }
    await load();
  };

  if (panel) {
    return (
      <AddNetwork
        workspaceId={workspaceId}
        brandId={brandId}
        connected={connected}
        reconnect={panel.mode === "reconnect" ? panel.account : null}
        onClose={() => setPanel(null)}
        onDone={finished}
      />
    );
  }

  const showBrand = brandId == null && manage && brands.length > 0;
  const pending = (accounts ?? []).some((a) => a.status === "pending");

  let body;
  if (accounts === null) {
    body = failed ? <LoadError onRetry={() => void load()} /> : <Loader label="Loading accounts…" />;
  } else if (accounts.length === 0) {
    body = (
      <EmptyState
        icon={<Plus size={22} aria-hidden />}
        title="No accounts connected yet"
        text={manage ? "Add your first social profile to start publishing." : "A workspace manager can connect accounts here."}
        action={
          manage ? (
            <Button icon={<Plus size={16} aria-hidden />} onClick={() => setPanel({ mode: "add" })}>
              Add social account
            </Button>
          ) : undefined
        }
      />
    );
  } else {
    body = (
      <ul className="divide-y divide-line" aria-label="Connected accounts">
        {accounts.map((a) => (
          <AccountRow
            key={a.id}
            account={a}
            brands={brands}
            showBrand={showBrand}
            manage={manage}
            onMove={(b) => void move(a, b)}
            onVerify={() => verify(a)}
            onReconnect={() => setPanel({ mode: "reconnect", account: a })}
            onDisconnect={() => setLeaving(a)}
          />
        ))}
      </ul>
    );
  }

  return (
    <Card className={cx(embedded && "shadow-none")}>
      <div className="flex flex-wrap items-start justify-between gap-3 border-b border-line px-4 py-4 sm:px-5">
        <div>
          <h3 className="text-base font-semibold">Social accounts</h3>
          <p className="text-sm text-muted">Connect and manage the profiles you publish to.</p>
        </div>
        {manage ? (
          <Button size="sm" icon={<Plus size={15} aria-hidden />} onClick={() => setPanel({ mode: "add" })}>
            Add social account
          </Button>
        ) : null}
      </div>
      {pending ? (
        <p role="status" className="border-b border-line bg-warn-soft px-5 py-2 text-sm text-warn">
          ⏳ Some accounts are pending — authorize them to finish connecting.
        </p>
      ) : null}
      {body}
      <p className="flex items-start gap-2 border-t border-line px-5 py-3 text-xs text-muted">
        <Lock size={13} className="mt-0.5 shrink-0" aria-hidden />
        Accounts connect directly to each network. Credentials are verified live with the network and stored encrypted.
      </p>
      {leaving ? (
        <DisconnectDialog
          workspaceId={workspaceId}
          account={leaving}
          onClose={() => setLeaving(null)}
          onDisconnected={(purged) => {
            setLeaving(null);
            toast.success(purged ? "Account and its data removed." : "Account disconnected — its posts were kept.");
            void load();
          }}
        />
      ) : null}
    </Card>
  );
}

export default ConnectAccounts;
