// A secret shown once (a new key, a connector address, a signing secret): the sentence saying so,
// the value selected on focus, and a copy button.
import { Copy } from "lucide-react";
import { Button } from "../../components/Button";
import { Input } from "../../components/Input";
import { toast } from "../toast";

export function copyText(text: string, done: string): Promise<boolean> {
  return navigator.clipboard.writeText(text).then(
    () => {
      toast.success(done);
      return true;
    },
    () => {
      toast.error("Couldn't copy — select it manually.");
      return false;
    },
  );
}

export function CopyOnce({ note, value, label, copied }: { note: string; value: string; label: string; copied: string }) {
  return (
    <div className="rounded-lg border border-accent/40 bg-accent-soft p-3 text-sm">
      <p>{note}</p>
      <div className="mt-2 flex gap-2">
        <Input readOnly value={value} aria-label={label} onFocus={(e) => e.currentTarget.select()} className="font-mono" />
        <Button variant="secondary" icon={<Copy size={14} aria-hidden />} onClick={() => void copyText(value, copied)}>
          Copy
        </Button>
      </div>
    </div>
  );
}
