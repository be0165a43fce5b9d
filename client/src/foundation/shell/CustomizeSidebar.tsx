// Dialog for choosing which items the sidebar shows.
import { useEffect, useState } from "react";
import { Check, RotateCcw } from "lucide-react";
import { Button } from "../../components/Button";
import { Dialog } from "../../components/Dialog";
import { Switch } from "../../components/Switch";
import { GROUPS, SIDEBAR } from "./sections";
import { readHidden, resetHidden, saveHidden } from "./sidebarPrefs";

export function CustomizeSidebar({ open, onClose }: { open: boolean; onClose: () => void }) {
  const [hidden, setHidden] = useState<Set<string>>(() => readHidden());
  useEffect(() => {
    if (open) setHidden(readHidden());
  }, [open]);

  const toggle = (key: string, show: boolean) => {
    setHidden((h) => {
      const next = new Set(h);
      if (show) next.delete(key);
      else next.add(key);
      return next;
    });
  };
  return (
    <Dialog
      open={open}
      onClose={onClose}
      title="Customize sidebar"
      description="Choose which items show in your sidebar."
      footer={
        <>
          <Button
            variant="ghost"
            icon={<RotateCcw size={15} aria-hidden />}
            onClick={() => {
              resetHidden();
              onClose();
            }}
          >
            Reset to default
          </Button>
          <Button
            icon={<Check size={15} aria-hidden />}
            onClick={() => {
              saveHidden(hidden);
              onClose();
            }}
          >
            Done
          </Button>
        </>
      }
    >
      <div className="space-y-5">
        {GROUPS.map((g) => (
          <section key={g || "general"}>
            <h3 className="mb-2 text-[11px] font-semibold uppercase tracking-wider text-muted">{g || "General"}</h3>
            <ul className="divide-y divide-line rounded-xl border border-line">
              {SIDEBAR.filter((s) => s.group === g).map((s) => {
                const Icon = s.icon;
                return (
                  <li key={s.key} className="flex items-center gap-3 px-3 py-2.5 text-sm">
                    <Icon size={16} className="text-muted" aria-hidden />
                    <span className="flex-1">{s.label}</span>
                    {s.key === "dashboard" ? (
                      <span className="text-xs text-muted">Always</span>
                    ) : (
                      <Switch checked={!hidden.has(s.key)} onChange={(v) => toggle(s.key, v)} label={`Show ${s.label}`} />
                    )}
                  </li>
                );
              })}
            </ul>
          </section>
        ))}
      </div>
    </Dialog>
  );
}
