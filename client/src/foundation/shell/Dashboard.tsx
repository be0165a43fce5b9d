// The workspace shell: picks the workspace, shows the navigation and the current section.
import { Suspense, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useNavigate } from "react-router";
import { ArrowRight } from "lucide-react";
import { Button } from "../../components/Button";
import { ComingSoonPanel } from "../../components/ComingSoonPanel";
import { Loader } from "../../components/Loader";
import { useFocusTrap } from "../../components/useFocusTrap";
import { isNativeBuild } from "../../desktop/buildInfo";
import { UpdateBanner } from "../../desktop/UpdateBanner";
import { eventsUrl } from "../api";
import { HelpPanel } from "../help/HelpPanel";
import { isTypingTarget, togglesHelp } from "../help/helpModel";
import { getWorkspaceSettings, listWorkspaces, markNotificationsRead, type Branding, type Workspace } from "../api/workspaces";
import { Bell } from "../notices/Bell";
import { subscribePush, deviceNotificationPermission } from "../notices/deviceNotifications";
import { FirstRun } from "../notices/FirstRun";
import { AnnouncementBar, PlanBanner, UpgradeDialog, VoiceHint } from "../notices/Notices";
import { lazyPage, type LazyPage } from "../lazyPage";
import { logout } from "../session";
import { local, tab } from "../storage";
import { toast } from "../toast";
import { applyBrandColours, clearBrandColours } from "./branding";
import { CommandPalette } from "./CommandPalette";
import { mayLeaveComposer } from "./composerGuard";
import { readConnectionReturn } from "./connectionReturn";
import { CustomizeSidebar } from "./CustomizeSidebar";
import { Header } from "./Header";
import { SectionGuard } from "./SectionGuard";
import {
  isSidebarKey,
  normaliseKey,
  resolveSection,
  sectionTitle,
  type ResolvedSection,
  type SectionModule,
  type SectionProps,
} from "./sections";
import { Sidebar } from "./Sidebar";
import { HIDDEN_KEY, readHidden } from "./sidebarPrefs";
import { initialSection, pickWorkspace } from "./startup";

const pages = new Map<() => Promise<SectionModule>, LazyPage<SectionProps>>();

function sectionPage(key: string): LazyPage<SectionProps> | null {
  const { load } = resolveSection(key);
  if (!load) return null;
  let page = pages.get(load);
  if (!page) {
    page = lazyPage(load);
    pages.set(load, page);
  }
  return page;
}

/** Starts fetching a section's code when the pointer or focus reaches its entry. */
export function preloadSection(key: string): void {
  sectionPage(key)
    ?.preload()
    .catch(() => undefined);
}

/** The navigation as a drawer on narrow screens, modal while open. */
function MobileDrawer({ open, onClose, children }: { open: boolean; onClose: () => void; children: ReactNode }) {
  const trap = useFocusTrap<HTMLDivElement>(onClose, open);
  if (!open) return null;
  return (
    <div className="fixed inset-0 z-50 lg:hidden">
      <div className="absolute inset-0 bg-overlay" aria-hidden onClick={onClose} />
      <div ref={trap} role="dialog" aria-modal="true" aria-label="Menu" className="relative h-full w-[260px] shadow-2xl">
        {children}
      </div>
    </div>
  );
}

function placeholderAction(resolved: ResolvedSection, go: (key: string, handoff?: { tab?: string }) => void) {
  const a = resolved.placeholderAction;
  if (!a) return undefined;
  return (
    <Button variant="secondary" icon={<ArrowRight size={15} aria-hidden />} onClick={() => void go(a.go, { tab: a.tab })}>
      {a.label}
    </Button>
  );
}

