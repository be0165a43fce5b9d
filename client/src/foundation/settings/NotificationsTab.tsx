// Notifications: where alert e-mails go (members unless muted, extra addresses), this device's
// notifications, and the two switches per alert.
import { useEffect, useState } from "react";
import { BellRing, Mail, Plus, Send, VolumeX, Volume2, X } from "lucide-react";
import { Button } from "../../components/Button";
import { Card, CardBody, CardHeader } from "../../components/Card";
import { Input } from "../../components/Input";
import { Switch } from "../../components/Switch";
import { cx } from "../../components/cx";
import { errorText } from "../api";
import { emailStatus, saveMuted, saveRecipients, sendTestEmail, type EmailStatus } from "../api/notifications";
import { deviceNotificationPermission, enableDeviceNotifications, type DevicePermission } from "../notices/deviceNotifications";
import { toast } from "../toast";
import { ALERT_GROUPS, checkRecipient, type Settings } from "./settingsModel";

const ROLE_LABELS: Record<string, string> = {
  owner: "Owner",
  admin: "Admin",
  manager: "Manager",
  publisher: "Publisher",
  editor: "Editor",
  contributor: "Contributor",
  viewer: "Viewer",
};

export function chipRole(role: string | undefined): string {
  if (!role) return "Member";
  return ROLE_LABELS[role] ?? role.charAt(0).toUpperCase() + role.slice(1);
}

function EmailCard({ workspaceId, canManage }: { workspaceId: number; canManage: boolean }) {
  const [status, setStatus] = useState<EmailStatus | null>(null);
  const [typed, setTyped] = useState("");
  const [testing, setTesting] = useState(false);
  useEffect(() => {
    emailStatus(workspaceId).then(setStatus, () => setStatus({ configured: false, members: [], extras: [] }));
  }, [workspaceId]);
  if (!status) return null;
  const muted = new Set(status.members.filter((m) => m.muted).map((m) => m.email.toLowerCase()));
  const test = async () => {
    setTesting(true);
    try {
      const r = await sendTestEmail(workspaceId);
      if (r.sent) toast.success(r.detail || "Test email sent.");
      else toast.error(r.detail || "Could not send test email.");
    } catch {
      toast.error("Could not send test email.");
    } finally {
      setTesting(false);
    }
  };
  const add = async () => {
    const check = checkRecipient(typed, status.members, status.extras);
    if (check === "invalid") return void toast.error("Enter a valid email address.");
    if (check === "duplicate") {
      toast.info("That email already receives alerts.");
      setTyped("");
      return;
    }
    try {
      const extras = await saveRecipients(workspaceId, [...status.extras, typed.trim()]);
      setStatus({ ...status, extras });
      setTyped("");
    } catch (err) {
      toast.error(errorText(err, "Could not update recipients."));
    }
  };
  const removeExtra = async (e: string) => {
    try {
      const extras = await saveRecipients(workspaceId, status.extras.filter((x) => x !== e));
      setStatus({ ...status, extras });
    } catch (err) {
      toast.error(errorText(err, "Could not update recipients."));
    }
  };
  const toggleMute = async (email: string) => {
    const next = new Set(muted);
    if (next.has(email.toLowerCase())) next.delete(email.toLowerCase());
    else next.add(email.toLowerCase());
    try {
      const answer = (await saveMuted(workspaceId, [...next])).map((x) => x.toLowerCase());
      setStatus({ ...status, members: status.members.map((m) => ({ ...m, muted: answer.includes(m.email.toLowerCase()) })) });
    } catch (err) {
      toast.error(errorText(err, "Could not update recipients."));
    }
  };
  return (
    <Card>
      <CardHeader
        title="Email delivery"
        actions={
          status.configured ? (
            <Button size="sm" variant="secondary" busy={testing} title="Sends a test email to every recipient below" icon={<Send size={14} aria-hidden />} onClick={() => void test()}>
              {testing ? "Sending…" : "Send test to all"}
            </Button>
          ) : null
        }
      />
      <CardBody className="flex flex-col gap-3">
        {status.configured ? (
          <p className="text-sm">
            Sending from <b>{status.from}</b> via {status.host}.
          </p>
        ) : (
          <p className="text-sm text-muted">
            Not configured. Add <code>SMTP_HOST/SMTP_USER/SMTP_PASSWORD</code> in <code>backend/.env</code> (Gmail App Password) and restart the server.
          </p>
        )}
        <p className="flex items-center gap-1.5 text-sm font-medium">
          <Mail size={14} aria-hidden /> Alerts are emailed to
        </p>
        {status.members.length + status.extras.length === 0 ? (
          <p className="text-sm text-muted">No recipients yet.</p>
        ) : (
          <ul className="flex flex-wrap gap-2">
            {status.members.map((m) => (
              <li key={m.email} className="flex items-center gap-1.5 rounded-full border border-line px-3 py-1 text-xs">
                <span className={cx(m.muted && "line-through text-muted")}>{m.email}</span>
                <span className="text-muted">{chipRole(m.role)}</span>
                {m.muted ? <span className="text-muted">muted</span> : null}
                {canManage && m.role !== "owner" ? (
                  <button
                    type="button"
                    aria-label={m.muted ? "Re-enable alerts for this member" : "Mute alerts for this member"}
                    title={m.muted ? "Re-enable alerts for this member" : "Mute alerts for this member"}
                    onClick={() => void toggleMute(m.email)}
                    className="text-muted hover:text-fg cursor-pointer"
                  >
                    {m.muted ? <Volume2 size={12} aria-hidden /> : <VolumeX size={12} aria-hidden />}
                  </button>
                ) : null}
              </li>
            ))}
            {status.extras.map((e) => (
              <li key={e} className="flex items-center gap-1.5 rounded-full border border-line px-3 py-1 text-xs">
                {e}
                {canManage ? (
                  <button type="button" aria-label="Remove" title="Remove" onClick={() => void removeExtra(e)} className="text-muted hover:text-danger cursor-pointer">
                    <X size={12} aria-hidden />
                  </button>
                ) : null}
              </li>
            ))}
          </ul>
        )}
        {canManage ? (
          <form
            className="flex gap-2"
            onSubmit={(e) => {
              e.preventDefault();
              void add();
            }}
          >
            <Input aria-label="Add an alert address" type="email" placeholder="alerts@yourcompany.com" value={typed} onChange={(e) => setTyped(e.target.value)} />
            <Button type="submit" variant="secondary" disabled={!typed.trim()} icon={<Plus size={14} aria-hidden />}>
              Add
            </Button>
          </form>
        ) : (
          <p className="text-sm text-muted">Only a workspace manager can add recipients.</p>
        )}
      </CardBody>
    </Card>
  );
}

