// One credential form, described by its fields. The service verifies what is sent with the
// network before it keeps anything, so the form only checks that required fields are filled.
import { useId, useState, type FormEvent, type ReactNode } from "react";
import { ShieldCheck } from "lucide-react";
import { Button } from "../../components/Button";
import { Field, Input, Textarea } from "../../components/Input";
import { errorText } from "../../foundation/api";
import { toast } from "../../foundation/toast";
import type { CredentialBody, SocialAccount } from "./api";

export type CredentialKey = "handle" | "app_password" | "instance" | "access_token" | "account_ref";

export interface FieldSpec {
  key: CredentialKey;
  label: string;
  type?: "text" | "password" | "textarea";
  required?: boolean;
  placeholder?: string;
  hint?: ReactNode | ((values: Record<CredentialKey, string>) => ReactNode);
  initial?: string;
  /**
   * Read-only until focused, so password managers cannot fill it, with autocomplete set to
   * this value and autocorrect, capitalisation and spell-check off. Without it, only
   * autocomplete is switched off.
   */
  guarded?: "new-password" | "off";
  suggestions?: string[];
}

/** Hidden user-name and password inputs that soak up a browser's saved-password fill. */
export function DecoyInputs() {
  return (
    <div aria-hidden style={{ position: "absolute", width: 1, height: 1, overflow: "hidden", left: -10000, top: 0 }}>
      <input type="text" name="username" tabIndex={-1} autoComplete="username" defaultValue="" />
      <input type="password" name="password" tabIndex={-1} autoComplete="current-password" defaultValue="" />
    </div>
  );
}

function CredentialInput({
  spec,
  values,
  onChange,
}: {
  spec: FieldSpec;
  values: Record<CredentialKey, string>;
  onChange: (v: string) => void;
}) {
  const value = values[spec.key];
  const id = useId();
  const listId = `${id}-suggestions`;
  const [unlocked, setUnlocked] = useState(!spec.guarded);
  const [shown, setShown] = useState(false);
  const common = {
    id,
    name: `ztv-${spec.key}-${id}`,
    value,
    required: spec.required,
    placeholder: spec.placeholder,
    readOnly: !unlocked,
    onFocus: () => setUnlocked(true),
    autoComplete: spec.guarded ?? "off",
    ...(spec.guarded ? { autoCorrect: "off", autoCapitalize: "off", spellCheck: false } : {}),
  };
  const label = spec.label;
  const hint = typeof spec.hint === "function" ? spec.hint(values) : spec.hint;
  if (spec.type === "textarea") {
    return (
      <Field label={label} hint={hint} id={id}>
        <Textarea {...common} rows={3} onChange={(e) => onChange(e.target.value)} />
      </Field>
    );
  }
  const password = spec.type === "password";
  return (
    <Field
      label={label}
      hint={hint}
      id={id}
      trailing={
        password ? (
          <button
            type="button"
            onClick={() => setShown((s) => !s)}
            className="text-xs font-medium text-muted hover:text-fg cursor-pointer"
          >
            {shown ? "Hide" : "Show"}
          </button>
        ) : undefined
      }
    >
      <Input
        {...common}
        type={password && !shown ? "password" : "text"}
        list={spec.suggestions ? listId : undefined}
        onChange={(e) => onChange(e.target.value)}
      />
      {spec.suggestions ? (
        <datalist id={listId}>
          {spec.suggestions.map((s) => (
            <option key={s} value={s} />
          ))}
        </datalist>
      ) : null}
    </Field>
  );
}

export interface CredentialFormProps {
  label: string;
  platform: string;
  brandId: number | null;
  reconnect: boolean;
  fields: FieldSpec[];
  decoy?: boolean;
  intro?: ReactNode;
  /** Where it is stored and how it is checked, under the fields. */
  note?: ReactNode | ((values: Record<CredentialKey, string>) => ReactNode);
  busyLabel?: string;
  failure: string;
  send: (body: CredentialBody) => Promise<SocialAccount>;
  onDone: (account: SocialAccount) => void;
}

export function CredentialForm({
  label,
  platform,
  brandId,
  reconnect,
  fields,
  decoy,
  intro,
  note,
  busyLabel,
  failure,
  send,
  onDone,
}: CredentialFormProps) {
  const [values, setValues] = useState<Record<CredentialKey, string>>(() => {
    const v = { handle: "", app_password: "", instance: "", access_token: "", account_ref: "" };
    for (const f of fields) v[f.key] = f.initial ?? "";
    return v;
  });
  const [busy, setBusy] = useState(false);
  const ready = fields.every((f) => !f.required || values[f.key].trim() !== "");

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!ready || busy) return;
    const body: CredentialBody = { platform, brand_id: brandId };
    for (const f of fields) body[f.key] = values[f.key].trim();
    setBusy(true);
    try {
      const account = await send(body);
      onDone(account);
    } catch (err) {
      toast.error(errorText(err, failure));
      setBusy(false);
    }
  };

  return (
    <form onSubmit={submit} className="relative flex flex-col gap-4" autoComplete="off" noValidate>
      {decoy ? <DecoyInputs /> : null}
      {intro ? <div className="text-sm text-muted">{intro}</div> : null}
      {fields.map((f) => (
        <CredentialInput key={f.key} spec={f} values={values} onChange={(v) => setValues((s) => ({ ...s, [f.key]: v }))} />
      ))}
      {note ? (
        <p className="flex items-start gap-2 text-xs text-muted">
          <ShieldCheck size={14} className="mt-0.5 shrink-0 text-success" aria-hidden />
          <span>{typeof note === "function" ? note(values) : note}</span>
        </p>
      ) : null}
      <Button type="submit" disabled={!ready || busy} block>
        {busy ? (busyLabel ?? `Verifying with ${label}…`) : `${reconnect ? "Reconnect" : "Connect"} ${label}`}
      </Button>
    </form>
  );
}
