// The `notifications` section: the latest 50 notifications with filters, day groups, and marking
// read or dismissing (applied at once, then sent; failures are ignored).
import { useEffect, useState } from "react";
import { Bell, Check, CheckCheck, Trash2, X } from "lucide-react";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { EmptyState } from "../../components/EmptyState";
import { Loader } from "../../components/Loader";
import { cx } from "../../components/cx";
import {
  deleteNotification,
  deleteReadNotifications,
  listNotifications,
  markAllRead,
  markRead,
  type AppNotification,
} from "../api/notifications";
import type { SectionProps } from "../shell/sections";
import { applyFilter, FILTERS, groupPage, kindOf, pageTime } from "./notificationsModel";

export default function Notifications({ workspaceId, go }: SectionProps) {
  const [items, setItems] = useState<AppNotification[] | null>(null);
  const [filter, setFilter] = useState("all");
  useEffect(() => {
    if (workspaceId === null) return;
    listNotifications(workspaceId, 50).then((p) => setItems(p.items), () => setItems([]));
  }, [workspaceId]);
  if (!items || workspaceId === null) return <Loader label="Loading notifications…" />;

  const unread = items.filter((n) => !n.read).length;
  const tabs = [
    { key: "all", label: "All", count: items.length },
    ...(unread ? [{ key: "unread", label: "Unread", count: unread }] : []),
    ...FILTERS.map((f) => ({ key: f.key, label: f.label, count: applyFilter(items, f.key).length })).filter((t) => t.count > 0),
  ];
  const shown = applyFilter(items, filter);
  const now = Date.now();
  const tell = () => window.dispatchEvent(new Event("ztv:notifications-read"));
  const read = (n: AppNotification) => {
    setItems((list) => list!.map((x) => (x.id === n.id ? { ...x, read: true } : x)));
    void markRead(workspaceId, n.id).then(tell, () => undefined);
  };
  const dismiss = (n: AppNotification) => {
    setItems((list) => list!.filter((x) => x.id !== n.id));
    void deleteNotification(workspaceId, n.id).then(tell, () => undefined);
  };

  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-4">
      <div className="flex flex-wrap items-center gap-2">
        <div role="tablist" aria-label="Filter notifications" className="hidden flex-wrap gap-1 sm:flex">
          {tabs.map((t) => (
            <button
              key={t.key}
              type="button"
              role="tab"
              aria-selected={filter === t.key}
              onClick={() => setFilter(t.key)}
              className={cx("rounded-lg px-3 py-1.5 text-sm cursor-pointer", filter === t.key ? "bg-accent text-on-accent" : "text-muted hover:bg-surface-2")}
            >
              {t.label} ({t.count})
            </button>
          ))}
        </div>
        <select aria-label="Filter notifications" value={filter} onChange={(e) => setFilter(e.target.value)} className="h-9 rounded-lg border border-line bg-surface px-2 text-sm sm:hidden">
          {tabs.map((t) => (
            <option key={t.key} value={t.key}>
              {t.label} ({t.count})
            </option>
          ))}
        </select>
        <span className="flex-1" />
        {unread ? (
          <Button
            size="sm"
            variant="secondary"
            icon={<CheckCheck size={14} aria-hidden />}
            onClick={() => {
              setItems((list) => list!.map((x) => ({ ...x, read: true })));
              void markAllRead(workspaceId).then(tell, () => undefined);
            }}
          >
            Mark all read
          </Button>
        ) : (
          <span className="flex items-center gap-1 text-sm text-success">
            <Check size={14} aria-hidden /> All caught up
          </span>
        )}
        {items.some((n) => n.read) ? (
          <button
            type="button"
            aria-label="Delete all read notifications"
            title="Delete all read notifications"
            onClick={() => {
              setItems((list) => list!.filter((x) => !x.read));
              void deleteReadNotifications(workspaceId).then(tell, () => undefined);
            }}
            className="rounded p-1.5 text-muted hover:text-danger cursor-pointer"
          >
            <Trash2 size={16} aria-hidden />
          </button>
        ) : null}
      </div>
      {shown.length === 0 ? (
        filter === "all" ? (
          <EmptyState icon={<Bell size={22} aria-hidden />} title="Nothing here yet" text="Publish a post or run Autopilot — activity shows up here." />
        ) : (
          <EmptyState icon={<Bell size={22} aria-hidden />} title="Nothing in this filter" text="Try another filter to see more." />
        )
      ) : (
        groupPage(shown, now).map((g) => (
          <section key={g.label} aria-label={g.label}>
            <h2 className="mb-2 text-xs font-semibold uppercase tracking-wide text-muted">
              {g.label} · {g.items.length}
            </h2>
            <Card>
              <ul className="divide-y divide-line">
                {g.items.map((n) => {
                  const kind = kindOf(n);
                  return (
                    <li key={n.id} className="group flex items-start gap-3 px-4 py-3">
                      <button
                        type="button"
                        onClick={() => {
                          if (!n.read) read(n);
                          if (kind.section) go(kind.section);
                        }}
                        className="flex min-w-0 flex-1 items-start gap-3 text-left cursor-pointer"
                      >
                        <span title={kind.label} className="mt-0.5 rounded-full bg-accent-soft p-1.5 text-accent">
                          <Bell size={14} aria-label={kind.label} />
                        </span>
                        <span className="min-w-0 flex-1">
                          <span className="flex items-center gap-1.5 text-sm font-medium">
                            {!n.read ? <span aria-label="Unread" className="h-2 w-2 rounded-full bg-accent" /> : null}
                            {n.title}
                          </span>
                          {n.body ? <span className="block text-sm text-muted">{n.body}</span> : null}
                          <time className="block text-xs text-muted" title={n.created_at ? new Date(n.created_at).toLocaleString() : undefined}>
                            {pageTime(n.created_at, now)}
                          </time>
                        </span>
                      </button>
                      <span className="flex gap-1 opacity-60 group-hover:opacity-100">
                        {!n.read ? (
                          <button type="button" aria-label="Mark as read" title="Mark as read" onClick={() => read(n)} className="rounded p-1 text-muted hover:text-fg cursor-pointer">
                            <Check size={14} aria-hidden />
                          </button>
                        ) : null}
                        <button type="button" aria-label="Dismiss" title="Dismiss" onClick={() => dismiss(n)} className="rounded p-1 text-muted hover:text-danger cursor-pointer">
                          <X size={14} aria-hidden />
                        </button>
                      </span>
                    </li>
                  );
                })}
              </ul>
            </Card>
          </section>
        ))
      )}
    </div>
  );
}