function DeviceCard({ workspaceId }: { workspaceId: number }) {
  const [perm, setPerm] = useState<DevicePermission>(() => deviceNotificationPermission());
  const turnOn = async () => {
    const p = await enableDeviceNotifications(workspaceId);
    setPerm(p);
    if (p === "granted") toast.success("Device notifications are on for this device.");
    else if (p === "denied") toast.error("Blocked. Allow notifications for this site in your browser settings.");
  };
  return (
    <Card>
      <CardHeader
        title="Device notifications"
        subtitle="Get the alerts below as pop-up notifications on this device — even when the app isn't focused."
        actions={
          perm === "unsupported" ? (
            <span className="text-sm text-muted">Not supported here</span>
          ) : perm === "granted" ? (
            <span className="flex items-center gap-1 text-sm text-success">
              <BellRing size={14} aria-hidden /> On for this device
            </span>
          ) : perm === "denied" ? (
            <span className="text-sm text-danger">Blocked in browser</span>
          ) : (
            <Button size="sm" icon={<BellRing size={14} aria-hidden />} onClick={() => void turnOn()}>
              Turn on
            </Button>
          )
        }
      />
    </Card>
  );
}

export function NotificationsTab({
  workspaceId,
  settings,
  canManage,
  save,
}: {
  workspaceId: number;
  settings: Settings;
  canManage: boolean;
  save: (p: Record<string, unknown>) => unknown;
}) {
  const n = (settings.notifications ?? {}) as Record<string, unknown> & { push?: Record<string, boolean> };
  return (
    <div className="flex flex-col gap-5">
      <EmailCard workspaceId={workspaceId} canManage={canManage} />
      <DeviceCard workspaceId={workspaceId} />
      <p className="text-sm text-muted">
        Each alert has two independent channels — <b>Email</b> (goes to the recipients above) and <b>Device</b> (a push notification on
        devices where you've turned it on). Pick what each one delivers.
      </p>
      {ALERT_GROUPS.map((g) => (
        <Card key={g.title}>
          <CardHeader title={g.title} />
          <ul className="divide-y divide-line">
            {g.alerts.map((a) => {
              const email = n[a.key] === true;
              const device = n.push?.[a.key] === true;
              return (
                <li key={a.key} className="flex flex-wrap items-center gap-4 px-5 py-3">
                  <div className="min-w-0 flex-1">
                    <p className="text-sm font-semibold">{a.title}</p>
                    <p className="text-xs text-muted">{a.text}</p>
                  </div>
                  <span className="flex items-center gap-2 text-xs text-muted">
                    Email <Switch checked={email} label={`${a.title} by email`} onChange={() => save({ notifications: { [a.key]: !email } })} />
                  </span>
                  <span className="flex items-center gap-2 text-xs text-muted">
                    Device <Switch checked={device} label={`${a.title} on this device`} onChange={() => save({ notifications: { push: { [a.key]: !device } } })} />
                  </span>
                </li>
              );
            })}
          </ul>
        </Card>
      ))}
    </div>
  );
}
