// One brand: header with its actions, live crawl progress while the service works, and the tabs.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import {
  ArrowLeft,
  BarChart3,
  Compass,
  ExternalLink,
  Globe,
  Layers,
  RotateCw,
  ShieldCheck,
  Swords,
  TriangleAlert,
} from "lucide-react";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { ComingSoonPanel } from "../../components/ComingSoonPanel";
import { LoadError, Loader } from "../../components/Loader";
import { Tabs } from "../../components/Tabs";
import { cx } from "../../components/cx";
import { errorText } from "../../foundation/api";
import { toast } from "../../foundation/toast";
import { ConnectAccounts } from "../../engagement/ConnectAccounts";
import { listAccounts, type SocialAccount } from "../../engagement/ConnectAccounts/api";
import { PlatformIcon } from "../../engagement/PlatformIcon";
import { deleteBrand, getBrand, rescanBrand, type BrandDetail } from "./api";
import { CrawlBar, CrawlPanel } from "./CrawlPanel";
import { ClientLinkButton, DeleteButton, ReportButton, ScheduleButton } from "./HeaderActions";
import { formatScanned, isCrawling } from "./logic";
import { OverviewTab } from "./OverviewTab";
import { BrandIcon } from "./parts";
import { ScrapedTab } from "./ScrapedTab";
import { SettingsTab } from "./SettingsTab";

export const TABS = [
  { key: "overview", label: "Overview" },
  { key: "strategy", label: "Strategy" },
  { key: "competitors", label: "Competitors" },
  { key: "sources", label: "Sources" },
  { key: "scraped", label: "Scraped data" },
  { key: "accounts", label: "Accounts" },
  { key: "analytics", label: "Analytics" },
  { key: "traffic", label: "Website" },
  { key: "domain", label: "Domain" },
  { key: "settings", label: "Settings" },
];

const LATER: Record<string, { icon: ReactNode; title: string; text: string }> = {
  strategy: { icon: <Compass size={24} aria-hidden />, title: "Strategy", text: "An AI content strategy for this brand, built in the background." },
  competitors: { icon: <Swords size={24} aria-hidden />, title: "Competitors", text: "Watch up to eight rivals, benchmark them and draft in your own voice." },
  sources: { icon: <Layers size={24} aria-hidden />, title: "Sources", text: "Turn single pages of the site into posts for the approval queue." },
  analytics: { icon: <BarChart3 size={24} aria-hidden />, title: "Analytics", text: "This brand's reach, engagement and best times to post." },
  traffic: { icon: <Globe size={24} aria-hidden />, title: "Website", text: "Visits, top pages and referrers from the site's tracking snippet." },
  domain: { icon: <ShieldCheck size={24} aria-hidden />, title: "Domain", text: "DNS, e-mail authentication, blocklists and registration at a glance." },
};

const RESCAN_BUDGETS = [
  { value: 8, label: "8 pages" },
  { value: 15, label: "15 pages" },
  { value: 30, label: "30 pages" },
  { value: 0, label: "All pages" },
];

const STATUS_CHIP: Record<string, string> = {
  ready: "Ready",
  scraping: "Scraping…",
  analyzing: "Analyzing…",
  error: "Error",
  new: "New",
};

function Counter({ label, value, children }: { label: string; value: ReactNode; children?: ReactNode }) {
  return (
    <Card className="flex flex-col gap-1 p-4">
      <span className="text-2xl font-semibold tabular-nums">{value}</span>
      <span className="text-xs uppercase tracking-wide text-muted">{label}</span>
      {children}
    </Card>
  );
}

export interface BrandPageProps {
  workspaceId: number;
  brandId: number;
  onBack: () => void;
  /** The brand list should load again (a crawl ended, the brand changed or went away). */
  onListStale: () => void;
  pollMs?: number;
}

