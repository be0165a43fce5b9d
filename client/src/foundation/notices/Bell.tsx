// The header's notification bell: the latest 15 notifications of the workspace, refreshed every
// 30 s while the page is visible, when it becomes visible again and at once on every event-stream
// notification; a newer unread arrival raises an in-app notice and, when it asks for it, a device
// notification.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  AlertTriangle,
  Bell as BellIcon,
  CheckCircle2,
  MessageCircle,
  Radio,
  Rocket,
  Users,
  BarChart3,
  CheckCheck,
  Inbox,
  type LucideIcon,
} from "lucide-react";
import { useDismiss } from "../../components/useDismiss";
import { listNotifications, markAllRead, markRead, type AppNotification } from "../api/notifications";
import { relativeTime } from "../time";
import { toast } from "../toast";
import { badgeText, bellSection, groupBell, newArrival } from "./bellModel";
import { raiseDeviceNotification } from "./deviceNotifications";

const ICONS: Record<string, LucideIcon> = {
  published: CheckCircle2,
  failed: AlertTriangle,
  autopilot: Rocket,
  brand: Rocket,
  approval: Rocket,
  channel: Radio,
  collaboration: Users,
  comment: MessageCircle,
  weekly: BarChart3,
  empty_queue: Inbox,
};

export const REFRESH_MS = 30_000;

export function Bell({
  workspaceId,
  onOpen,
  onUnread,
}: {
  workspaceId: number | null;
  onOpen: (section: string) => void;
  onUnread: (n: number) => void;
}) {
  const [items, setItems] = useState<AppNotification[]>([]);
  const [unread, setUnread] = useState(0);
  const [open, setOpen] = useState(false);
  const seen = useRef<number | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useDismiss(box, open, close);

  const setCount = useCallback(
    (n: number) => {
      setUnread(n);
      onUnread(n);
    },
    [onUnread],
  );

  useEffect(() => {
    if (workspaceId === null) return;
    let alive = true;
    seen.current = null;
    const refresh = () =>
      listNotifications(workspaceId, 15)
        .then((page) => {
          if (!alive) return;
          setItems(page.items);
          setCount(page.unread);
          const r = newArrival(seen.current, page.items);
          seen.current = r.seen;
          if (r.announce) {
            toast.info(r.announce.title);
            if (r.announce.push) void raiseDeviceNotification({ ...r.announce, section: bellSection(r.announce) });
          }
        })
        .catch(() => undefined);
    void refresh();
    const timer = setInterval(() => {
      if (document.visibilityState === "visible") void refresh();
    }, REFRESH_MS);
    const onVisible = () => {
      if (document.visibilityState === "visible") void refresh();
    };
    const onEvent = () => void refresh();
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("ztv:notification", onEvent);
    window.addEventListener("ztv:notifications-read", onEvent);
    return () => {
      alive = false;
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("ztv:notification", onEvent);
      window.removeEventListener("ztv:notifications-read", onEvent);
    };
  }, [workspaceId, setCount]);

  const readAll = () => {
    if (workspaceId === null) return;
    setCount(0);
    setItems((list) => list.map((n) => ({ ...n, read: true })));
    markAllRead(workspaceId)
      .catch(() => undefined)
      .finally(() => window.dispatchEvent(new Event("ztv:notifications-read")));
  };

  const openItem = (n: AppNotification) => {
    setOpen(false);
    if (!n.read) {
      setItems((list) => list.map((x) => (x.id === n.id ? { ...x, read: true } : x)));
      setCount(Math.max(0, unread - 1));
      if (workspaceId !== null) markRead(workspaceId, n.id).catch(() => undefined);
    }
    const section = bellSection(n);
    if (section) onOpen(section);
  };

  const now = Date.now();
  return (
    <div ref={box} className="relative" data-tour="notifications">
      <button
        type="button"
        aria-label={unread > 0 ? `Notifications, ${unread} unread` : "Notifications"}
        aria-haspopup="dialog"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="relative inline-flex h-9 w-9 items-center justify-center rounded-lg text-fg hover:bg-surface-2 cursor-pointer"
      >
        <BellIcon size={18} aria-hidden />
        {unread > 0 ? (
          <span className="absolute right-1 top-1 min-w-4 rounded-full bg-danger px-1 text-[10px] font-bold leading-4 text-white">
            {badgeText(unread)}
          </span>
        ) : null}
      </button>
      {open ? (
        <div
          role="dialog"
          aria-label="Notifications"
          className="absolute right-0 z-50 mt-2 w-[22rem] max-w-[calc(100vw-2rem)] overflow-hidden rounded-xl border border-line bg-surface shadow-xl"
        >
          <div className="flex items-center justify-between border-b border-line px-4 py-3">
            <h2 className="text-sm font-semibold">Notifications</h2>
            {unread > 0 ? (
              <button type="button" onClick={readAll} className="text-xs font-medium text-accent hover:underline cursor-pointer">
                Mark as read <CheckCheck size={14} aria-hidden className="inline" />
              </button>
            ) : items.length ? (
              <span className="text-xs text-muted">{items.length} recent</span>
            ) : null}
          </div>
          <div className="max-h-96 overflow-y-auto">
            {items.length === 0 ? (
              <div className="px-4 py-8 text-center">
                <p className="text-sm font-medium">You’re all caught up</p>
                <p className="mt-1 text-xs text-muted">Publishing &amp; Autopilot activity shows up here.</p>
              </div>
            ) : (
              groupBell(items, now).map((g) => (
                <div key={g.label}>
                  <p className="bg-surface-2 px-4 py-1 text-[11px] font-semibold uppercase tracking-wide text-muted">{g.label}</p>
                  <ul>
                    {g.items.map((n) => {
                      const Icon = ICONS[n.kind] ?? BellIcon;
                      return (
                        <li key={n.id}>
                          <button
                            type="button"
                            onClick={() => openItem(n)}
                            className="flex w-full items-start gap-3 px-4 py-2.5 text-left hover:bg-surface-2 cursor-pointer"
                          >
                            <Icon size={16} aria-hidden className={n.kind === "failed" ? "mt-0.5 text-danger" : "mt-0.5 text-accent"} />
                            <span className="min-w-0 flex-1">
                              <span className="flex items-center gap-1.5 text-sm font-medium">
                                {!n.read ? <span aria-label="Unread" className="h-2 w-2 rounded-full bg-accent" /> : null}
                                <span className="truncate">{n.title}</span>
                              </span>
                              {n.body ? <span className="mt-0.5 block text-xs text-muted line-clamp-2">{n.body}</span> : null}
                              {n.created_at ? <span className="mt-0.5 block text-[11px] text-muted">{relativeTime(n.created_at, now)}</span> : null}
                            </span>
                          </button>
                        </li>
                      );
                    })}
                  </ul>
                </div>
              ))
            )}
          </div>
          <button
            type="button"
            onClick={() => {
              setOpen(false);
              onOpen("notifications");
            }}
            className="block w-full border-t border-line px-4 py-2.5 text-center text-sm font-medium text-accent hover:bg-surface-2 cursor-pointer"
          >
            View all
          </button>
        </div>
      ) : null}
    </div>
  );
}
