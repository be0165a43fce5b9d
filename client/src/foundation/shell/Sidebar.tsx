// Workspace navigation: groups of sections, customiser, collapse control, version line.
import { PanelLeftClose, PanelLeftOpen, SlidersHorizontal } from "lucide-react";
import { BrandLockup, BrandMark } from "../../components/BrandMark";
import { cx } from "../../components/cx";
import { isNativeBuild } from "../../desktop/buildInfo";
import { VersionLine } from "../../desktop/VersionLine";
import type { Branding } from "../api/workspaces";
import { GROUPS, SIDEBAR, type SectionDef } from "./sections";

/** Groups in order with their visible items; groups left empty by the hidden set are dropped. */
export function visibleGroups(hidden: Set<string>): Array<{ label: string; items: SectionDef[] }> {
  return GROUPS.map((g) => ({
    label: g,
    items: SIDEBAR.filter((s) => s.group === g && (s.key === "dashboard" || !hidden.has(s.key))),
  })).filter((g) => g.items.length > 0);
}

function Logo({ branding, collapsed, onHome }: { branding: Branding | null; collapsed: boolean; onHome: () => void }) {
  const wl = branding?.enabled && (branding.logo_url || branding.name) ? branding : null;
  let content;
  if (wl?.logo_url) content = <img src={wl.logo_url} alt={wl.name || "Logo"} className="max-h-8 max-w-full object-contain" />;
  else if (wl?.name)
    content = collapsed ? (
      <span className="flex h-8 w-8 items-center justify-center rounded-lg bg-accent text-sm font-bold text-on-accent">
        {wl.name.slice(0, 1).toUpperCase()}
      </span>
    ) : (
      <span className="truncate font-display text-lg font-bold">{wl.name}</span>
    );
  else content = collapsed ? <BrandMark /> : <BrandLockup />;
  return (
    <button type="button" onClick={onHome} aria-label="Dashboard" className="flex h-10 min-w-0 items-center rounded-lg px-1 cursor-pointer">
      {content}
    </button>
  );
}

export interface SidebarProps {
  current: string;
  hidden: Set<string>;
  collapsed: boolean;
  unread: number;
  branding: Branding | null;
  workspaceName: string;
  onOpen: (key: string) => void;
  /** Called when an entry is about to be chosen (pointer over it or keyboard focus). */
  onPreload?: (key: string) => void;
  onToggleCollapse: () => void;
  onCustomize: () => void;
  /** In the narrow-screen drawer the collapse control makes no sense. */
  drawer?: boolean;
}

export function Sidebar({
  current,
  hidden,
  collapsed,
  unread,
  branding,
  workspaceName,
  onOpen,
  onPreload,
  onToggleCollapse,
  onCustomize,
  drawer,
}: SidebarProps) {
  const groups = visibleGroups(hidden);
  const count = unread > 9 ? "9+" : String(unread);
  return (
    <nav
      aria-label="Workspace"
      className={cx(
        "flex h-full flex-col border-r border-line bg-surface transition-[width] duration-200",
        collapsed ? "w-[76px]" : "w-[260px]",
      )}
    >
      <div className={cx("flex h-16 shrink-0 items-center gap-2 px-4", collapsed && "justify-center px-2")}>
        <Logo branding={branding} collapsed={collapsed} onHome={() => onOpen("dashboard")} />
      </div>
      {!collapsed && workspaceName ? (
        <p className="-mt-2 mb-2 truncate px-5 text-xs text-muted" title={workspaceName}>
          {workspaceName}
        </p>
      ) : null}
      <div className="min-h-0 flex-1 overflow-y-auto px-3 pb-3">
        {groups.map((g) => (
          <div key={g.label || "general"} className="mt-3 first:mt-0">
            {g.label && !collapsed ? (
              <p className="px-3 pb-1 text-[11px] font-semibold uppercase tracking-wider text-muted">{g.label}</p>
            ) : null}
            {g.label && collapsed ? <div className="mx-3 mb-2 border-t border-line" /> : null}
            <ul className="space-y-0.5">
              {g.items.map((s) => {
                const Icon = s.icon;
                const active = s.key === current;
                return (
                  <li key={s.key}>
                    <button
                      type="button"
                      data-tour={s.key}
                      aria-current={active ? "page" : undefined}
                      title={collapsed ? s.label : undefined}
                      aria-label={collapsed ? s.label : undefined}
                      onClick={() => onOpen(s.key)}
                      onPointerEnter={() => onPreload?.(s.key)}
                      onFocus={() => onPreload?.(s.key)}
                      className={cx(
                        "relative flex w-full items-center gap-3 rounded-lg px-3 py-2 text-sm font-medium transition-colors cursor-pointer",
                        collapsed && "justify-center px-0",
                        active ? "bg-accent-soft text-accent" : "text-muted hover:bg-surface-2 hover:text-fg",
                      )}
                    >
                      <Icon size={18} aria-hidden className="shrink-0" />
                      {collapsed ? null : <span className="min-w-0 flex-1 truncate text-left">{s.label}</span>}
                      {s.key === "notifications" && unread > 0 ? (
                        collapsed ? (
                          <span className="absolute right-4 top-1.5 h-2 w-2 rounded-full bg-danger" aria-label={`${count} unread`} />
                        ) : (
                          <span className="rounded-full bg-danger px-1.5 text-[11px] font-semibold text-white" aria-label={`${count} unread`}>
                            {count}
                          </span>
                        )
                      ) : null}
                    </button>
                  </li>
                );
              })}
            </ul>
          </div>
        ))}
      </div>
      <div className="shrink-0 space-y-1 border-t border-line p-3">
        <button
          type="button"
          onClick={onCustomize}
          title={collapsed ? "Customize" : undefined}
          aria-label={collapsed ? "Customize" : undefined}
          className={cx(
            "flex w-full items-center gap-3 rounded-lg px-3 py-2 text-sm text-muted hover:bg-surface-2 hover:text-fg cursor-pointer",
            collapsed && "justify-center px-0",
          )}
        >
          <SlidersHorizontal size={17} aria-hidden />
          {collapsed ? null : "Customize"}
        </button>
        {drawer ? null : (
          <button
            type="button"
            onClick={onToggleCollapse}
            aria-label={collapsed ? "Expand sidebar" : "Collapse sidebar"}
            title={collapsed ? "Expand sidebar" : "Collapse sidebar"}
            className={cx(
              "flex w-full items-center gap-3 rounded-lg px-3 py-2 text-sm text-muted hover:bg-surface-2 hover:text-fg cursor-pointer",
              collapsed && "justify-center px-0",
            )}
          >
            {collapsed ? <PanelLeftOpen size={17} aria-hidden /> : <PanelLeftClose size={17} aria-hidden />}
            {collapsed ? null : "Collapse"}
          </button>
        )}
        {isNativeBuild() ? (
          <div className="pt-1">
            <VersionLine collapsed={collapsed} />
          </div>
        ) : null}
      </div>
    </nav>
  );
}
