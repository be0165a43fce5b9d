// Bulk duplicate (`bulkduplicate`): copy chosen posts of one brand on one network to another brand
// with a usable account there, optionally shifting their schedule or landing them as drafts.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Copy, ImageOff } from "lucide-react";
import { Button } from "../components/Button";
import { Card } from "../components/Card";
import { EmptyState } from "../components/EmptyState";
import { Input } from "../components/Input";
import { Loader } from "../components/Loader";
import { Select } from "../components/Select";
import { Switch } from "../components/Switch";
import { Tabs } from "../components/Tabs";
import { networkLabel } from "../engagement/PlatformIcon";
import { errorText } from "../foundation/api";
import { HelpPopover } from "../foundation/HelpPopover";
import type { SectionProps } from "../foundation/shell/sections";
import { toast } from "../foundation/toast";
import {
  duplicatePosts,
  listAccounts,
  listBrands,
  listCategories,
  previewDuplicate,
  type AccountRow,
  type BrandRow,
  type Category,
  type DupPreview,
  type DupStatus,
} from "./organise/api";
import { duplicateMessage, firstWithPosts, latestOnly, plural } from "./organise/logic";

const TABS: Array<{ key: DupStatus; label: string }> = [
  { key: "scheduled", label: "Scheduled" },
  { key: "draft", label: "Drafts" },
  { key: "published", label: "Published" },
];
const HELP = [
  { title: "Pick the source brand", text: "Its connected networks appear right below." },
  { title: "Choose a network", text: "That brand's posts load below — tick the ones you want to copy." },
  { title: "Pick the destination", text: "Only brands with a connected account on that same network are listed." },
  { title: "Shift or draft", text: "Optionally move the schedule or land copies as drafts, then Duplicate." },
];

const usable = (a: AccountRow) => a.status === "connected" && a.publishable !== false;

function BrandChip({ brand, on, onClick }: { brand: BrandRow; on: boolean; onClick: () => void }) {
  const src = brand.favicon_url || brand.logo_url;
  return (
    <button
      type="button"
      aria-pressed={on}
      onClick={onClick}
      data-testid="brand-chip"
      className={`flex items-center gap-2 rounded-full border px-3 py-1.5 text-sm cursor-pointer ${on ? "border-accent bg-accent-soft" : "border-line"}`}
    >
      {src ? (
        <img src={src} alt="" className="h-5 w-5 rounded" />
      ) : (
        <span aria-hidden className="flex h-5 w-5 items-center justify-center rounded text-[10px] font-bold text-white" style={{ background: brand.accent_color || "#6366f1" }}>
          {(brand.name || "?").slice(0, 1).toUpperCase()}
        </span>
      )}
      {brand.name || "Untitled brand"}
    </button>
  );
}

function PostImage({ url }: { url?: string | null }) {
  const [broken, setBroken] = useState(false);
  if (!url) return <ImageOff size={18} aria-hidden className="text-muted" />;
  if (broken) return null;
  return <img src={url} alt="" className="h-10 w-10 rounded object-cover" onError={() => setBroken(true)} />;
}

