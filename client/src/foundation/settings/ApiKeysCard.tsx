// "API keys": the workspace's keys (a new one shown once), revoking, and the public API's quick start.
import { useEffect, useState } from "react";
import { KeyRound, Plus, Trash2 } from "lucide-react";
import { Button } from "../../components/Button";
import { Card, CardBody, CardHeader } from "../../components/Card";
import { cx } from "../../components/cx";
import { serviceOrigin } from "../../desktop/buildInfo";
import { errorText } from "../api";
import { createApiKey, listApiKeys, revokeApiKey, type ApiKey } from "../api/settings";
import { toast } from "../toast";
import { CopyOnce } from "./CopyOnce";
import { API_KEY_LABEL, ENDPOINTS, keyRow, publicApiBase, sampleRequest } from "./integrations";

function QuickStart() {
  const base = publicApiBase(serviceOrigin());
  return (
    <section aria-label="Quick start" className="flex flex-col gap-2 rounded-lg border border-line p-3 text-sm">
      <h4 className="font-medium">Quick start</h4>
      <p>
        Base URL: <code className="font-mono">{base}</code>
      </p>
      <pre className="overflow-x-auto rounded-md bg-surface-2 p-3 font-mono text-xs">{sampleRequest(base)}</pre>
      <ul className="flex flex-col gap-1 font-mono text-xs">
        {ENDPOINTS.map((e) => (
          <li key={e.method}>
            <span className="font-semibold">{e.method}</span> {e.paths.join("  ")}
          </li>
        ))}
      </ul>
    </section>
  );
}

/** `changed` counts keys made elsewhere on the page (the connector's), so the list shows them too. */
export function ApiKeysCard({ workspaceId, canManage, changed = 0 }: { workspaceId: number; canManage: boolean; changed?: number }) {
  const [keys, setKeys] = useState<ApiKey[] | null>(null);
  const [fresh, setFresh] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const load = () => void listApiKeys(workspaceId).then(setKeys, () => setKeys([]));
  useEffect(load, [workspaceId, changed]);

  const generate = async () => {
    setBusy(true);
    try {
      setFresh((await createApiKey(workspaceId, API_KEY_LABEL)).key);
      load();
    } catch (err) {
      toast.error(errorText(err, "Couldn't create key."));
    } finally {
      setBusy(false);
    }
  };

  const revoke = async (k: ApiKey) => {
    if (!(await toast.confirm("Revoke this key? Apps using it will stop working.", { confirmText: "Revoke", danger: true }))) return;
    try {
      await revokeApiKey(workspaceId, k.id);
      load();
    } catch {
      toast.error("Couldn't revoke.");
    }
  };

  return (
    <Card>
      <CardHeader
        title="API keys"
        subtitle="Connect the public API, Zapier, Make, n8n or an AI agent (MCP)."
        actions={
          canManage ? (
            <Button variant="secondary" icon={<Plus size={14} aria-hidden />} busy={busy} onClick={() => void generate()}>
              Generate key
            </Button>
          ) : null
        }
      />
      <CardBody className="flex flex-col gap-3">
        {fresh ? <CopyOnce note="Copy your key now — it won't be shown again." value={fresh} label="New API key" copied="Key copied." /> : null}
        {keys === null ? (
          <p className="text-sm text-muted">Loading…</p>
        ) : keys.length === 0 ? (
          <p className="text-sm text-muted">No keys yet. Generate one to start automating.</p>
        ) : (
          <ul className="flex flex-col divide-y divide-line" aria-label="API keys">
            {keys.map((k) => {
              const row = keyRow(k);
              return (
                <li key={k.id} className="flex items-center gap-2 py-2 text-sm">
                  <KeyRound size={14} aria-hidden className="shrink-0 text-muted" />
                  <span className={cx("min-w-0 flex-1 truncate", k.revoked && "line-through text-muted")}>
                    <span className="font-mono">{row.masked}</span> <span className="text-muted">{row.detail}</span>
                  </span>
                  {canManage && !k.revoked ? (
                    <button
                      type="button"
                      aria-label={`Revoke ${row.masked}`}
                      onClick={() => void revoke(k)}
                      className="rounded p-1.5 text-muted hover:text-danger cursor-pointer"
                    >
                      <Trash2 size={15} aria-hidden />
                    </button>
                  ) : null}
                </li>
              );
            })}
          </ul>
        )}
        <QuickStart />
      </CardBody>
    </Card>
  );
}
