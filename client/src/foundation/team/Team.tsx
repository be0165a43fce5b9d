// The `team` section: members with their roles and brand access, invitations, password help and
// the activity log. Controls are offered to owners and managers; the service decides anyway.
import { useEffect, useState } from "react";
import {
  Activity,
  CircleHelp,
  KeyRound,
  Layers,
  Plus,
  ShieldCheck,
  Trash2,
  UserMinus,
  UserPlus,
  Building,
  type LucideIcon,
} from "lucide-react";
import { Badge } from "../../components/Badge";
import { Button } from "../../components/Button";
import { Card, CardHeader } from "../../components/Card";
import { LoadError, Loader } from "../../components/Loader";
import { errorText } from "../api";
import { changeRole, listActivity, listMembers, removeMember, type ActivityEntry, type Member } from "../api/team";
import { listWorkspaces, type Workspace } from "../api/workspaces";
import type { SectionProps } from "../shell/sections";
import { relativeTime } from "../time";
import { toast } from "../toast";
import { BrandAccessDialog, InviteDialog, PasswordDialog } from "./TeamDialogs";
import { actionIcon, actionWords, ASSIGNABLE, plural, roleInfo, type ActionIcon } from "./teamText";

const ACTION_ICONS: Record<ActionIcon, LucideIcon> = {
  role: ShieldCheck,
  reset: KeyRound,
  access: Layers,
  remove: UserMinus,
  brand: Building,
  add: UserPlus,
  other: Activity,
};

const MATRIX: Array<[string, boolean, boolean, boolean]> = [
  ["Manage Account", true, false, false],
  ["Publish & Edit (Posts & Schedule)", true, true, false],
  ["Create (not approved) Content", true, true, true],
  ["View Posts & Analytics", true, true, true],
];

