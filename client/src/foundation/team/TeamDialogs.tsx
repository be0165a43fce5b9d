// The team page's dialogs: inviting a member, choosing a member's brands, and password help.
import { useEffect, useId, useState } from "react";
import { Copy, KeyRound, Link2, Send, Sparkles } from "lucide-react";
import { Button } from "../../components/Button";
import { Dialog } from "../../components/Dialog";
import { Input, TextField } from "../../components/Input";
import { Switch } from "../../components/Switch";
import { cx } from "../../components/cx";
import { errorText } from "../api";
import { getBrandAccess, inviteMember, resetLink, saveBrandAccess, setTempPassword, type BrandAccess, type Member } from "../api/team";
import type { Workspace } from "../api/workspaces";
import { toast } from "../toast";
import { generatePassword } from "./teamText";

const ROLE_CARDS = [
  { role: "manager", label: "Manager", text: "Manage the workspace, publish & invite." },
  { role: "publisher", label: "Publisher", text: "Create, schedule & publish posts." },
  { role: "contributor", label: "Contributor", text: "Draft content for approval." },
];

export function InviteDialog({
  open,
  onClose,
  onDone,
  current,
  workspaces,
}: {
  open: boolean;
  onClose: () => void;
  onDone: () => void;
  current: { id: number; name: string };
  workspaces: Workspace[];
}) {
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [role, setRole] = useState("contributor");
  const [target, setTarget] = useState(current.id);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const selectId = useId();
  useEffect(() => {
    if (open) {
      setName("");
      setEmail("");
      setRole("contributor");
      setTarget(current.id);
      setError("");
    }
  }, [open, current.id]);
  const managed = workspaces.filter((w) => w.role === "owner" || w.role === "manager");
  const choices = managed.length ? managed : [{ id: current.id, name: current.name || "This workspace" }];
  const send = async () => {
    setBusy(true);
    setError("");
    try {
      await inviteMember(target, { name: name.trim(), email: email.trim(), role });
      onClose();
      onDone();
    } catch (err) {
      setError(errorText(err, "Could not add user."));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog
      open={open}
      onClose={onClose}
      title="Invite member"
      description="They'll get an email invite if email is set up"
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancel
          </Button>
          <Button busy={busy} disabled={!name.trim() || !email.trim()} icon={<Send size={15} aria-hidden />} onClick={() => void send()}>
            Send invite
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4">
        <TextField label="Full name" required value={name} onChange={(e) => setName(e.target.value)} />
        <TextField label="Email" type="email" required value={email} onChange={(e) => setEmail(e.target.value)} />
        <div className="flex flex-col gap-1.5">
          <label htmlFor={selectId} className="text-sm font-medium">
            Add to workspace
          </label>
          <select
            id={selectId}
            value={target}
            onChange={(e) => setTarget(Number(e.target.value))}
            className="h-10 rounded-lg border border-line bg-surface px-3 text-sm"
          >
            {choices.map((w) => (
              <option key={w.id} value={w.id}>
                {w.name}
              </option>
            ))}
          </select>
          <p className="text-xs text-muted">They'll only see this workspace when they log in.</p>
        </div>
        <div role="radiogroup" aria-label="Role" className="grid gap-2 sm:grid-cols-3">
          {ROLE_CARDS.map((c) => (
            <button
              key={c.role}
              type="button"
              role="radio"
              aria-checked={role === c.role}
              onClick={() => setRole(c.role)}
              className={cx(
                "rounded-xl border p-3 text-left cursor-pointer",
                role === c.role ? "border-accent bg-accent-soft" : "border-line hover:border-accent/50",
              )}
            >
              <span className="block text-sm font-semibold">{c.label}</span>
              <span className="block text-xs text-muted">{c.text}</span>
            </button>
          ))}
        </div>
        {error ? (
          <p role="alert" className="text-sm text-danger">
            {error}
          </p>
        ) : null}
      </div>
    </Dialog>
  );
}

export function BrandAccessDialog({
  member,
  workspaceId,
  onClose,
  onDone,
}: {
  member: Member | null;
  workspaceId: number;
  onClose: () => void;
  onDone: () => void;
}) {
  const [access, setAccess] = useState<BrandAccess | null>(null);
  const [all, setAll] = useState(true);
  const [chosen, setChosen] = useState<number[]>([]);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (!member) return;
    setAccess(null);
    getBrandAccess(workspaceId, member.id)
      .then((a) => {
        setAccess(a);
        setAll(a.brand_ids.length === 0);
        setChosen(a.brand_ids);
      })
      .catch(() => {
        setAccess({ brands: [], brand_ids: [] });
        setAll(true);
        setChosen([]);
      });
  }, [member, workspaceId]);
  if (!member) return null;
  const save = async () => {
    setBusy(true);
    const ids = all ? [] : chosen;
    try {
      await saveBrandAccess(workspaceId, member.id, ids);
      toast.success(
        ids.length === 0
          ? `${member.name} can access all brands.`
          : `${member.name} can now access ${ids.length} brand${ids.length === 1 ? "" : "s"}.`,
      );
      onClose();
      onDone();
    } catch {
      toast.error("Couldn't save brand access.");
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog
      open
      onClose={onClose}
      title="Brand access"
      description={
        <>
          Which brands <b>{member.name}</b> can see &amp; post to.
        </>
      }
      footer={
        <>
          <span className="mr-auto text-sm text-muted">{all ? "All brands" : `${chosen.length} selected`}</span>
          <Button busy={busy} onClick={() => void save()}>
            Save access
          </Button>
        </>
      }
    >
      {!access ? (
        <p className="text-sm text-muted">Loading…</p>
      ) : (
        <div className="flex flex-col gap-3">
          <div className="flex items-center justify-between rounded-xl border border-line p-3">
            <div>
              <p className="text-sm font-semibold">All brands</p>
              <p className="text-xs text-muted">{all ? "Full access to every brand in this workspace." : "Pick the specific brands below."}</p>
            </div>
            <Switch checked={all} onChange={setAll} label="All brands" />
          </div>
          {access.brands.length === 0 ? (
            <p className="text-sm text-muted">No brands in this workspace yet.</p>
          ) : (
            <ul className="flex flex-col gap-1">
              {access.brands.map((b) => (
                <li key={b.id}>
                  <label className={cx("flex items-center gap-3 rounded-lg px-2 py-1.5", all && "opacity-50")}>
                    <input
                      type="checkbox"
                      disabled={all}
                      checked={chosen.includes(b.id)}
                      onChange={(e) => setChosen((c) => (e.target.checked ? [...c, b.id] : c.filter((x) => x !== b.id)))}
                    />
                    <span className="text-sm font-medium">{b.name}</span>
                    {b.domain ? <span className="text-xs text-muted">{b.domain}</span> : null}
                  </label>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </Dialog>
  );
}

async function copy(value: string, what: "Password" | "Link") {
  try {
    await navigator.clipboard.writeText(value);
    toast.success(`${what} copied.`);
  } catch {
    toast.error("Couldn't copy — select it manually.");
  }
}

function CopyField({ value, what }: { value: string; what: "Password" | "Link" }) {
  return (
    <div className="flex gap-2">
      <Input readOnly value={value} aria-label={what} onFocus={(e) => e.currentTarget.select()} />
      <Button variant="secondary" icon={<Copy size={15} aria-hidden />} onClick={() => void copy(value, what)}>
        Copy
      </Button>
    </div>
  );
}

export function PasswordDialog({ member, workspaceId, onClose }: { member: Member | null; workspaceId: number; onClose: () => void }) {
  const [password, setPassword] = useState("");
  const [set, setSet] = useState<string | null>(null);
  const [link, setLink] = useState<string | null>(null);
  const [busy, setBusy] = useState<"" | "temp" | "link">("");
  useEffect(() => {
    setPassword("");
    setSet(null);
    setLink(null);
  }, [member]);
  if (!member) return null;
  const submit = async () => {
    const p = password.trim();
    if (p.length < 6) {
      toast.error("Password must be at least 6 characters.");
      return;
    }
    setBusy("temp");
    try {
      setSet(await setTempPassword(workspaceId, member.id, p));
      toast.success(`Password set for ${member.name}.`);
    } catch (err) {
      toast.error(errorText(err, "Could not set password."));
    } finally {
      setBusy("");
    }
  };
  const getLink = async () => {
    setBusy("link");
    try {
      setLink(await resetLink(workspaceId, member.id));
    } catch (err) {
      toast.error(errorText(err, "Could not create a link."));
    } finally {
      setBusy("");
    }
  };
  return (
    <Dialog
      open
      onClose={onClose}
      title="Set password"
      description={
        <>
          For <b>{member.name}</b> · {member.email}. No email is sent.
        </>
      }
    >
      <div className="flex flex-col gap-4">
        {set !== null ? (
          <div className="flex flex-col gap-2">
            <p className="font-semibold text-success">Password set!</p>
            <p className="text-sm text-muted">Share it with {member.name} securely — they can change it after logging in.</p>
            <CopyField value={set} what="Password" />
          </div>
        ) : (
          <form
            className="flex flex-col gap-2"
            onSubmit={(e) => {
              e.preventDefault();
              void submit();
            }}
          >
            <TextField
              label="New password"
              placeholder="Type a password (min 6 chars)"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
              trailing={
                <button
                  type="button"
                  onClick={() => setPassword(generatePassword())}
                  className="flex items-center gap-1 text-xs font-medium text-accent cursor-pointer"
                >
                  <Sparkles size={13} aria-hidden /> Generate a strong one
                </button>
              }
            />
            <Button type="submit" busy={busy === "temp"} icon={<KeyRound size={15} aria-hidden />}>
              Set this password
            </Button>
          </form>
        )}
        <p className="text-center text-xs text-muted">or</p>
        {link !== null ? (
          <div className="flex flex-col gap-2">
            <p className="text-sm">Reset link (expires in 1 hour) — send it to {member.name}:</p>
            <CopyField value={link} what="Link" />
          </div>
        ) : (
          <Button variant="secondary" busy={busy === "link"} icon={<Link2 size={15} aria-hidden />} onClick={() => void getLink()}>
            Get a reset link they set themselves
          </Button>
        )}
      </div>
    </Dialog>
  );
}
