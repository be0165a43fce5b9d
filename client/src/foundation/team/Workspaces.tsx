// The `workspaces` section: the user's workspaces, a new one, switching and deleting.
import { useEffect, useState } from "react";
import { CircleCheck, CircleHelp, Layers, Plus, Trash2 } from "lucide-react";
import { Badge } from "../../components/Badge";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { Input } from "../../components/Input";
import { LoadError, Loader } from "../../components/Loader";
import { errorText } from "../api";
import { createWorkspace, deleteWorkspace } from "../api/team";
import { listWorkspaces, type Workspace } from "../api/workspaces";
import type { SectionProps } from "../shell/sections";
import { local } from "../storage";
import { toast } from "../toast";
import { plural, roleInfo } from "./teamText";

function switchTo(id: number) {
  local.set("active_workspace", String(id));
  window.location.reload();
}

function HelpPopover() {
  const [open, setOpen] = useState(false);
  return (
    <div className="relative">
      <Button variant="ghost" size="sm" icon={<CircleHelp size={15} aria-hidden />} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        Workspaces &amp; roles
      </Button>
      {open ? (
        <div role="note" className="absolute right-0 z-20 mt-2 w-80 rounded-xl border border-line bg-surface p-4 text-sm shadow-xl">
          <p className="font-semibold">One workspace, or several?</p>
          <p className="mt-1 text-muted">
            Keep one workspace and add each brand as a Brand. Use separate workspaces only when data and team must stay isolated.
          </p>
          <ul className="mt-3 space-y-1">
            {["owner", "manager", "publisher", "contributor"].map((r) => (
              <li key={r}>
                <b>{roleInfo(r).label}</b> — {roleInfo(r).rights}
              </li>
            ))}
          </ul>
          <p className="mt-3 text-muted">
            Members only see the workspaces they're added to. Set roles under <b>Team → Team Members</b>.
          </p>
        </div>
      ) : null}
    </div>
  );
}

export default function Workspaces(_props: SectionProps) {
  const [list, setList] = useState<Workspace[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const load = () => {
    setFailed(false);
    listWorkspaces().then(setList, () => setFailed(true));
  };
  useEffect(load, []);
  if (failed) return <LoadError onRetry={load} />;
  if (!list) return <Loader />;
  const stored = Number(local.get("active_workspace"));
  const currentId = list.some((w) => w.id === stored) ? stored : list[0]?.id;

  const create = async () => {
    setBusy(true);
    try {
      await createWorkspace(name.trim());
      setName("");
      load();
    } catch {
      /* a plan limit raises the upgrade dialog on its own */
    } finally {
      setBusy(false);
    }
  };
  const remove = async (w: Workspace) => {
    const ok = await toast.confirm(`Delete "${w.name}" and all its brands, accounts & posts? This can't be undone.`, {
      danger: true,
      confirmText: "Delete",
    });
    if (!ok) return;
    try {
      await deleteWorkspace(w.id);
      toast.success("Workspace deleted.");
      if (w.id === currentId) {
        const next = list.find((x) => x.id !== w.id);
        if (next) switchTo(next.id);
      } else load();
    } catch (err) {
      toast.error(errorText(err, "Couldn't delete workspace."));
    }
  };

  return (
    <div className="flex flex-col gap-5">
      <div className="flex items-center justify-between">
        <h2 className="text-base font-semibold">Your workspaces</h2>
        <HelpPopover />
      </div>
      <Card className="p-5">
        <h3 className="font-semibold">New workspace</h3>
        <p className="text-sm text-muted">A fully separate space — its own team, accounts, posts and analytics</p>
        <form
          className="mt-3 flex gap-2"
          onSubmit={(e) => {
            e.preventDefault();
            if (name.trim()) void create();
          }}
        >
          <Input aria-label="Workspace name" placeholder="Workspace name" value={name} onChange={(e) => setName(e.target.value)} />
          <Button type="submit" busy={busy} disabled={!name.trim()} icon={<Plus size={15} aria-hidden />}>
            Create
          </Button>
        </form>
      </Card>
      <ul className="grid gap-4 sm:grid-cols-2 lg:grid-cols-3">
        {list.map((w) => {
          const brands = w.brand_count ?? 0;
          const accounts = w.account_count ?? 0;
          return (
            <li key={w.id}>
              <Card className="flex h-full flex-col gap-3 p-5">
                <div className="flex items-center gap-3">
                  <span className="flex h-10 w-10 items-center justify-center rounded-xl bg-accent-soft font-semibold text-accent">
                    {(w.name || "?").slice(0, 1).toUpperCase()}
                  </span>
                  <div className="min-w-0 flex-1">
                    <p className="truncate font-semibold">{w.name}</p>
                    <Badge>{roleInfo(w.role).label}</Badge>
                  </div>
                  {w.role === "owner" && list.length > 1 ? (
                    <button
                      type="button"
                      aria-label={`Delete ${w.name}`}
                      onClick={() => void remove(w)}
                      className="rounded p-1.5 text-muted hover:text-danger cursor-pointer"
                    >
                      <Trash2 size={16} aria-hidden />
                    </button>
                  ) : null}
                </div>
                <p className="text-sm text-muted">
                  {plural(brands, "brand")} · {plural(accounts, "account")}
                </p>
                {w.id === currentId ? (
                  <p className="mt-auto flex items-center gap-1.5 text-sm font-medium text-success">
                    <CircleCheck size={15} aria-hidden /> Current workspace
                  </p>
                ) : (
                  <Button className="mt-auto" variant="secondary" icon={<Layers size={15} aria-hidden />} onClick={() => switchTo(w.id)}>
                    Switch to this
                  </Button>
                )}
              </Card>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