export default function Dashboard() {
  const navigate = useNavigate();
  const start = useMemo(
    () => initialSection(window.location.search, window.location.hash, local.get("active_section")),
    [],
  );
  const [section, setSection] = useState(start.key);
  const [workspaces, setWorkspaces] = useState<Workspace[] | null>(null);
  const [workspace, setWorkspace] = useState<Workspace | null>(null);
  const [unread, setUnread] = useState(0);
  const [hidden, setHidden] = useState(() => readHidden());
  const [collapsed, setCollapsed] = useState(false);
  const [drawer, setDrawer] = useState(false);
  const [palette, setPalette] = useState(false);
  // The floating panels: at most one of help and the copilot is open.
  const [floating, setFloating] = useState<"help" | "copilot" | null>(null);
  const setHelp = useCallback((open: boolean | ((was: boolean) => boolean)) => {
    setFloating((f) => {
      const next = typeof open === "function" ? open(f === "help") : open;
      return next ? "help" : f === "help" ? null : f;
    });
  }, []);
  const [customize, setCustomize] = useState(false);
  const [branding, setBranding] = useState<Branding | null>(null);
  const [editPost, setEditPost] = useState<unknown>(null);
  const [prefill, setPrefill] = useState<string | null>(null);
  const [sectionTab, setSectionTab] = useState<string | null>(null);
  const [mounts, setMounts] = useState(0);
  const sectionRef = useRef(section);
  sectionRef.current = section;

  // `?go=` (installed-app shortcuts) and the return from a network's sign-in page leave the
  // address as /app#<section>.
  useEffect(() => {
    const ret = readConnectionReturn(window.location.search);
    let key = start.key;
    if (ret) {
      if (ret.kind === "success") toast.success(ret.message);
      else toast.error(ret.message);
      const frag = window.location.hash.replace(/^#/, "");
      key = ret.section || normaliseKey(frag) || "social";
      setSection(key);
    }
    if (start.fromGo || ret) navigate({ pathname: "/app", search: "", hash: `#${key}` }, { replace: true });
    // Once per mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Every change of section is remembered and mirrored in the fragment without a history entry.
  useEffect(() => {
    local.set("active_section", section);
    if (window.location.hash.replace(/^#/, "") !== section) {
      navigate({ pathname: window.location.pathname, search: window.location.search, hash: `#${section}` }, { replace: true });
    }
  }, [section, navigate]);

  useEffect(() => {
    const onHash = () => {
      const key = normaliseKey(window.location.hash.replace(/^#/, ""));
      if (key && key !== sectionRef.current) setSection(key);
    };
    window.addEventListener("hashchange", onHash);
    window.addEventListener("popstate", onHash);
    return () => {
      window.removeEventListener("hashchange", onHash);
      window.removeEventListener("popstate", onHash);
    };
  }, []);

  // The service pushes notices over an event stream; the browser reconnects on its own.
  useEffect(() => {
    const url = eventsUrl();
    if (!url || typeof EventSource === "undefined") return;
    let es: EventSource;
    try {
      es = new EventSource(url);
    } catch {
      return;
    }
    const announce = (e: MessageEvent) => window.dispatchEvent(new CustomEvent("ztv:announcement", { detail: e.data }));
    const notify = (e: MessageEvent) => window.dispatchEvent(new CustomEvent("ztv:notification", { detail: e.data }));
    es.addEventListener("announcement", announce);
    es.addEventListener("notification", notify);
    return () => es.close();
  }, []);

  useEffect(() => {
    let alive = true;
    listWorkspaces()
      .then((list) => {
        if (!alive) return;
        setWorkspaces(list);
        setWorkspace(pickWorkspace(list, local.get("active_workspace")));
      })
      .catch(() => alive && setWorkspaces([]));
    return () => {
      alive = false;
    };
  }, []);

  const workspaceId = workspace?.id ?? null;
  const role = workspace?.role ?? "";
  const workspaceIdRef = useRef(workspaceId);
  workspaceIdRef.current = workspaceId;

  // Landing section after a sign-in, and the workspace's white-label branding.
  useEffect(() => {
    if (workspaceId === null) return;
    let alive = true;
    if (tab.get("land_after_login") === "1") {
      getWorkspaceSettings(workspaceId)
        .then((s) => {
          tab.remove("land_after_login");
          const key = normaliseKey(s?.landing_page);
          if (alive && key && isSidebarKey(key)) setSection(key);
        })
        .catch(() => tab.remove("land_after_login"));
    }
    getWorkspaceSettings(workspaceId)
      .then((s) => alive && setBranding(s?.branding ?? null))
      .catch(() => undefined);
    return () => {
      alive = false;
    };
  }, [workspaceId]);

  useEffect(() => {
    applyBrandColours(branding);
  }, [branding]);

  useEffect(() => {
    const onBranding = (e: Event) => setBranding(((e as CustomEvent).detail as Branding) ?? null);
    window.addEventListener("branding-updated", onBranding);
    return () => {
      window.removeEventListener("branding-updated", onBranding);
      clearBrandColours();
    };
  }, []);

  // This device keeps its push subscription for the workspace when notifications are allowed.
  useEffect(() => {
    if (workspaceId !== null && deviceNotificationPermission() === "granted") void subscribePush(workspaceId);
  }, [workspaceId]);

  useEffect(() => {
    const reread = () => setHidden(readHidden());
    const onStorage = (e: StorageEvent) => {
      if (e.key === HIDDEN_KEY || e.key === null) reread();
    };
    window.addEventListener("ztv:sidebarprefs", reread);
    window.addEventListener("storage", onStorage);
    return () => {
      window.removeEventListener("ztv:sidebarprefs", reread);
      window.removeEventListener("storage", onStorage);
    };
  }, []);

  /**
   * Every move between sections goes through here. A hand-off into the composer (a post to
   * edit, or a text to start from) is set in the same update, so the composer mounts with it.
   */
  const go = useCallback(async (target: string, handoff?: { post?: unknown; prefill?: string; tab?: string }) => {
    const key = normaliseKey(target) || "dashboard";
    if (sectionRef.current === "composer" && key !== "composer" && !(await mayLeaveComposer())) return;
    setEditPost(handoff?.post ?? null);
    setSectionTab(handoff?.tab ?? null);
    if (key !== "composer") setPrefill(null);
    else if (handoff?.prefill !== undefined) setPrefill(handoff.prefill);
    if (key === "brands" || key === "autopilot") setMounts((m) => m + 1);
    if (key === "notifications" && workspaceIdRef.current !== null) {
      setUnread(0);
      markNotificationsRead(workspaceIdRef.current)
        .catch(() => undefined)
        .finally(() => window.dispatchEvent(new Event("ztv:notifications-read")));
    }
    setDrawer(false);
    setSection(key);
  }, []);

  const goRef = useRef(go);
  goRef.current = go;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "k") {
        e.preventDefault();
        setPalette((p) => !p);
        return;
      }
      if (e.defaultPrevented) return;
      const help = togglesHelp(e);
      if (!help && (e.ctrlKey || e.metaKey || e.altKey || isTypingTarget(e.target))) return;
      // Single keys belong to an open dialog, not to the page behind it.
      if (document.querySelector('[aria-modal="true"]')) return;
      if (help) {
        // The panel moves focus into its search field: the key must not type into it.
        e.preventDefault();
        setHelp((h) => !h);
        return;
      }
      if (e.key === "/") {
        e.preventDefault();
        setPalette(true);
      } else if (e.key === "c") {
        void goRef.current("composer");
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [setHelp]);

  const signOut = () => {
    logout();
    navigate("/login", { replace: true });
  };

  const resolved = resolveSection(section);
  const Section = sectionPage(section)?.Component ?? null;
  const props: SectionProps = {
    workspaceId,
    workspace,
    role,
    go: (k, opts) => void go(k, opts),
    tab: sectionTab,
    editPost,
    prefill,
    openInComposer: (post) => void go("composer", { post }),
    composeWith: (text) => void go("composer", { prefill: text }),
    prefillTaken: () => setPrefill(null),
    composerDone: () => {
      setEditPost(null);
      setPrefill(null);
      setSection("drafts");
    },
    options: resolved.options,
  };
  const sidebarProps = {
    current: section,
    hidden,
    unread,
    branding,
    workspaceName: workspace?.name ?? "",
    onOpen: (k: string) => void go(k),
    onPreload: preloadSection,
    onCustomize: () => setCustomize(true),
  };

  return (
    <div className="flex h-dvh overflow-hidden bg-bg text-fg">
      <div className="hidden lg:block">
        <Sidebar {...sidebarProps} collapsed={collapsed} onToggleCollapse={() => setCollapsed((c) => !c)} />
      </div>
      <MobileDrawer open={drawer} onClose={() => setDrawer(false)}>
        <Sidebar {...sidebarProps} collapsed={false} drawer onToggleCollapse={() => undefined} />
      </MobileDrawer>
      <div className="flex min-w-0 flex-1 flex-col">
        <AnnouncementBar />
        <Header
          title={sectionTitle(section)}
          role={role}
          bell={<Bell workspaceId={workspaceId} onOpen={(k) => void go(k)} onUnread={setUnread} />}
          onMenu={() => setDrawer(true)}
          onPalette={() => setPalette(true)}
          onOpen={(k) => void go(k)}
          onHelp={() => setHelp((h) => !h)}
          onLogout={signOut}
        />
        <main id="main" className="min-h-0 flex-1 overflow-y-auto" data-section={section}>
          {isNativeBuild() ? <UpdateBanner /> : null}
          <div className="mx-auto w-full max-w-7xl px-4 py-6 sm:px-6">
            <VoiceHint onStart={() => void go("copilot")} />
            <PlanBanner workspaceId={workspaceId} onBilling={() => void go("billing")} />
            <SectionGuard key={section}>
              <Suspense fallback={<Loader label="Loading…" />}>
                {workspaces === null ? (
                  <Loader label="Loading…" />
                ) : Section ? (
                  <Section key={resolved.fresh ? `${section}-${mounts}` : section} {...props} />
                ) : (
                  <ComingSoonPanel
                    icon={<resolved.icon size={24} aria-hidden />}
                    title={resolved.placeholderTitle || undefined}
                    text={resolved.placeholderText}
                    action={placeholderAction(resolved, go)}
                  />
                )}
              </Suspense>
            </SectionGuard>
          </div>
        </main>
      </div>
      <UpgradeDialog onBilling={() => void go("billing")} />
      <FirstRun workspaceId={workspaceId} onOpen={(k) => void go(k)} />
      <CommandPalette open={palette} onClose={() => setPalette(false)} onOpen={(k) => void go(k)} />
      <CustomizeSidebar open={customize} onClose={() => setCustomize(false)} />
      <HelpPanel
        open={floating === "help"}
        onOpenChange={setHelp}
        onNavigate={(k, t) => void go(k, t ? { tab: t } : undefined)}
        onGuide={() => void go("guide")}
        // Until the copilot has its floating panel, its page stands in for it.
        onCopilot={() => void go("copilot")}
      />
    </div>
  );
}
