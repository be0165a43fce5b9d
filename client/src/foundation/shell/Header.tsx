// Sticky workspace header: title, search, install, Create, bell, help and the account menu.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { CircleQuestionMark, LogOut, Menu, MonitorDown, Plus, Search, Settings, User } from "lucide-react";
import { IconButton } from "../../components/Button";
import { useDismiss } from "../../components/useDismiss";
import { isStandalone, onInstallAvailable, promptInstall } from "../install";
import { currentUser, firstName } from "../session";

function AccountMenu({ role, onOpen, onLogout }: { role: string; onOpen: (key: string) => void; onLogout: () => void }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const closeMenu = useCallback(() => setOpen(false), []);
  const user = currentUser();
  const shownRole = role || user?.role || "member";
  useDismiss(box, open, closeMenu);
  const name = firstName(user, "You");
  const item = "flex w-full items-center gap-2.5 rounded-lg px-3 py-2 text-sm hover:bg-surface-2 cursor-pointer";
  return (
    <div ref={box} className="relative">
      <button
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex items-center gap-2 rounded-xl px-1.5 py-1 hover:bg-surface-2 cursor-pointer"
      >
        <span className="flex h-8 w-8 items-center justify-center rounded-full bg-accent text-sm font-semibold text-on-accent">
          {name.slice(0, 1).toUpperCase()}
        </span>
        <span className="hidden text-left leading-tight md:block">
          <span className="block text-sm font-medium">{name}</span>
          <span className="block text-xs capitalize text-muted">{shownRole}</span>
        </span>
      </button>
      {open ? (
        <div role="menu" aria-label="Account" className="absolute right-0 z-50 mt-2 w-64 rounded-xl border border-line bg-surface p-1.5 shadow-xl">
          <div className="px-3 py-2">
            <p className="truncate text-sm font-semibold">{user?.name || "You"}</p>
            <p className="truncate text-xs text-muted">{user?.email}</p>
            <p className="mt-1 text-xs capitalize text-muted">{shownRole}</p>
          </div>
          <div className="my-1 border-t border-line" />
          <button type="button" role="menuitem" className={item} onClick={() => { setOpen(false); onOpen("profile"); }}>
            <User size={15} aria-hidden /> Edit profile
          </button>
          <button type="button" role="menuitem" className={item} onClick={() => { setOpen(false); onOpen("settings"); }}>
            <Settings size={15} aria-hidden /> Settings
          </button>
          <button type="button" role="menuitem" className={`${item} text-danger`} onClick={onLogout}>
            <LogOut size={15} aria-hidden /> Log out
          </button>
        </div>
      ) : null}
    </div>
  );
}

export interface HeaderProps {
  title: string;
  role: string;
  /** The notification bell (notices/Bell). */
  bell: ReactNode;
  onMenu: () => void;
  onPalette: () => void;
  onOpen: (key: string) => void;
  onHelp: () => void;
  onLogout: () => void;
}

export function Header({ title, role, bell, onMenu, onPalette, onOpen, onHelp, onLogout }: HeaderProps) {
  const [installable, setInstallable] = useState(false);
  useEffect(() => onInstallAvailable(setInstallable), []);
  const showInstall = installable && !isStandalone();
  return (
    <header className="sticky top-0 z-30 flex h-16 shrink-0 items-center gap-2 border-b border-line bg-bg/85 px-4 backdrop-blur sm:px-6">
      <IconButton label="Open menu" className="lg:hidden" onClick={onMenu}>
        <Menu size={20} aria-hidden />
      </IconButton>
      <h1 className="min-w-0 truncate text-lg font-semibold">{title}</h1>
      <div className="ml-auto flex items-center gap-1.5">
        <button
          type="button"
          onClick={onPalette}
          className="mr-1 hidden h-9 w-56 items-center gap-2 rounded-lg border border-line bg-surface px-3 text-sm text-muted hover:border-accent/50 md:flex cursor-pointer"
        >
          <Search size={15} aria-hidden />
          <span className="flex-1 text-left">Search…</span>
          <kbd className="rounded border border-line px-1.5 text-[11px] font-sans">⌘K</kbd>
        </button>
        {showInstall ? (
          <IconButton label="Install Zentrova as an app" onClick={() => void promptInstall()}>
            <MonitorDown size={18} aria-hidden />
          </IconButton>
        ) : null}
        <button
          type="button"
          data-tour="create"
          onClick={() => onOpen("composer")}
          className="inline-flex h-9 items-center gap-1.5 rounded-lg bg-accent px-3 text-sm font-semibold text-on-accent shadow-sm hover:bg-accent-hover cursor-pointer"
        >
          <Plus size={16} aria-hidden /> Create
        </button>
        {bell}
        <IconButton label="Help" title="Help  ( ? )" onClick={onHelp} data-help-toggle="">
          <CircleQuestionMark size={18} aria-hidden />
        </IconButton>
        <AccountMenu role={role} onOpen={onOpen} onLogout={onLogout} />
      </div>
    </header>
  );
}
