// Campaigns (`campaigns`): a name, colour, brand and networks; the service counts matching posts
// and posts linked from the composer, with statistics per campaign.
import { useCallback, useEffect, useState } from "react";
import { Megaphone, Trash } from "lucide-react";
import { Button, IconButton } from "../components/Button";
import { Card } from "../components/Card";
import { EmptyState } from "../components/EmptyState";
import { TextField } from "../components/Input";
import { Loader, LoadError } from "../components/Loader";
import { Select } from "../components/Select";
import { PlatformIcon, networkLabel } from "../engagement/PlatformIcon";
import { errorText } from "../foundation/api";
import { HelpPopover } from "../foundation/HelpPopover";
import type { SectionProps } from "../foundation/shell/sections";
import { toast } from "../foundation/toast";
import { addCampaign, campaignStats, deleteCampaign, listBrands, listCampaigns, type BrandRow, type Campaign, type CampaignStats } from "./organise/api";
import { plural } from "./organise/logic";
import { Chip } from "../components/Chip";

const COLOURS = ["#14110F", "#F24E29", "#FF7A54", "#22c55e", "#f59e0b", "#ef4444", "#ec4899"];
const NETWORKS = ["bluesky", "mastodon", "nostr", "instagram", "facebook", "threads", "pinterest", "youtube"];
const HELP = [
  { title: "Create a campaign", text: "Give it a brand and the channels it runs on." },
  { title: "Tracking is automatic", text: "Anything you publish to those channels is counted towards it." },
  { title: "Or assign manually", text: "Any existing Composer post can be attached to a campaign." },
  { title: "Compare performance", text: "Each card shows progress and engagement side by side." },
];

function Stats({ stats, posts }: { stats: CampaignStats; posts: number }) {
  const published = stats.by_status.published ?? 0;
  const entries = Object.entries(stats.by_status).filter(([, n]) => n > 0);
  const { likes, reposts, replies } = stats.engagement;
  return (
    <div className="flex flex-col gap-2 text-sm" data-testid="campaign-stats">
      {posts > 0 ? (
        <div>
          <div className="flex justify-between">
            <span>Published</span>
            <span>
              {published} of {posts}
            </span>
          </div>
          <div className="h-2 rounded-full bg-line">
            <div className="h-2 rounded-full bg-accent" style={{ width: `${Math.round((published / posts) * 100)}%` }} />
          </div>
        </div>
      ) : null}
      {entries.length ? (
        <div className="flex flex-wrap gap-1.5">
          {entries.map(([s, n]) => (
            <span key={s} className="rounded-full bg-bg px-2 py-0.5">
              {n} {s.replace("_", " ")}
            </span>
          ))}
        </div>
      ) : (
        <p className="text-muted">No matching posts yet — publish to this brand/channel, or assign one from the Composer.</p>
      )}
      {likes + reposts + replies > 0 ? (
        <div className="flex gap-3">
          <span title={`${likes} likes`}>♥ {likes}</span>
          <span title={`${reposts} reposts`}>⟳ {reposts}</span>
          <span title={`${replies} replies`}>💬 {replies}</span>
          <span className="text-muted">{likes + reposts + replies} total</span>
        </div>
      ) : null}
    </div>
  );
}

function CampaignCard({ workspaceId, campaign, brand, reload }: { workspaceId: number; campaign: Campaign; brand?: BrandRow; reload: () => void }) {
  const [stats, setStats] = useState<CampaignStats | null | "loading" | "failed">(null);
  const toggle = async () => {
    if (stats) return setStats(null);
    setStats("loading");
    try {
      setStats(await campaignStats(workspaceId, campaign.id));
    } catch {
      setStats("failed");
    }
  };
  const remove = async () => {
    if (!(await toast.confirm("Delete this campaign? Posts will be unlinked.", { confirmText: "Delete", danger: true }))) return;
    try {
      await deleteCampaign(workspaceId, campaign.id);
    } catch {
      // the reload shows what is left
    }
    reload();
  };
  return (
    <Card className="overflow-hidden" data-testid="campaign-card">
      <div className="h-1.5" style={{ background: campaign.color }} />
      <div className="flex flex-col gap-3 p-4">
        <div className="flex items-start justify-between gap-2">
          <div>
            <h3 className="font-semibold">{campaign.name}</h3>
            <p className="text-sm text-muted">{plural(campaign.posts, "post", "posts")}</p>
          </div>
          <IconButton label="Delete campaign" onClick={() => void remove()}>
            <Trash size={14} aria-hidden />
          </IconButton>
        </div>
        {campaign.brand_name || campaign.platforms.length ? (
          <div className="flex flex-wrap items-center gap-2 text-sm">
            {campaign.brand_name ? (
              <span className="flex items-center gap-1">
                <span aria-hidden className="h-2 w-2 rounded-full" style={{ background: brand?.accent_color || campaign.color }} />
                {campaign.brand_name}
              </span>
            ) : null}
            {campaign.platforms.map((p) => (
              <PlatformIcon key={p} platform={p} variant="badge" size={10} title={networkLabel(p)} />
            ))}
          </div>
        ) : null}
        <Button size="sm" variant="secondary" onClick={() => void toggle()}>
          {stats && stats !== "failed" ? "Hide stats" : "View stats"}
        </Button>
        {stats === "loading" ? <div className="h-16 animate-pulse rounded-xl bg-line/50" aria-label="Loading stats" /> : null}
        {stats === "failed" ? <p className="text-sm text-danger">Couldn&apos;t load stats.</p> : null}
        {stats && typeof stats === "object" ? <Stats stats={stats} posts={campaign.posts} /> : null}
      </div>
    </Card>
  );
}

