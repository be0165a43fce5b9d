// The composer section: a three-step wizard (channels, compose, publish) beside a live
// preview. It writes new posts (one per selected brand) and edits existing ones. Unfinished
// writing is never silently lost: the shell's leave guard offers to save it, and closing the
// page sends it as a draft with a keep-alive request.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Check } from "lucide-react";
import { Button } from "../components/Button";
import { Card } from "../components/Card";
import { cx } from "../components/cx";
import { Loader } from "../components/Loader";
import { clearComposerGuard, registerComposerGuard, type ComposerGuard } from "../foundation/shell/composerGuard";
import type { SectionProps } from "../foundation/shell/sections";
import { toast } from "../foundation/toast";
import {
  autofixCaption,
  bestSlot,
  createPost,
  listAccounts,
  listBrands,
  listCampaigns,
  listCategories,
  listHashtagSets,
  listTemplates,
  nextSlots,
  readSettings,
  rescueOnExit,
  type HashtagSet,
  type PrepublishIssue,
  type Template,
} from "./Composer/api";
import { ChannelsStep } from "./Composer/ChannelsStep";
import { ComposeStep } from "./Composer/ComposeStep";
import { PrepublishDialog, TailoredReview } from "./Composer/Dialogs";
import {
  availableNetworks,
  freshState,
  hasContent,
  initialState,
  isDirty,
  rescuePayload,
  stateFromPost,
  type ComposerAccount,
  type ComposerBrand,
  type ComposerState,
  type Named,
  type Post,
} from "./Composer/model";
import { Preview } from "./Composer/Preview";
import { PublishStep } from "./Composer/PublishStep";
import { autofixPosts, publishPosts, runSend, type Intent, type SendEnv } from "./Composer/send";

const STEPS: Array<{ n: 1 | 2 | 3; label: string }> = [
  { n: 1, label: "1. Channels" },
  { n: 2, label: "2. Compose" },
  { n: 3, label: "3. Publish" },
];

function asPost(value: unknown): Post | null {
  if (!value || typeof value !== "object") return null;
  const p = value as Post;
  return Array.isArray(p.variants) ? p : null;
}

function celebrate() {
  import("canvas-confetti")
    .then((m) => m.default({ particleCount: 110, spread: 70, origin: { y: 0.75 }, disableForReducedMotion: true }))
    .catch(() => undefined);
}

type Load = "loading" | "ready" | "failed";

