// Autopilot's results over the last 90 days, and the brand's training: a brand reuses its own
// analysis; "all brands" trains a workspace-wide voice from a website and can generate from it.
import { useEffect, useState } from "react";
import { Button } from "../../components/Button";
import { Input } from "../../components/Input";
import { networkLabel, PlatformIcon } from "../../engagement/PlatformIcon";
import { errorText } from "../../foundation/api";
import {
  analyzeSite,
  generateForApproval,
  getStats,
  type AccountLite,
  type AutopilotStats,
  type BrandLite,
  type BrandProfileLite,
  type Pillar,
} from "../api";
import { connectedNetworks } from "./logic";
import { Block } from "./parts";
import { Chip } from "../../components/Chip";

export function Results({ workspaceId, brandId, configId }: { workspaceId: number; brandId: number | null; configId: number | null }) {
  const [stats, setStats] = useState<AutopilotStats | null>(null);
  useEffect(() => {
    let live = true;
    getStats(workspaceId, brandId).then(
      (s) => live && setStats(s),
      () => live && setStats(null),
    );
    return () => {
      live = false;
    };
  }, [workspaceId, brandId, configId]);
  if (!stats || !stats.generated) return null;
  const a = stats.avg_engagement_autopilot, m = stats.avg_engagement_manual;
  let compare = "";
  if (a > 0 || m > 0) {
    compare = `Avg engagement — Autopilot ${a} vs manual ${m}`;
    if (m > 0) {
      const change = Math.round((a / m - 1) * 100);
      compare += ` · ${change >= 0 ? "+" : ""}${change}%`;
    }
  }
  return (
    <Block title="Autopilot results · last 90 days">
      <dl className="grid grid-cols-2 gap-3 md:grid-cols-4">
        {[
          ["Generated", stats.generated],
          ["Published", stats.published],
          ["Approval rate", stats.approval_rate == null ? "—" : `${stats.approval_rate}%`],
          ["Pending", stats.pending],
        ].map(([k, v]) => (
          <div key={k}>
            <dt className="text-[11px] uppercase tracking-wide text-muted">{k}</dt>
            <dd className="text-lg font-semibold tabular-nums">{v}</dd>
          </div>
        ))}
      </dl>
      {compare ? <p className="mt-2 text-sm text-muted">{compare}</p> : null}
    </Block>
  );
}

export function Training({
  workspaceId,
  brand,
  brandId,
  accounts,
  go,
  reloadQueue,
}: {
  workspaceId: number;
  brand: BrandLite | null;
  brandId: number | null;
  accounts: AccountLite[];
  go: (key: string) => void;
  reloadQueue: () => void;
}) {
  const [url, setUrl] = useState("");
  const [busy, setBusy] = useState<"" | "analyze" | "generate">("");
  const [error, setError] = useState("");
  const [result, setResult] = useState<{ profile: BrandProfileLite; pillars: Pillar[] } | null>(null);
  const nets = connectedNetworks(accounts, null);
  const [chosen, setChosen] = useState<string[]>([]);
  useEffect(() => {
    const preferred = nets.filter((n) => n === "instagram" || n === "linkedin");
    setChosen(preferred.length ? preferred : nets);
  }, [accounts]); // eslint-disable-line react-hooks/exhaustive-deps

  if (brandId != null) {
    const name = brand?.name;
    return (
      <Block title="Brand training">
        {brand?.analyzed ? (
          <>
            <p className="text-sm font-medium">{name} is already trained</p>
            <p className="text-sm text-muted">Autopilot writes in this brand’s voice — no need to analyze again here. Refresh it anytime from Brands.</p>
            <Button className="mt-3" variant="secondary" size="sm" onClick={() => go("brands")}>Re-analyze in Brands</Button>
          </>
        ) : (
          <>
            <p className="text-sm font-medium">{name || "This brand"} isn’t analyzed yet</p>
            <p className="text-sm text-muted">Analyze it once in Brands so Autopilot can learn its voice, audience and topics.</p>
            <Button className="mt-3" variant="secondary" size="sm" onClick={() => go("brands")}>Analyze in Brands</Button>
          </>
        )}
      </Block>
    );
  }

  const analyze = async () => {
    setBusy("analyze");
    setError("");
    try {
      setResult(await analyzeSite(workspaceId, url.trim()));
    } catch (err) {
      setError(errorText(err, "Analyze failed. Is the backend + AI key set?"));
    } finally {
      setBusy("");
    }
  };

  const generate = async () => {
    setBusy("generate");
    setError("");
    try {
      await generateForApproval(workspaceId, chosen);
      reloadQueue();
    } catch (err) {
      setError(errorText(err, "Generation failed."));
    } finally {
      setBusy("");
    }
  };

  const p = result?.profile;
  return (
    <Block title="Brand training">
      <p className="text-sm text-muted">
        Automating all brands? Paste a website to train a workspace-wide voice — or pick a specific brand above to reuse its existing training.
      </p>
      <div className="mt-3 flex flex-wrap gap-2">
        <Input aria-label="Website" placeholder="https://yourbrand.com" className="max-w-sm" value={url} onChange={(e) => setUrl(e.target.value)} />
        <Button busy={busy === "analyze"} disabled={!url.trim()} onClick={analyze}>Analyze</Button>
      </div>
      {error ? <p role="alert" className="mt-2 text-sm text-danger">{error}</p> : null}
      {result ? (
        <div className="mt-4 grid gap-4 md:grid-cols-2">
          <div>
            <h4 className="text-sm font-semibold">Brand profile</h4>
            <dl className="mt-2 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-sm">
              <dt className="text-muted">Brand</dt><dd>{p?.brand_name || "—"}</dd>
              <dt className="text-muted">Industry</dt><dd>{p?.industry || "—"}</dd>
              <dt className="text-muted">Audience</dt><dd>{p?.audience || "—"}</dd>
              <dt className="text-muted">Tone</dt><dd>{p?.tone || "—"}</dd>
            </dl>
            {p?.keywords?.length ? <p className="mt-2 text-xs text-muted">{p.keywords.join(" · ")}</p> : null}
          </div>
          <div>
            <h4 className="text-sm font-semibold">Content pillars</h4>
            <ol className="mt-2 list-decimal pl-5 text-sm">
              {result.pillars.map((pl) => (
                <li key={pl.name}>
                  <span className="font-medium">{pl.name}</span> {pl.description ? <span className="text-muted">— {pl.description}</span> : null}
                </li>
              ))}
            </ol>
          </div>
          <div className="md:col-span-2">
            <h4 className="text-sm font-semibold">Generate posts</h4>
            <p className="text-xs text-muted">Posts are created only for your connected accounts.</p>
            {nets.length ? (
              <div className="mt-2 flex flex-wrap items-center gap-2">
                {nets.map((n) => (
                  <Chip key={n} on={chosen.includes(n)} onClick={() => setChosen((c) => (c.includes(n) ? c.filter((x) => x !== n) : [...c, n]))}>
                    <PlatformIcon platform={n} size={14} /> {networkLabel(n)}
                  </Chip>
                ))}
                <Button busy={busy === "generate"} disabled={!chosen.length} onClick={generate}>Generate for approval</Button>
              </div>
            ) : (
              <p className="mt-2 text-sm text-muted">No account connected yet. Connect one in Brands → Accounts to generate posts.</p>
            )}
          </div>
        </div>
      ) : null}
    </Block>
  );
}