export default function Campaigns({ workspaceId }: SectionProps) {
  const [list, setList] = useState<Campaign[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [brands, setBrands] = useState<BrandRow[]>([]);
  const [name, setName] = useState("");
  const [brand, setBrand] = useState("");
  const [networks, setNetworks] = useState<string[]>([]);
  const [color, setColor] = useState(COLOURS[0]);
  const [saving, setSaving] = useState(false);

  const load = useCallback(() => {
    if (!workspaceId) return;
    setFailed(false);
    listCampaigns(workspaceId).then(setList, () => setFailed(true));
  }, [workspaceId]);
  useEffect(() => {
    load();
    if (workspaceId) listBrands(workspaceId).then(setBrands, () => undefined);
  }, [load, workspaceId]);

  if (failed) return <LoadError onRetry={load} />;
  if (!workspaceId || !list) return <Loader label="Loading campaigns" />;

  const create = async () => {
    if (!name.trim()) return;
    setSaving(true);
    try {
      await addCampaign(workspaceId, { name: name.trim(), color, brand_id: brand ? Number(brand) : null, platforms: networks });
      setName("");
      setBrand("");
      setNetworks([]);
      load();
      toast.success("Campaign created.");
    } catch (err) {
      toast.error(errorText(err, "Couldn't create that campaign."));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="grid gap-6 lg:grid-cols-[minmax(0,22rem)_1fr]">
      <Card className="flex flex-col gap-3 self-start p-4">
        <div className="flex items-start justify-between gap-2">
          <div>
            <h2 className="font-semibold">New campaign</h2>
            <p className="text-sm text-muted">Posts to these channels are tracked automatically</p>
          </div>
          <HelpPopover label="How Campaigns work" entries={HELP} />
        </div>
        <TextField label="Name" placeholder="Spring launch" value={name} onChange={(e) => setName(e.target.value)} />
        <label className="flex flex-col gap-1.5 text-sm font-medium">
          <span>
            Brand <span className="font-normal text-muted"> · optional</span>
          </span>
          <Select
            value={brand}
            onChange={(e) => setBrand(e.target.value)}
            options={[{ value: "", label: "All brands" }, ...brands.map((b) => ({ value: String(b.id), label: b.domain ? `${b.name} · ${b.domain}` : b.name }))]}
          />
        </label>
        <fieldset className="flex flex-col gap-1.5">
          <legend className="text-sm font-medium">
            Social media <span className="font-normal text-muted"> · optional</span>
          </legend>
          <div className="flex flex-wrap gap-1.5">
            {NETWORKS.map((n) => {
              const on = networks.includes(n);
              return (
                <Chip key={n} on={on} onClick={() => setNetworks((l) => (on ? l.filter((x) => x !== n) : [...l, n]))}>
                  <PlatformIcon platform={n} size={12} />
                  {networkLabel(n)}
                </Chip>
              );
            })}
          </div>
        </fieldset>
        <fieldset className="flex flex-col gap-1.5">
          <legend className="text-sm font-medium">Colour</legend>
          <div className="flex gap-2">
            {COLOURS.map((c) => (
              <button
                key={c}
                type="button"
                aria-label={`Colour ${c}`}
                aria-pressed={c === color}
                onClick={() => setColor(c)}
                className={`h-7 w-7 rounded-full cursor-pointer ${c === color ? "ring-2 ring-offset-2 ring-accent" : ""}`}
                style={{ background: c }}
              />
            ))}
          </div>
        </fieldset>
        <Button disabled={saving || !name.trim()} busy={saving} onClick={() => void create()}>
          Create campaign
        </Button>
      </Card>
      {list.length === 0 ? (
        <EmptyState icon={<Megaphone size={28} aria-hidden />} title="No campaigns yet" text="Create one on the left — posts to its brand and channels get tracked automatically." />
      ) : (
        <div className="grid content-start gap-3 xl:grid-cols-2">
          {list.map((c) => (
            <CampaignCard key={c.id} workspaceId={workspaceId} campaign={c} brand={brands.find((b) => b.id === c.brand_id)} reload={load} />
          ))}
        </div>
      )}
    </div>
  );
}
