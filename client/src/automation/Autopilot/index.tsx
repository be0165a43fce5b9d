// Autopilot (`autopilothub`): a brand's (or every brand's) hands-free posting. The page loads the
// settings record of the chosen brand and saves the whole record on every change; the Approvals
// tab holds the posts waiting for an OK, as a list or a month calendar.
import { useCallback, useEffect, useRef, useState } from "react";
import { Loader, LoadError } from "../../components/Loader";
import { Tabs } from "../../components/Tabs";
import { errorText } from "../../foundation/api";
import type { SectionProps } from "../../foundation/shell/sections";
import { toast } from "../../foundation/toast";
import {
  getConfig,
  listAccounts,
  listBrands,
  listConfigs,
  listQueue,
  listSources,
  readTimezone,
  runAutopilot,
  saveConfig,
  type AccountLite,
  type AutopilotConfig,
  type BrandLite,
  type ContentSource,
  type QueuePost,
} from "../api";
import { connectedNetworks, delivery, fullRecord, postsADay, type Settings } from "./logic";
import { Counter, HowItWorks } from "./parts";
import { ApprovalTab } from "./ApprovalTab";
import { SetupTab } from "./SetupTab";

const HOW: Array<[string, string]> = [
  ["Pick brand & accounts", "Choose what Autopilot is allowed to post to."],
  ["Choose a content source", "Brand voice (AI writes) or a feed / sitemap / page for fresh items — Auto-detect finds one."],
  ["Set the cadence", "Posts per day, best time, and an optional focus prompt."],
  ["Turn it on", "Posts wait in Approvals by default — or publish automatically if you enable it."],
];

export default function Autopilot({ workspaceId, go }: SectionProps) {
  const [config, setConfig] = useState<Settings | null>(null);
  const [configId, setConfigId] = useState<number | null>(null);
  const [brandId, setBrandId] = useState<number | null>(null);
  const [brands, setBrands] = useState<BrandLite[]>([]);
  const [accounts, setAccounts] = useState<AccountLite[]>([]);
  const [feeds, setFeeds] = useState<ContentSource[]>([]);
  const [configs, setConfigs] = useState<AutopilotConfig[]>([]);
  const [queue, setQueue] = useState<QueuePost[]>([]);
  const [zone, setZone] = useState("");
  const [failed, setFailed] = useState(false);
  const [tab, setTab] = useState("approvals");
  const [running, setRunning] = useState(false);
  const accountsRef = useRef<AccountLite[]>([]);

  const reloadQueue = useCallback(() => {
    if (workspaceId) listQueue(workspaceId).then(setQueue, () => undefined);
  }, [workspaceId]);

  const reloadConfigs = useCallback(() => {
    if (workspaceId) listConfigs(workspaceId).then(setConfigs, () => undefined);
  }, [workspaceId]);

  // Loads a settings record; an empty network list is filled with the connected ones (shown, saved
  // only with the next change).
  const show = useCallback((c: AutopilotConfig, brand: number | null) => {
    const record = fullRecord(c);
    if (!record.platforms.length) record.platforms = connectedNetworks(accountsRef.current, brand);
    setConfigId(c.id ?? null);
    setBrandId(brand);
    setConfig(record);
  }, []);

  const loadBrand = useCallback(
    (brand: number | null) => {
      if (!workspaceId) return;
      getConfig(workspaceId, brand).then(
        (c) => show(c, brand),
        (err: unknown) => {
          if (brand != null) toast.error(errorText(err, "Couldn't load this brand's autopilot."));
        },
      );
    },
    [workspaceId, show],
  );

  const load = useCallback(() => {
    if (!workspaceId) return;
    setFailed(false);
    const quiet = <T,>(p: Promise<T[]>) => p.catch(() => [] as T[]);
    Promise.all([
      getConfig(workspaceId, null),
      quiet(listAccounts(workspaceId)),
      quiet(listBrands(workspaceId)),
      quiet(listSources(workspaceId)),
      quiet(listConfigs(workspaceId)),
      quiet(listQueue(workspaceId)),
      readTimezone(workspaceId).catch(() => ""),
    ]).then(
      ([all, acc, br, fd, cf, q, tz]) => {
        accountsRef.current = acc;
        setAccounts(acc);
        setBrands(br);
        setFeeds(fd);
        setConfigs(cf);
        setQueue(q);
        setZone(tz);
        const first = cf.find((c) => c.enabled);
        if (first && first.brand_id != null) loadBrand(first.brand_id);
        else show(all, null);
      },
      () => setFailed(true),
    );
  }, [workspaceId, loadBrand, show]);

  useEffect(load, [load]);

  const save = useCallback(
    (patch: Partial<Settings>) => {
      if (!workspaceId || !config) return;
      const next = { ...config, ...patch };
      setConfig(next);
      saveConfig(workspaceId, fullRecord(next)).then(reloadConfigs, () => toast.error("Couldn't save autopilot settings."));
    },
    [workspaceId, config, reloadConfigs],
  );

  const runNow = useCallback(async () => {
    if (!workspaceId) return;
    setRunning(true);
    try {
      const r = await runAutopilot(workspaceId, brandId);
      if (r.skipped) toast.info(r.detail || "You have posts pending approval — clear them first.");
      else {
        const n = r.created ?? 0;
        toast.success(`Autopilot created ${n} ${n === 1 ? "post" : "posts"} → ${r.auto_published ? "Published" : "Approvals"}.`);
      }
      reloadQueue();
    } catch (err) {
      toast.error(errorText(err, "Autopilot run failed."));
    } finally {
      setRunning(false);
    }
  }, [workspaceId, brandId, reloadQueue]);

  if (failed) return <LoadError onRetry={load} />;
  if (!config || !workspaceId) return <Loader label="Loading Autopilot" />;

  const mode = delivery(config);
  return (
    <div className="mx-auto flex w-full max-w-6xl flex-col gap-5 p-4 md:p-6">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h1 className="font-display text-2xl font-bold">Autopilot</h1>
          <p className="text-sm text-muted">Fresh on-brand posts every day — you stay in control.</p>
        </div>
        <HowItWorks label="How Autopilot works" steps={HOW} />
      </div>
      <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
        <Counter label="Status" value={config.enabled ? "On" : "Off"} />
        <Counter label="Posts / day" value={config.platforms.length ? postsADay(config) : "—"} />
        <Counter label="Pending approval" value={queue.length} onClick={() => setTab("approvals")} />
        <Counter label="Delivery" value={mode === "auto" ? "Auto-publish" : "Approvals"} />
      </div>
      <Tabs
        label="Autopilot"
        value={tab}
        onChange={setTab}
        items={[
          { key: "approvals", label: `Approvals (${queue.length})` },
          { key: "setup", label: "Setup & training" },
        ]}
      />
      {tab === "approvals" ? (
        <ApprovalTab
          workspaceId={workspaceId}
          queue={queue}
          setQueue={setQueue}
          reload={reloadQueue}
          running={running}
          onRun={runNow}
          onSetup={() => setTab("setup")}
        />
      ) : (
        <SetupTab
          workspaceId={workspaceId}
          config={config}
          configId={configId}
          brandId={brandId}
          brands={brands}
          accounts={accounts}
          feeds={feeds}
          setFeeds={setFeeds}
          configs={configs}
          zone={zone}
          running={running}
          save={save}
          onBrand={loadBrand}
          onRun={runNow}
          reloadQueue={reloadQueue}
          go={go}
        />
      )}
    </div>
  );
}
