// White-label branding: a local copy of `branding`, previewed and saved as a whole.
import { useEffect, useState } from "react";
import { Button } from "../../components/Button";
import { Card, CardBody, CardHeader } from "../../components/Card";
import { TextField } from "../../components/Input";
import { Switch } from "../../components/Switch";
import type { Branding } from "../api/workspaces";
import { applyBranding } from "../shell/branding";
import { toast } from "../toast";

const EMPTY: Required<Branding> = { enabled: false, name: "", logo_url: "", accent: "" };

export function BrandingTab({
  branding,
  canManage,
  save,
}: {
  branding: Branding | undefined;
  canManage: boolean;
  save: (p: Record<string, unknown>, failText?: string) => Promise<boolean>;
}) {
  const [saved, setSaved] = useState<Required<Branding>>({ ...EMPTY, ...branding });
  const [form, setForm] = useState(saved);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    const next = { ...EMPTY, ...branding };
    setSaved(next);
    setForm(next);
  }, [branding]);
  const changed = JSON.stringify(form) !== JSON.stringify(saved);
  const set = (patch: Partial<Branding>) => setForm((f) => ({ ...f, ...patch }));
  const submit = async () => {
    setBusy(true);
    const ok = await save({ branding: form }, "Couldn't save branding. Try again.");
    setBusy(false);
    if (!ok) return;
    setSaved(form);
    applyBranding(form);
    toast.success(form.enabled ? "Branding saved — applied across the workspace" : "Branding turned off");
  };
  return (
    <Card>
      <CardHeader
        title="White-label branding"
        subtitle="Show your own logo, name and colour across this workspace — for your team and clients."
        actions={<Switch checked={form.enabled} label="White-label branding" disabled={!canManage} onChange={(v) => set({ enabled: v })} />}
      />
      <CardBody className="grid gap-6 lg:grid-cols-2">
        <div className="flex flex-col gap-4">
          <TextField label="Brand name" value={form.name} disabled={!canManage} onChange={(e) => set({ name: e.target.value })} />
          <TextField
            label="Logo URL"
            value={form.logo_url}
            disabled={!canManage}
            hint="Public image URL (PNG/SVG). Appears in the sidebar. Leave blank to show your brand name."
            onChange={(e) => set({ logo_url: e.target.value })}
          />
          <div className="flex flex-col gap-1.5">
            <span className="text-sm font-medium">Accent colour</span>
            <div className="flex items-center gap-2">
              <input
                type="color"
                aria-label="Accent colour picker"
                disabled={!canManage}
                value={form.accent || "#2563eb"}
                onChange={(e) => set({ accent: e.target.value })}
                className="h-10 w-12 rounded border border-line"
              />
              <TextField label="Accent colour" value={form.accent} disabled={!canManage} onChange={(e) => set({ accent: e.target.value })} />
            </div>
            <p className="text-xs text-muted">Recolours primary buttons across the dashboard.</p>
          </div>
          {canManage ? (
            <Button busy={busy} disabled={!changed} onClick={() => void submit()}>
              {busy ? "Saving…" : changed ? "Save branding" : "Saved"}
            </Button>
          ) : (
            <p className="text-sm text-muted">Only workspace owners and managers can change branding.</p>
          )}
        </div>
        <div className="rounded-xl border border-line p-4">
          <p className="text-xs font-semibold uppercase tracking-wide text-muted">Preview</p>
          <div className="mt-3 flex items-center gap-2">
            {form.logo_url ? <img src={form.logo_url} alt="" className="h-8 max-w-32 object-contain" /> : <span className="font-semibold">{form.name || "Your brand"}</span>}
          </div>
          <button type="button" tabIndex={-1} className="mt-4 rounded-lg px-4 py-2 text-sm font-semibold text-white" style={{ background: form.enabled && form.accent ? form.accent : "#201C18" }}>
            Primary button
          </button>
          {!form.enabled ? <p className="mt-3 text-xs text-muted">Turn on the toggle above to apply this branding.</p> : null}
        </div>
      </CardBody>
    </Card>
  );
}