function RolesHelp() {
  const [open, setOpen] = useState(false);
  return (
    <div className="relative">
      <Button variant="ghost" size="sm" icon={<CircleHelp size={15} aria-hidden />} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        Roles &amp; permissions
      </Button>
      {open ? (
        <div role="note" className="absolute right-0 z-20 mt-2 w-96 rounded-xl border border-line bg-surface p-4 text-sm shadow-xl">
          <p className="font-semibold">What each role can do</p>
          <ul className="mt-2 space-y-1">
            {ASSIGNABLE.map((r) => (
              <li key={r}>
                <b>{roleInfo(r).label}</b> — {roleInfo(r).rights}
              </li>
            ))}
          </ul>
          <table className="mt-3 w-full text-xs">
            <thead>
              <tr className="text-muted">
                <th className="text-left font-medium">Right</th>
                <th>Mgr</th>
                <th>Pub</th>
                <th>Con</th>
              </tr>
            </thead>
            <tbody>
              {MATRIX.map(([right, ...cells]) => (
                <tr key={right}>
                  <td className="py-0.5">{right}</td>
                  {cells.map((c, i) => (
                    <td key={i} className="text-center">
                      {c ? "✓" : "—"}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
          <p className="mt-3 text-muted">
            The Owner is a Manager. New users get an email invite if email is set up — or use the{" "}
            <KeyRound size={12} aria-label="key" className="inline" /> key icon to set a temporary password or copy a reset link.
          </p>
        </div>
      ) : null}
    </div>
  );
}

export default function Team({ workspaceId }: SectionProps) {
  const [members, setMembers] = useState<Member[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [activity, setActivity] = useState<ActivityEntry[]>([]);
  const [workspaces, setWorkspaces] = useState<Workspace[]>([]);
  const [inviting, setInviting] = useState(false);
  const [accessFor, setAccessFor] = useState<Member | null>(null);
  const [passwordFor, setPasswordFor] = useState<Member | null>(null);

  const load = () => {
    if (workspaceId === null) return;
    setFailed(false);
    listMembers(workspaceId).then(setMembers, () => setFailed(true));
    listActivity(workspaceId).then(setActivity, () => setActivity([]));
    listWorkspaces().then(setWorkspaces, () => setWorkspaces([]));
  };
  useEffect(load, [workspaceId]);
  if (failed) return <LoadError onRetry={load} />;
  if (!members || workspaceId === null) return <Loader />;

  const me = members.find((m) => m.is_me);
  const myRole = me?.is_owner ? "owner" : me?.role || "viewer";
  const canManage = myRole === "owner" || myRole === "manager";
  const wsName = workspaces.find((w) => w.id === workspaceId)?.name ?? "";

  const setRole = async (m: Member, role: string) => {
    try {
      await changeRole(workspaceId, m.id, role);
    } catch (err) {
      toast.error(errorText(err, "Could not update role."));
    }
    load();
  };
  const remove = async (m: Member) => {
    if (!(await toast.confirm("Remove this user from the workspace?", { danger: true, confirmText: "Remove" }))) return;
    try {
      await removeMember(workspaceId, m.id);
    } catch (err) {
      toast.error(errorText(err, "Could not remove user."));
    }
    load();
  };

  return (
    <div className="flex flex-col gap-5">
      <Card>
        <CardHeader
          title={
            <>
              {members.length} member{members.length === 1 ? "" : "s"} — invite teammates and assign what they can do
            </>
          }
          actions={
            <>
              <RolesHelp />
              {canManage ? (
                <Button icon={<Plus size={15} aria-hidden />} onClick={() => setInviting(true)}>
                  Add new user
                </Button>
              ) : (
                <span className="text-sm text-muted">
                  You are: <b>{roleInfo(myRole).label}</b>
                </span>
              )}
            </>
          }
        />
        <ul className="divide-y divide-line">
          {members.map((m) => {
            const role = m.is_owner ? "owner" : m.role;
            const assignable = (ASSIGNABLE as readonly string[]).includes(role);
            return (
              <li key={m.id} className="flex flex-wrap items-center gap-3 px-5 py-3">
                <span className="flex h-9 w-9 items-center justify-center rounded-full bg-accent-soft font-semibold text-accent">
                  {(m.name || m.email).slice(0, 1).toUpperCase()}
                </span>
                <div className="min-w-0 flex-1">
                  <p className="truncate text-sm font-medium">
                    {m.name} {m.is_me ? <Badge tone="accent">You</Badge> : null}
                  </p>
                  <p className="truncate text-xs text-muted">{m.email}</p>
                </div>
                {m.is_owner || !canManage ? (
                  <Badge>{roleInfo(role).label}</Badge>
                ) : (
                  <select
                    aria-label={`Role of ${m.name}`}
                    value={role}
                    onChange={(e) => void setRole(m, e.target.value)}
                    className="h-9 rounded-lg border border-line bg-surface px-2 text-sm"
                  >
                    {!assignable ? (
                      <option value={role} disabled>
                        {roleInfo(role).label}
                      </option>
                    ) : null}
                    {ASSIGNABLE.map((r) => (
                      <option key={r} value={r}>
                        {roleInfo(r).label}
                      </option>
                    ))}
                  </select>
                )}
                {m.manages_all_brands ? (
                  <span className="text-xs text-muted" title="Managers see every brand in this workspace">
                    {" "}
                    All brands
                  </span>
                ) : (
                  <button
                    type="button"
                    disabled={!canManage}
                    onClick={() => setAccessFor(m)}
                    title={m.restricted ? "Limited to specific brands — click to change" : "Sees all brands — click to restrict"}
                    className="rounded-lg border border-line px-2 py-1 text-xs disabled:cursor-default cursor-pointer"
                  >
                    {m.restricted ? plural(m.brand_ids?.length ?? 0, "brand") : "All brands"}
                  </button>
                )}
                {canManage ? (
                  <span className="flex items-center gap-1">
                    <button
                      type="button"
                      aria-label="Brand access — choose which brands this member can see"
                      title="Brand access — choose which brands this member can see"
                      onClick={() => setAccessFor(m)}
                      className="rounded p-1.5 text-muted hover:text-fg cursor-pointer"
                    >
                      <Layers size={16} aria-hidden />
                    </button>
                    <button
                      type="button"
                      aria-label="Set or reset this member's password"
                      title="Set or reset this member's password"
                      onClick={() => setPasswordFor(m)}
                      className="rounded p-1.5 text-muted hover:text-fg cursor-pointer"
                    >
                      <KeyRound size={16} aria-hidden />
                    </button>
                    {!m.is_owner ? (
                      <button
                        type="button"
                        aria-label="Remove from this workspace"
                        title="Remove from this workspace"
                        onClick={() => void remove(m)}
                        className="rounded p-1.5 text-muted hover:text-danger cursor-pointer"
                      >
                        <Trash2 size={16} aria-hidden />
                      </button>
                    ) : null}
                  </span>
                ) : null}
              </li>
            );
          })}
        </ul>
      </Card>
      <Card>
        <CardHeader title="Activity log" subtitle="Role changes, invites and brand edits" />
        {activity.length === 0 ? (
          <p className="px-5 py-6 text-sm text-muted">Nothing yet — role changes and invites show up here.</p>
        ) : (
          <ul className="divide-y divide-line">
            {activity.map((a) => {
              const Icon = ACTION_ICONS[actionIcon(a.action)];
              return (
                <li key={a.id} className="flex items-center gap-3 px-5 py-2.5 text-sm">
                  <Icon size={15} aria-hidden className="text-muted" />
                  <span className="min-w-0 flex-1">
                    <b>{a.actor}</b> {actionWords(a.action)} {a.target ? <b>{a.target}</b> : null}
                  </span>
                  <time dateTime={a.at} title={new Date(a.at).toLocaleString()} className="text-xs text-muted">
                    {relativeTime(a.at)}
                  </time>
                </li>
              );
            })}
          </ul>
        )}
      </Card>
      <InviteDialog
        open={inviting}
        onClose={() => setInviting(false)}
        onDone={load}
        current={{ id: workspaceId, name: wsName }}
        workspaces={workspaces}
      />
      <BrandAccessDialog member={accessFor} workspaceId={workspaceId} onClose={() => setAccessFor(null)} onDone={load} />
      <PasswordDialog member={passwordFor} workspaceId={workspaceId} onClose={() => setPasswordFor(null)} />
    </div>
  );
}