export default function BulkDuplicate({ workspaceId }: SectionProps) {
  const [brands, setBrands] = useState<BrandRow[] | null>(null);
  const [accounts, setAccounts] = useState<AccountRow[]>([]);
  const [categories, setCategories] = useState<Category[]>([]);
  const [source, setSource] = useState<number | null>(null);
  const [network, setNetwork] = useState("");
  const [status, setStatus] = useState<DupStatus>("scheduled");
  const [pillar, setPillar] = useState("");
  const [dest, setDest] = useState<number | null>(null);
  const [destPillar, setDestPillar] = useState("");
  const [shift, setShift] = useState("0");
  const [asDraft, setAsDraft] = useState(false);
  const [preview, setPreview] = useState<DupPreview | null>(null);
  const [loading, setLoading] = useState(false);
  const [picked, setPicked] = useState<Set<number>>(new Set());
  const [running, setRunning] = useState(false);
  const guard = useRef(latestOnly());
  const seenPair = useRef(new Set<string>());

  useEffect(() => {
    if (!workspaceId) return;
    listBrands(workspaceId).then(setBrands, () => setBrands([]));
    listAccounts(workspaceId).then(setAccounts, () => setAccounts([]));
    listCategories(workspaceId).then(setCategories, () => setCategories([]));
  }, [workspaceId]);

  const networksOf = useCallback(
    (brand: number | null) => [...new Set(accounts.filter((a) => usable(a) && a.brand_id === brand).map((a) => a.platform))].sort(),
    [accounts],
  );
  const sourceNetworks = useMemo(() => networksOf(source), [networksOf, source]);
  const destinations = useMemo(
    () => (brands ?? []).filter((b) => network && accounts.some((a) => usable(a) && a.brand_id === b.id && a.platform === network)),
    [brands, accounts, network],
  );
  const destAccount = accounts.find((a) => usable(a) && a.brand_id === dest && a.platform === network);

  useEffect(() => {
    if (!workspaceId || source == null || !network) return;
    const n = guard.current.next();
    setLoading(true);
    previewDuplicate(workspaceId, {
      platform: network,
      source_brand_id: source,
      source_pillar_id: pillar ? Number(pillar) : null,
      dest_brand_id: dest,
      status,
    }).then(
      (p) => {
        if (!guard.current.current(n)) return;
        const pair = `${source}:${network}`;
        if (!seenPair.current.has(pair)) {
          seenPair.current.add(pair);
          if (!(p.status_counts[status] ?? 0)) {
            const better = firstWithPosts(p.status_counts, ["scheduled", "published", "draft"]);
            if (better && better !== status) {
              setStatus(better);
              return;
            }
          }
        }
        setPreview(p);
        setPicked(new Set());
        setLoading(false);
      },
      () => {
        if (!guard.current.current(n)) return;
        setPreview({ status_counts: {}, posts: [] });
        setPicked(new Set());
        setLoading(false);
      },
    );
  }, [workspaceId, source, network, pillar, status, dest]);

  if (!workspaceId || brands === null) return <Loader label="Loading brands" />;
  if (!accounts.some(usable)) {
    return <EmptyState icon={<Copy size={28} aria-hidden />} title="Connect an account first" text="There's nothing to duplicate between yet." />;
  }

  const chooseSource = (id: number) => {
    setSource(id);
    const nets = networksOf(id);
    setNetwork((cur) => (nets.includes(cur) ? cur : (nets[0] ?? "")));
    setDest(null);
    setPreview(null);
  };
  const sourceBrand = brands.find((b) => b.id === source);
  const destBrand = brands.find((b) => b.id === dest);
  const posts = preview?.posts ?? [];
  const label = networkLabel(network);
  const canRun = Boolean(network && dest != null && destAccount && picked.size > 0 && !running);

  const run = async () => {
    if (!canRun || !destBrand || source == null) return;
    const ok = await toast.confirm(`Duplicate ${plural(picked.size, "post", "posts")} to ${destBrand.name}?`, { confirmText: "Duplicate" });
    if (!ok) return;
    setRunning(true);
    try {
      const r = await duplicatePosts(workspaceId, {
        platform: network,
        source_brand_id: source,
        source_pillar_id: pillar ? Number(pillar) : null,
        dest_brand_id: dest,
        dest_pillar_id: destPillar ? Number(destPillar) : null,
        status,
        shift_days: Number(shift) || 0,
        as_draft: asDraft,
        post_ids: [...picked],
      });
      toast.success(duplicateMessage(r));
      setPicked(new Set());
    } catch (err) {
      toast.error(errorText(err, "Couldn't duplicate."));
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="flex flex-col gap-4">
      <Card className="flex flex-col gap-3 p-4" role="region" aria-label="Which brand to copy from?">
        <div className="flex items-center justify-between gap-2">
          <h2 className="font-semibold">Which brand to copy from?</h2>
          <HelpPopover label="How bulk duplicate works" entries={HELP} />
        </div>
        <div className="flex flex-wrap gap-2">
          {brands.map((b) => (
            <BrandChip key={b.id} brand={b} on={b.id === source} onClick={() => chooseSource(b.id)} />
          ))}
        </div>
      </Card>
      {sourceBrand ? (
        <Card className="flex flex-col gap-3 p-4">
          <h2 className="font-semibold">Which connected network?</h2>
          {sourceNetworks.length === 0 ? (
            <p className="text-sm text-muted">{sourceBrand.name} has no connected network to copy from.</p>
          ) : (
            <div className="flex flex-wrap gap-2">
              {sourceNetworks.map((n) => (
                <Button key={n} size="sm" variant={n === network ? "primary" : "secondary"} aria-pressed={n === network} onClick={() => setNetwork(n)}>
                  {networkLabel(n)}
                </Button>
              ))}
            </div>
          )}
          {network ? (
            <div className="flex flex-wrap items-end gap-3">
              <Tabs
                label="Which posts"
                value={status}
                onChange={(k) => setStatus(k as DupStatus)}
                items={TABS.map((t) => ({ key: t.key, label: `${t.label} ${preview?.status_counts[t.key] ?? 0}` }))}
              />
              <label className="flex flex-col gap-1 text-sm font-medium">
                Category
                <Select value={pillar} onChange={(e) => setPillar(e.target.value)} options={[{ value: "", label: "Any category" }, ...categories.map((c) => ({ value: String(c.id), label: c.name }))]} />
              </label>
            </div>
          ) : null}
        </Card>
      ) : null}
      {sourceBrand && network ? (
        <Card className="flex flex-col gap-3 p-4">
          <div className="flex items-center justify-between">
            <h2 className="font-semibold">Pick the posts to duplicate</h2>
            <span className="text-sm text-muted">
              {picked.size} of {posts.length} selected
            </span>
          </div>
          {loading && !preview ? (
            [0, 1, 2].map((i) => <div key={i} className="h-12 animate-pulse rounded-xl bg-line/50" />)
          ) : posts.length === 0 ? (
            <p className="text-sm text-muted">
              No {label} {status} posts for {sourceBrand.name}.
            </p>
          ) : (
            <>
              <Button size="sm" variant="ghost" className="self-start" onClick={() => setPicked(picked.size === posts.length ? new Set() : new Set(posts.map((p) => p.id)))}>
                {picked.size === posts.length ? "Unselect all" : "Select all"}
              </Button>
              <ul className="flex flex-col gap-1">
                {posts.map((p) => (
                  <li key={p.id}>
                    <label className="flex cursor-pointer items-center gap-3 rounded-xl p-2 hover:bg-bg" data-testid="duplicate-row">
                      <input
                        type="checkbox"
                        checked={picked.has(p.id)}
                        onChange={(e) =>
                          setPicked((s) => {
                            const next = new Set(s);
                            if (e.target.checked) next.add(p.id);
                            else next.delete(p.id);
                            return next;
                          })
                        }
                      />
                      <PostImage url={p.image_url} />
                      <span className="min-w-0 flex-1">
                        {p.concept ? <span className="block font-medium">{p.concept}</span> : null}
                        <span className="block truncate text-sm text-muted">{p.caption || "No caption"}</span>
                      </span>
                      <span className="text-sm text-muted">
                        {p.scheduled_at ? new Date(p.scheduled_at).toLocaleDateString(undefined, { month: "short", day: "numeric" }) : p.status}
                      </span>
                    </label>
                  </li>
                ))}
              </ul>
            </>
          )}
        </Card>
      ) : null}
      {sourceBrand && network ? (
        <Card className="flex flex-col gap-3 p-4" role="region" aria-label="Copy to which brand & account?">
          <h2 className="font-semibold">Copy to which brand &amp; account?</h2>
          {destinations.length === 0 ? (
            <p className="text-sm text-muted">No brand has a connected {label} account to copy to. Connect one first.</p>
          ) : (
            <div className="flex flex-wrap gap-2">
              {destinations.map((b) => (
                <BrandChip key={b.id} brand={b} on={b.id === dest} onClick={() => setDest(b.id)} />
              ))}
            </div>
          )}
          {dest != null && dest === source ? (
            <p className="text-sm text-muted">Same brand — copies re-post to this account. Shift the schedule or land as drafts below.</p>
          ) : null}
          {destAccount ? (
            <p className="text-sm">
              Copies go to <strong>@{destAccount.handle}</strong> on {label}
            </p>
          ) : null}
          <div className="flex flex-wrap items-end gap-4">
            <label className="flex flex-col gap-1 text-sm font-medium">
              Category
              <Select value={destPillar} onChange={(e) => setDestPillar(e.target.value)} options={[{ value: "", label: "Keep original" }, ...categories.map((c) => ({ value: String(c.id), label: c.name }))]} />
            </label>
            <label className="flex flex-col gap-1 text-sm font-medium">
              Shift schedule
              <span className="flex items-center gap-2">
                <Input type="number" value={shift} onChange={(e) => setShift(e.target.value)} className="w-24" />
                days
              </span>
            </label>
            <span className="flex items-center gap-2 text-sm font-medium">
              <Switch checked={asDraft} onChange={setAsDraft} label="Land as drafts" /> Land as drafts
            </span>
          </div>
        </Card>
      ) : null}
      <div className="sticky bottom-0 flex flex-wrap items-center justify-between gap-3 rounded-2xl border border-line bg-surface p-3">
        <span className="text-sm">
          {plural(picked.size, "post", "posts")} selected
          {status === "published" ? " · land as drafts to review" : ""}
          {dest != null && !destAccount ? " · destination has no connected account" : ""}
        </span>
        <Button disabled={!canRun} busy={running} onClick={() => void run()}>
          Duplicate {picked.size} post(s)
        </Button>
      </div>
    </div>
  );
}
