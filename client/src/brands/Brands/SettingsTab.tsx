// Settings: the brand colour and the UTM template the composer applies for this brand.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Check, Copy } from "lucide-react";
import { Button } from "../../components/Button";
import { Card, CardBody, CardHeader } from "../../components/Card";
import { Input } from "../../components/Input";
import { Switch } from "../../components/Switch";
import { cx } from "../../components/cx";
import { toast } from "../../foundation/toast";
import { patchBrand, type BrandDetail, type UtmTemplate } from "./api";
import { DEFAULT_COLOR, HEX6, hexDigits, PRESET_COLORS, textOn } from "./logic";

interface Props {
  workspaceId: number;
  detail: BrandDetail;
  /** The service's answer after a save replaces the page's copy. */
  onSaved: (detail: BrandDetail) => void;
}

function BrandColor({ workspaceId, detail, onSaved }: Props) {
  const brand = detail.brand;
  const saved = brand.accent_color && HEX6.test(brand.accent_color) ? brand.accent_color : "";
  const [hex, setHex] = useState((saved || DEFAULT_COLOR).slice(1));
  const [saving, setSaving] = useState(false);
  const latest = useRef(0);
  useEffect(() => setHex((saved || DEFAULT_COLOR).slice(1)), [saved]);

  const typed = HEX6.test(`#${hex}`) ? `#${hex}` : "";
  const current = (typed || saved || DEFAULT_COLOR).toLowerCase();

  const save = async (color: string) => {
    if (!HEX6.test(color)) return;
    setHex(color.slice(1));
    setSaving(true);
    // The picker saves while it is dragged; only the newest answer may replace the page's copy.
    const ticket = ++latest.current;
    try {
      const detail = await patchBrand(workspaceId, brand.id, { accent_color: color.toLowerCase() });
      if (ticket !== latest.current) return;
      onSaved(detail);
      toast.success("Brand color updated.");
    } catch {
      if (ticket === latest.current) toast.error("Could not save brand color.");
    } finally {
      if (ticket === latest.current) setSaving(false);
    }
  };

  const apply = (e: FormEvent) => {
    e.preventDefault();
    if (typed) void save(typed);
  };

  const copy = () => {
    void navigator.clipboard?.writeText(current.toUpperCase()).catch(() => undefined);
  };

  const on = textOn(current);
  return (
    <Card>
      <CardHeader title="Brand color" subtitle="Tints this brand's cards, calendar blocks, previews & reports." />
      <CardBody className="grid gap-6 lg:grid-cols-[1fr_18rem]">
        <div className="flex flex-col gap-5">
          <div className="flex items-center gap-3">
            <span className="h-10 w-10 rounded-xl border border-line" style={{ background: current }} aria-hidden />
            <span className="font-mono text-lg font-semibold" data-testid="current-color">
              {current.toUpperCase()}
            </span>
            <button type="button" onClick={copy} aria-label="Copy hex" title="Copy hex" className="rounded-lg p-1.5 text-muted hover:bg-surface-2 hover:text-fg cursor-pointer">
              <Copy size={15} aria-hidden />
            </button>
          </div>
          <div>
            <p className="mb-2 text-sm font-medium">Presets</p>
            <div className="flex flex-wrap gap-2" role="group" aria-label="Presets">
              {PRESET_COLORS.map((c) => (
                <button
                  key={c}
                  type="button"
                  aria-label={c}
                  aria-pressed={current === c}
                  disabled={saving}
                  onClick={() => void save(c)}
                  className={cx(
                    "flex h-8 w-8 items-center justify-center rounded-lg border border-black/10 cursor-pointer",
                    current === c && "ring-2 ring-offset-2 ring-[var(--ztv-text)]",
                  )}
                  style={{ background: c, color: textOn(c) }}
                >
                  {current === c ? <Check size={14} aria-hidden /> : null}
                </button>
              ))}
            </div>
          </div>
          <div>
            <p className="mb-2 text-sm font-medium">Custom code</p>
            <form onSubmit={apply} className="flex flex-wrap items-center gap-2">
              <input
                type="color"
                aria-label="Pick a color"
                value={current}
                onChange={(e) => void save(e.target.value)}
                className="h-10 w-12 cursor-pointer rounded-lg border border-line bg-surface p-1"
              />
              <div className="flex items-center rounded-lg border border-line bg-surface pl-3 focus-within:border-accent">
                <span className="text-sm text-muted">#</span>
                <input
                  aria-label="Hex code"
                  value={hex}
                  onChange={(e) => setHex(hexDigits(e.target.value))}
                  spellCheck={false}
                  autoComplete="off"
                  className="h-10 w-24 bg-transparent px-1 font-mono text-sm uppercase outline-none"
                />
              </div>
              <Button type="submit" size="sm" variant="secondary" disabled={!typed || saving}>
                Apply
              </Button>
            </form>
            {!typed ? <p className="mt-1.5 text-xs text-warn">Enter a 6-digit hex code, e.g. 6366f1</p> : null}
          </div>
        </div>
        <div>
          <p className="mb-2 text-sm font-medium">Live preview</p>
          <div className="rounded-2xl border border-line p-4" style={{ borderTopColor: current, borderTopWidth: 4 }}>
            <div className="flex items-center gap-2">
              <span className="flex h-8 w-8 items-center justify-center rounded-lg text-sm font-bold" style={{ background: current, color: on }}>
                {(brand.name || "Y").slice(0, 1).toUpperCase()}
              </span>
              <span className="text-sm font-semibold">{brand.name || "Your brand"}</span>
              <span className="ml-auto rounded-full px-2 py-0.5 text-[11px] font-semibold" style={{ background: current, color: on }}>
                Scheduled
              </span>
            </div>
            <p className="mt-3 text-sm">
              <span style={{ color: current }} className="font-semibold">
                #brand
              </span>
            </p>
            <p className="mt-1 text-xs text-muted">9:00 AM · Post scheduled</p>
            <span className="mt-3 inline-flex h-8 items-center rounded-lg px-3 text-sm font-medium" style={{ background: current, color: on }}>
              Primary button
            </span>
          </div>
        </div>
      </CardBody>
    </Card>
  );
}