export function BrandPage({ workspaceId, brandId, onBack, onListStale, pollMs = 1500 }: BrandPageProps) {
  const [detail, setDetail] = useState<BrandDetail | null>(null);
  const [failed, setFailed] = useState(false);
  const [accounts, setAccounts] = useState<SocialAccount[]>([]);
  const [tab, setTab] = useState("overview");
  const [minimised, setMinimised] = useState(false);
  const [budget, setBudget] = useState(30);
  const [rescanning, setRescanning] = useState(false);
  const [pageError, setPageError] = useState("");
  const latest = useRef(0);
  const lastDetail = useRef("");
  const staleRef = useRef(onListStale);
  staleRef.current = onListStale;

  const apply = useCallback((d: BrandDetail) => {
    setDetail(d);
    const text = d.brand.status_detail?.trim() ?? "";
    if (text && text !== lastDetail.current) {
      lastDetail.current = text;
      toast.info(text, 2200);
    }
  }, []);

  /** Loads the detail; answers whether the service is still crawling or analysing. */
  const load = useCallback(async (): Promise<boolean> => {
    const ticket = ++latest.current;
    const d = await getBrand(workspaceId, brandId);
    if (ticket === latest.current) apply(d);
    return isCrawling(d.brand.status);
  }, [workspaceId, brandId, apply]);

  const loadAccounts = useCallback(async () => {
    try {
      setAccounts(await listAccounts(workspaceId, brandId));
    } catch {
      /* the counters keep what they had */
    }
  }, [workspaceId, brandId]);

  const firstLoad = useCallback(() => {
    setFailed(false);
    load().catch(() => setFailed(true));
  }, [load]);

  useEffect(() => {
    setDetail(null);
    setTab("overview");
    lastDetail.current = "";
    firstLoad();
    void loadAccounts();
  }, [firstLoad, loadAccounts]);

  const crawling = isCrawling(detail?.brand.status);

  // Poll while the service works, only while the page is visible, and tell the list once it ends.
  useEffect(() => {
    if (!crawling) return;
    setMinimised(false);
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = () => {
      clearTimeout(timer);
      if (!stopped && document.visibilityState === "visible") timer = setTimeout(tick, pollMs);
    };
    const tick = async () => {
      try {
        if (!(await load())) return;
      } catch {
        /* silent; the next tick tries again */
      }
      schedule();
    };
    const onVisibility = () => (document.visibilityState === "visible" ? schedule() : clearTimeout(timer));
    document.addEventListener("visibilitychange", onVisibility);
    schedule();
    return () => {
      stopped = true;
      clearTimeout(timer);
      document.removeEventListener("visibilitychange", onVisibility);
      staleRef.current();
    };
  }, [crawling, load, pollMs]);

  const rescan = async () => {
    setRescanning(true);
    setPageError("");
    try {
      apply(await rescanBrand(workspaceId, brandId, budget));
      onListStale();
    } catch (err) {
      setPageError(errorText(err, "Rescan failed."));
    } finally {
      setRescanning(false);
    }
  };

  const remove = async (): Promise<boolean> => {
    setPageError("");
    try {
      await deleteBrand(workspaceId, brandId);
      onListStale();
      onBack();
      return true;
    } catch (err) {
      setPageError(errorText(err, "Delete failed."));
      return false;
    }
  };

  if (!detail) {
    return (
      <div>
        <Button variant="ghost" size="sm" icon={<ArrowLeft size={16} aria-hidden />} onClick={onBack}>
          All brands
        </Button>
        {failed ? <LoadError message="Could not load brand." onRetry={firstLoad} /> : <Loader label="Loading brand…" />}
      </div>
    );
  }

  const { brand, scrape, stats } = detail;
  const connected = accounts.filter((a) => a.status === "connected");
  const scanned = formatScanned(scrape?.finished_at);
  const primary = brand.primary_url && /^https?:\/\//i.test(brand.primary_url) ? brand.primary_url : undefined;

  return (
    <div className="flex flex-col gap-5">
      <div>
        <Button variant="ghost" size="sm" icon={<ArrowLeft size={16} aria-hidden />} onClick={onBack}>
          All brands
        </Button>
      </div>
      <header className="flex flex-wrap items-start gap-4">
        <BrandIcon brand={brand} size={56} />
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-2">
            <h2 className="truncate text-2xl font-semibold">{brand.name}</h2>
            {brand.status !== "ready" ? (
              <span
                className={cx(
                  "rounded-full px-2 py-0.5 text-xs font-semibold",
                  brand.status === "error" ? "bg-danger-soft text-danger" : "bg-accent-soft text-accent",
                )}
              >
                {STATUS_CHIP[brand.status] ?? brand.status}
              </span>
            ) : null}
          </div>
          {brand.domain ? (
            <a
              href={primary}
              target="_blank"
              rel="noopener noreferrer"
              className="inline-flex items-center gap-1 text-sm text-accent hover:underline"
            >
              {brand.domain} <ExternalLink size={12} aria-hidden />
            </a>
          ) : null}
          {brand.description ? <p className="mt-1 max-w-2xl text-sm text-muted">{brand.description}</p> : null}
          {scanned ? <p className="mt-1 text-xs text-muted">Last scanned {scanned}</p> : null}
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <div className="flex items-center">
            <Button
              size="sm"
              variant="secondary"
              icon={<RotateCw size={15} aria-hidden />}
              busy={rescanning}
              onClick={() => void rescan()}
              className="rounded-r-none"
            >
              Re-scan
            </Button>
            <select
              aria-label="Pages to crawl on re-scan"
              title="How many pages to crawl on re-scan"
              value={budget}
              onChange={(e) => setBudget(Number(e.target.value))}
              className="h-8 rounded-r-lg border border-l-0 border-line bg-surface px-2 text-sm cursor-pointer"
            >
              {RESCAN_BUDGETS.map((b) => (
                <option key={b.value} value={b.value}>
                  {b.label}
                </option>
              ))}
            </select>
          </div>
          <ReportButton workspaceId={workspaceId} brand={brand} />
          <ScheduleButton workspaceId={workspaceId} brandId={brand.id} />
          <ClientLinkButton workspaceId={workspaceId} brand={brand} />
          <DeleteButton brand={brand} onDelete={remove} />
        </div>
      </header>
      {pageError ? (
        <p role="alert" className="rounded-lg bg-danger-soft px-3 py-2 text-sm text-danger">
          {pageError}
        </p>
      ) : null}
      {brand.status === "error" && brand.status_detail ? (
        <div role="alert" className="flex flex-wrap items-center gap-3 rounded-xl border border-danger/30 bg-danger-soft px-4 py-3 text-sm text-danger">
          <TriangleAlert size={16} aria-hidden />
          <span className="min-w-0 flex-1">{brand.status_detail}</span>
          <Button size="sm" variant="secondary" disabled={rescanning} onClick={() => void rescan()}>
            {rescanning ? "Retrying…" : "Retry"}
          </Button>
        </div>
      ) : null}
      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <Counter label="Pages crawled" value={scrape?.pages_crawled ?? 0} />
        <Counter label={connected.length === 1 ? "Connected account" : "Connected accounts"} value={connected.length}>
          <div className="mt-1 flex items-center gap-1">
            {connected.slice(0, 5).map((a) => (
              <PlatformIcon key={a.id} platform={a.platform} variant="badge" size={10} title={a.platform} />
            ))}
            {connected.length > 5 ? <span className="text-xs font-semibold text-muted">+{connected.length - 5}</span> : null}
            <button
              type="button"
              onClick={() => setTab("accounts")}
              className="ml-auto text-xs font-semibold text-accent hover:underline cursor-pointer"
            >
              {connected.length ? "Manage" : "Connect"}
            </button>
          </div>
        </Counter>
        <Counter label="Posts" value={stats.posts ?? 0} />
        <Counter label="Pending approval" value={stats.pending_approval ?? 0} />
      </div>
      {crawling && !minimised ? (
        <CrawlPanel brand={brand} scrape={scrape} onMinimise={() => setMinimised(true)} />
      ) : (
        <>
          {crawling ? <CrawlBar brand={brand} scrape={scrape} onRestore={() => setMinimised(false)} /> : null}
          {crawling ? null : (
            <>
              <Tabs items={TABS} value={tab} onChange={setTab} label="Brand sections" />
              <div role="tabpanel" aria-label={TABS.find((t) => t.key === tab)?.label}>
                {tab === "overview" ? <OverviewTab workspaceId={workspaceId} detail={detail} reload={async () => void (await load())} /> : null}
                {tab === "scraped" ? <ScrapedTab scrape={scrape} /> : null}
                {tab === "accounts" ? (
                  <div className="flex flex-col gap-3">
                    <p className="text-sm text-muted">
                      Connect the social profiles for {brand.name}. These accounts are managed and published to separately from your
                      other brands.
                    </p>
                    <ConnectAccounts
                      workspaceId={workspaceId}
                      brandId={brand.id}
                      embedded
                      onChange={(list) => {
                        setAccounts(list);
                        void load().catch(() => undefined);
                      }}
                    />
                  </div>
                ) : null}
                {tab === "settings" ? (
                  <SettingsTab
                    workspaceId={workspaceId}
                    detail={detail}
                    onSaved={(d) => {
                      apply(d);
                      onListStale();
                    }}
                  />
                ) : null}
                {LATER[tab] ? <ComingSoonPanel icon={LATER[tab].icon} title={LATER[tab].title} text={LATER[tab].text} /> : null}
              </div>
            </>
          )}
        </>
      )}
    </div>
  );
}