export default function Composer(props: SectionProps) {
  const { workspaceId, editPost, prefill, prefillTaken, composerDone, go } = props;
  const ref = useRef<ComposerState>(initialState());
  const [s, setS] = useState<ComposerState>(ref.current);
  /** Every change goes through here, so the sender always reads the latest state. */
  const patch = useCallback((p: Partial<ComposerState>) => {
    ref.current = { ...ref.current, ...p };
    setS(ref.current);
  }, []);

  const [brands, setBrands] = useState<ComposerBrand[] | null>(null);
  const [accounts, setAccounts] = useState<ComposerAccount[]>([]);
  const [accountsState, setAccountsState] = useState<Load>("loading");
  const [categories, setCategories] = useState<Named[]>([]);
  const [campaigns, setCampaigns] = useState<Named[]>([]);
  const [templates, setTemplates] = useState<Template[]>([]);
  const [hashtagSets, setHashtagSets] = useState<HashtagSet[]>([]);
  const [zone, setZone] = useState("");
  const [settingsState, setSettingsState] = useState<Load>("loading");
  const [defaultAction, setDefaultAction] = useState<string | null>(null);

  const [review, setReview] = useState<Intent | null>(null);
  const [check, setCheck] = useState<{ posts: Post[]; issues: PrepublishIssue[]; errors: number } | null>(null);
  const [fixing, setFixing] = useState(false);
  const [bestBusy, setBestBusy] = useState(false);
  const [focusMedia, setFocusMedia] = useState(0);

  const rescued = useRef(false);
  const timers = useRef<Array<ReturnType<typeof setTimeout>>>([]);
  const brandDefaulted = useRef(false);
  const timingDefaulted = useRef(false);

  const loadAccounts = useCallback(() => {
    if (!workspaceId) return;
    setAccountsState("loading");
    listAccounts(workspaceId).then(
      (list) => {
        setAccounts(list);
        setAccountsState("ready");
      },
      () => {
        setAccounts([]);
        setAccountsState("failed");
      },
    );
  }, [workspaceId]);

  useEffect(() => {
    if (!workspaceId) return;
    let alive = true;
    const keep = <T,>(p: Promise<T>, set: (v: T) => void, fallback: T) =>
      p.then(
        (v) => alive && set(v),
        () => alive && set(fallback),
      );
    keep(listBrands(workspaceId), setBrands, []);
    keep(listCategories(workspaceId), setCategories, []);
    keep(listCampaigns(workspaceId), setCampaigns, []);
    keep(listTemplates(workspaceId), setTemplates, []);
    keep(listHashtagSets(workspaceId), setHashtagSets, []);
    readSettings(workspaceId).then(
      (st) => {
        if (!alive) return;
        setZone(typeof st.timezone === "string" ? st.timezone : "");
        setDefaultAction(typeof st.default_posting_action === "string" ? st.default_posting_action : "");
        setSettingsState("ready");
      },
      () => alive && setSettingsState("failed"),
    );
    loadAccounts();
    return () => {
      alive = false;
    };
  }, [workspaceId, loadAccounts]);

  // Editing: the post handed over by a list, read in the workspace zone once that is known.
  const editing = asPost(editPost);
  const loadedEdit = useRef<unknown>(null);
  useEffect(() => {
    if (!editing || settingsState === "loading" || loadedEdit.current === editPost) return;
    loadedEdit.current = editPost;
    brandDefaulted.current = false;
    timingDefaulted.current = true;
    ref.current = stateFromPost(editing, zone);
    setS(ref.current);
  }, [editing, editPost, settingsState, zone]);

  // A prefill starts a new post with that text; while editing it is ignored.
  useEffect(() => {
    if (prefill == null || editing || ref.current.editingId !== null) return;
    patch({ caption: prefill, tab: "all", step: 1 });
    prefillTaken();
  }, [prefill, editing, patch, prefillTaken]);

  // Timing default of a new post follows the workspace's default posting action.
  useEffect(() => {
    if (timingDefaulted.current || defaultAction === null || ref.current.editingId !== null || editing) return;
    timingDefaulted.current = true;
    patch({ timing: defaultAction === "now" ? "now" : "time" });
  }, [defaultAction, editing, patch]);

  // The first brand is chosen once the list is known, once per post.
  useEffect(() => {
    if (!brands || brandDefaulted.current) return;
    if (editing && ref.current.editingId === null) return;
    brandDefaulted.current = true;
    if (ref.current.brands.length === 0 && brands.length > 0) patch({ brands: [brands[0].id] });
  }, [brands, editing, s.editingId, patch]);

  const available = useMemo(() => availableNetworks(accounts, s.brands), [accounts, s.brands]);
  const availableKey = available.join(",");
  // A new post goes to every available network by default, following the brand choice.
  useEffect(() => {
    if (ref.current.editingId !== null || editing) return;
    const nets = availableKey ? availableKey.split(",") : [];
    const tab = nets.includes(ref.current.tab) ? ref.current.tab : "all";
    patch({ networks: nets, active: nets[0] ?? "instagram", tab });
  }, [availableKey, editing, patch]);

  // One brand with a UTM template fills the UTM fields.
  const brandKey = s.brands.join(",");
  useEffect(() => {
    if (!brands || ref.current.brands.length !== 1) return;
    const utm = brands.find((b) => b.id === ref.current.brands[0])?.utm;
    if (!utm || !(utm.source || utm.medium || utm.campaign)) return;
    patch({ utm: { source: utm.source ?? "", medium: utm.medium ?? "", campaign: utm.campaign ?? "" }, utmOn: !!utm.on });
  }, [brandKey, brands, patch]);

  // The page-close rescue: ask before unloading, and send the draft as the page goes.
  const dirty = useCallback(() => !rescued.current && isDirty(ref.current), []);
  useEffect(() => {
    if (!workspaceId) return;
    const onBeforeUnload = (e: BeforeUnloadEvent) => {
      if (!dirty()) return;
      e.preventDefault();
      e.returnValue = "";
    };
    const onPageHide = () => {
      if (!dirty()) return;
      rescueOnExit(workspaceId, rescuePayload(ref.current));
      rescued.current = true;
    };
    window.addEventListener("beforeunload", onBeforeUnload);
    window.addEventListener("pagehide", onPageHide);
    return () => {
      window.removeEventListener("beforeunload", onBeforeUnload);
      window.removeEventListener("pagehide", onPageHide);
    };
  }, [workspaceId, dirty]);

  // The shell's leave guard, held while there is unsaved work and given back when there is none.
  const unsaved = isDirty(s);
  useEffect(() => {
    if (!workspaceId || !unsaved) return;
    const guard: ComposerGuard = {
      isDirty: dirty,
      saveDraft: () => createPost(workspaceId, rescuePayload(ref.current)),
    };
    registerComposerGuard(guard);
    return () => clearComposerGuard(guard);
  }, [workspaceId, unsaved, dirty]);

  useEffect(
    () => () => {
      for (const t of timers.current) clearTimeout(t);
    },
    [],
  );

  const env = (): SendEnv => ({
    workspaceId: workspaceId as number,
    zone,
    accounts,
    now: () => Date.now(),
    get: () => ref.current,
    patch,
    openReview: (intent) => setReview(intent),
    openPrepublish: (posts, issues, errors) => setCheck({ posts, issues, errors }),
    navigate: (view) => go(view),
    finish: () => composerDone(),
    celebrate,
    later: (fn, ms) => {
      timers.current.push(setTimeout(fn, ms));
    },
  });

  const send = (intent: Intent, reviewed = false) => {
    if (!workspaceId) return;
    void runSend(env(), intent, reviewed);
  };

  const content = hasContent(s);
  const canOpen = (n: 1 | 2 | 3) =>
    n <= s.step || (n === 2 && s.networks.length > 0) || (n === 3 && s.networks.length > 0 && content);

  const startFresh = async () => {
    if (hasContent(ref.current)) {
      const ok = await toast.confirm("Start a fresh post? Your current writing will be discarded.", {
        confirmText: "Start fresh",
        cancelText: "Keep writing",
        danger: true,
      });
      if (!ok) return;
    }
    patch(freshState(ref.current));
  };

  const cancelEdit = async () => {
    const ok = await toast.confirm("Discard your changes to this post?", {
      confirmText: "Yes, discard",
      cancelText: "No, keep editing",
      danger: true,
    });
    if (ok) composerDone();
  };

  const suggestBest = async () => {
    if (!workspaceId) return;
    setBestBusy(true);
    try {
      const cur = ref.current;
      const answer = await bestSlot(workspaceId, cur.brands.length === 1 ? cur.brands[0] : null);
      patch({
        timing: "time",
        scheduleAt: answer.local ?? "",
        bestTime: answer.label ? { label: answer.label, source: answer.source ?? "" } : null,
      });
    } catch {
      toast.error("Couldn't fetch a best time.");
    } finally {
      setBestBusy(false);
    }
  };

  const chooseQueue = () => {
    if (!workspaceId) return;
    patch({ timing: "queue", slots: null });
    nextSlots(workspaceId, 3).then(
      (answer) => patch({ slots: answer }),
      () => patch({ slots: { configured: false, slots: [] } }),
    );
  };

  if (!workspaceId) {
    return <p className="py-10 text-center text-sm text-muted">Choose a workspace to write a post.</p>;
  }
  if (editing && s.editingId === null) return <Loader label="Loading…" />;

  const lead = s.brands.length ? (brands ?? []).find((b) => b.id === s.brands[0]) ?? null : null;

  return (
    <div className="space-y-4" data-testid="composer">
      <div className="flex flex-wrap items-center gap-2">
        <nav aria-label="Steps" className="flex flex-wrap gap-1.5">
          {STEPS.map(({ n, label }) => (
            <button
              key={n}
              type="button"
              aria-current={s.step === n ? "step" : undefined}
              disabled={!canOpen(n)}
              onClick={() => patch({ step: n })}
              className={cx(
                "inline-flex h-9 items-center gap-1.5 rounded-full px-3.5 text-sm font-medium transition-colors",
                s.step === n ? "bg-accent text-on-accent" : "bg-surface-2 text-fg hover:bg-line",
                canOpen(n) ? "cursor-pointer" : "cursor-not-allowed opacity-50",
              )}
            >
              {n < s.step ? <Check size={14} aria-hidden /> : null}
              {label}
            </button>
          ))}
        </nav>
        {s.editingId !== null ? (
          <Button variant="ghost" className="ml-auto" onClick={() => void cancelEdit()}>
            Cancel
          </Button>
        ) : null}
      </div>

      <div className="grid gap-4 lg:grid-cols-[minmax(0,1fr)_340px]">
        <Card className="p-5">
          {s.step === 1 ? (
            <ChannelsStep
              s={s}
              patch={patch}
              brands={brands ?? []}
              accounts={accounts}
              available={available}
              accountsState={accountsState}
              onRetryAccounts={loadAccounts}
              onOpenAccounts={() => go("brands")}
              onNext={() => patch({ step: 2 })}
            />
          ) : s.step === 2 ? (
            <ComposeStep
              s={s}
              patch={patch}
              canNext={content && s.networks.length > 0}
              focusMedia={focusMedia}
              workspaceId={workspaceId}
              lead={lead}
              latest={() => ref.current}
              templates={templates}
              setTemplates={setTemplates}
              hashtagSets={hashtagSets}
              onStartFresh={() => void startFresh()}
              onBack={() => patch({ step: 1 })}
              onNext={() => patch({ step: 3 })}
            />
          ) : (
            <PublishStep
              s={s}
              patch={patch}
              zone={zone}
              brands={brands ?? []}
              accounts={accounts}
              categories={categories}
              campaigns={campaigns}
              bestBusy={bestBusy}
              onBestTime={() => void suggestBest()}
              onQueue={chooseQueue}
              onAddMedia={() => {
                patch({ step: 2 });
                setFocusMedia((f) => f + 1);
              }}
              onSend={(intent) => send(intent)}
              onStartNew={() => {
                rescued.current = false;
                patch(freshState(ref.current));
              }}
              onDone={composerDone}
              onBack={() => patch({ step: 2 })}
            />
          )}
        </Card>
        <div className="lg:sticky lg:top-4 lg:self-start">
          <Preview s={s} patch={patch} lead={lead} workspaceId={workspaceId} latest={() => ref.current} />
        </div>
      </div>

      <TailoredReview
        open={review !== null}
        s={s}
        patch={patch}
        onBack={() => setReview(null)}
        onConfirm={() => {
          const intent = review ?? "main";
          setReview(null);
          send(intent, true);
        }}
      />
      <PrepublishDialog
        open={check !== null}
        issues={check?.issues ?? []}
        errors={check?.errors ?? 0}
        fixing={fixing}
        onBack={() => setCheck(null)}
        onAnyway={() => {
          const posts = check?.posts ?? [];
          setCheck(null);
          void publishPosts(env(), posts);
        }}
        onFix={() => {
          if (!check || !workspaceId) return;
          const { posts, issues } = check;
          setFixing(true);
          void autofixPosts(posts, issues, (caption, platform) => autofixCaption(workspaceId, caption, platform)).then((fixed) => {
            setFixing(false);
            setCheck(null);
            return publishPosts(env(), fixed);
          });
        }}
      />
    </div>
  );
}