function utmOf(detail: BrandDetail): UtmTemplate {
  const u = detail.brand.utm ?? {};
  return { on: !!u.on, source: u.source ?? "", medium: u.medium ?? "", campaign: u.campaign ?? "" };
}

function UtmTemplateCard({ workspaceId, detail, onSaved }: Props) {
  const fromBrand = utmOf(detail);
  const key = JSON.stringify(fromBrand);
  const [form, setForm] = useState(fromBrand);
  const [saving, setSaving] = useState(false);
  // Refill whenever the brand's template changes (a save, another tab's edit on reload).
  useEffect(() => setForm(JSON.parse(key) as UtmTemplate), [key]);

  const save = async (e: FormEvent) => {
    e.preventDefault();
    setSaving(true);
    try {
      onSaved(await patchBrand(workspaceId, detail.brand.id, { utm: form }));
      toast.success("UTM template saved.");
    } catch {
      toast.error("Could not save the UTM template.");
    } finally {
      setSaving(false);
    }
  };

  const field = (name: "source" | "medium" | "campaign", placeholder: string) => (
    <div className="flex flex-col gap-1.5">
      <label htmlFor={`utm-${name}`} className="font-mono text-xs font-medium">
        utm_{name}
      </label>
      <Input id={`utm-${name}`} value={form[name]} placeholder={placeholder} onChange={(e) => setForm((f) => ({ ...f, [name]: e.target.value }))} />
    </div>
  );

  return (
    <Card>
      <CardHeader title="UTM tracking template" subtitle="Auto-tagged onto links when composing for this brand" />
      <CardBody>
        <form onSubmit={save} className="flex flex-col gap-4">
          <div className="flex items-center gap-3">
            <Switch checked={form.on} onChange={(on) => setForm((f) => ({ ...f, on }))} label="Toggle UTM tracking" />
            <span className="text-sm font-medium">Add UTM parameters to links</span>
          </div>
          <div className="grid gap-3 sm:grid-cols-3">
            {field("source", "e.g. zentrova")}
            {field("medium", "e.g. social")}
            {field("campaign", "e.g. spring_sale")}
          </div>
          <div className="flex flex-wrap items-center gap-3">
            <p className="mr-auto text-xs text-muted">Applied to links in the composer when this brand is selected.</p>
            <Button type="submit" size="sm" busy={saving}>
              Save template
            </Button>
          </div>
        </form>
      </CardBody>
    </Card>
  );
}

export function SettingsTab(props: Props) {
  return (
    <div className="flex flex-col gap-4">
      <BrandColor {...props} />
      <UtmTemplateCard {...props} />
    </div>
  );
}
