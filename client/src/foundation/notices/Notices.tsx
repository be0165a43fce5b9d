// The workspace's notices around the sections: the announcement bar, the voice-assistant hint,
// the plan banner and the upgrade dialog. Each reads what it needs and shows nothing when that
// fails.
import { useEffect, useState, type ReactNode } from "react";
import { ArrowRight, Mic, Sparkles, X } from "lucide-react";
import { Button } from "../../components/Button";
import { Dialog } from "../../components/Dialog";
import { cx } from "../../components/cx";
import { publicGet } from "../api";
import { getEntitlements, type Entitlements } from "../api/settings";
import { local } from "../storage";
import { chooseBanner } from "./planBanner";

interface Announcement {
  id?: number | string;
  level?: string;
  message?: string;
  link_url?: string;
  link_label?: string;
}

const LEVELS: Record<string, string> = {
  info: "bg-accent text-on-accent",
  success: "bg-success text-white",
  warning: "bg-warn text-white",
};

export function AnnouncementBar() {
  const [ann, setAnn] = useState<Announcement | null>(null);
  useEffect(() => {
    let alive = true;
    const load = () => void publicGet<Announcement>("/public/announcement").then((a) => alive && setAnn(a));
    load();
    window.addEventListener("ztv:announcement", load);
    return () => {
      alive = false;
      window.removeEventListener("ztv:announcement", load);
    };
  }, []);
  if (!ann || ann.id === undefined || ann.id === null || String(ann.id) === local.get("ann_dismissed")) return null;
  return (
    <div role="status" className={cx("flex items-center gap-3 px-4 py-2 text-sm", LEVELS[ann.level ?? ""] ?? LEVELS.info)}>
      <p className="min-w-0 flex-1">
        {ann.message}
        {ann.link_url ? (
          <a href={ann.link_url} target="_blank" rel="noopener noreferrer" className="ml-2 font-semibold underline">
            {ann.link_label || "Learn more"}
          </a>
        ) : null}
      </p>
      <button
        type="button"
        aria-label="Dismiss announcement"
        onClick={() => {
          local.set("ann_dismissed", String(ann.id));
          setAnn(null);
        }}
        className="rounded p-1 opacity-80 hover:opacity-100 cursor-pointer"
      >
        <X size={16} aria-hidden />
      </button>
    </div>
  );
}

function voiceAvailable(): boolean {
  const w = window as unknown as Record<string, unknown>;
  return !!(w.SpeechRecognition || w.webkitSpeechRecognition) && "speechSynthesis" in window;
}

export function VoiceHint({ onStart }: { onStart: () => void }) {
  const [shown, setShown] = useState(() => voiceAvailable() && local.get("voice_hint_off") !== "1");
  if (!shown) return null;
  return (
    <div className="mb-4 flex items-center gap-3 rounded-xl border border-line bg-surface px-4 py-3">
      <span className="flex h-9 w-9 items-center justify-center rounded-full bg-accent-soft text-accent">
        <Mic size={18} aria-hidden />
      </span>
      <div className="min-w-0 flex-1">
        <p className="text-sm font-semibold">Try the voice assistant</p>
        <p className="text-xs text-muted">Talk to your Copilot hands-free — ask, draft, publish by voice.</p>
      </div>
      <Button size="sm" onClick={onStart}>
        Start
      </Button>
      <button
        type="button"
        aria-label="Dismiss"
        onClick={() => {
          local.set("voice_hint_off", "1");
          setShown(false);
        }}
        className="rounded p-1 text-muted hover:text-fg cursor-pointer"
      >
        <X size={16} aria-hidden />
      </button>
    </div>
  );
}

export function PlanBanner({ workspaceId, onBilling }: { workspaceId: number | null; onBilling: () => void }) {
  const [ent, setEnt] = useState<Entitlements | null>(null);
  useEffect(() => {
    if (workspaceId === null) return;
    let alive = true;
    const load = () =>
      getEntitlements(workspaceId)
        .then((e) => alive && setEnt(e))
        .catch(() => alive && setEnt(null));
    void load();
    window.addEventListener("ztv:entitlements-refresh", load);
    return () => {
      alive = false;
      window.removeEventListener("ztv:entitlements-refresh", load);
    };
  }, [workspaceId]);
  const banner = chooseBanner(ent);
  if (!banner) return null;
  let tone = "border-line bg-surface-2 text-fg";
  let text: ReactNode;
  let button = "Upgrade";
  if (banner.kind === "trial") {
    tone = banner.urgent ? "border-warn/40 bg-warn-soft text-fg" : "border-accent/30 bg-accent-soft text-fg";
    text = (
      <>
        You're on a <b>{banner.plan}</b> free trial — <b>{banner.days}</b>. No card needed until you upgrade.
      </>
    );
    button = "Upgrade now";
  } else if (banner.kind === "free") {
    tone = "border-warn/40 bg-warn-soft text-fg";
    text = (
      <>
        You're on the <b>Free</b> plan with limited capacity. Upgrade to unlock more profiles, brands and features.
      </>
    );
    button = "See plans";
  } else {
    if (banner.full) tone = "border-warn/40 bg-warn-soft text-fg";
    text = (
      <>
        {banner.full ? "You've used all" : "You've used"}{" "}
        <b>
          {banner.used} of {banner.limit}
        </b>{" "}
        {banner.words}
        {banner.full ? " on your plan. Upgrade to add more." : "."}
      </>
    );
  }
  return (
    <div className={cx("mb-4 flex flex-wrap items-center gap-3 rounded-xl border px-4 py-2.5 text-sm", tone)} data-testid="plan-banner">
      <Sparkles size={16} aria-hidden className="text-accent" />
      <p className="min-w-0 flex-1">{text}</p>
      <Button size="sm" variant="secondary" onClick={onBilling}>
        {button}
      </Button>
    </div>
  );
}

export function UpgradeDialog({ onBilling }: { onBilling: () => void }) {
  const [message, setMessage] = useState<string | null>(null);
  useEffect(() => {
    const onUpgrade = (e: Event) => {
      const detail = (e as CustomEvent<{ message?: string }>).detail;
      setMessage(detail?.message || "You've reached your plan limit.");
    };
    window.addEventListener("ztv:upgrade", onUpgrade);
    return () => window.removeEventListener("ztv:upgrade", onUpgrade);
  }, []);
  return (
    <Dialog
      open={message !== null}
      onClose={() => setMessage(null)}
      title="Time to upgrade"
      size="sm"
      footer={
        <>
          <Button variant="ghost" onClick={() => setMessage(null)}>
            Maybe later
          </Button>
          <Button
            icon={<ArrowRight size={15} aria-hidden />}
            onClick={() => {
              setMessage(null);
              onBilling();
            }}
          >
            See plans &amp; upgrade
          </Button>
        </>
      }
    >
      <p className="text-sm text-muted">{message}</p>
    </Dialog>
  );
}
