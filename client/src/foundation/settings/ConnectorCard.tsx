// "Connect to Claude & ChatGPT": one press makes a connector key and shows the private connector
// address once, with the steps to add it in the assistant.
import { useState } from "react";
import { ExternalLink, Sparkles } from "lucide-react";
import { Button } from "../../components/Button";
import { Card, CardBody, CardHeader } from "../../components/Card";
import { serviceOrigin } from "../../desktop/buildInfo";
import { errorText } from "../api";
import { createApiKey, listApiKeys } from "../api/settings";
import { toast } from "../toast";
import { CopyOnce, copyText } from "./CopyOnce";
import { ASSISTANT_CONNECTORS_URL, CONNECTOR_FALLBACK, setUpConnector } from "./integrations";

const EXAMPLES: { group: string; asks: string[] }[] = [
  { group: "Publish now", asks: ["Post “We're open late tonight!” to all my accounts.", "Publish my latest draft."] },
  { group: "Write with AI", asks: ["Write three LinkedIn posts about our spring sale.", "Turn this blog link into a thread."] },
  { group: "Schedule", asks: ["Schedule a reminder for Friday at 9 am.", "What's going out this week?"] },
  { group: "Analytics & manage", asks: ["How many posts did we publish this month?", "Which accounts are connected?"] },
];

export function ConnectorCard({ workspaceId, canManage, onKeyMade }: { workspaceId: number; canManage: boolean; onKeyMade?: () => void }) {
  const [address, setAddress] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const connect = async () => {
    setBusy(true);
    try {
      const url = await setUpConnector(serviceOrigin(), {
        listKeys: () => listApiKeys(workspaceId),
        confirm: (question) => toast.confirm(question, { confirmText: "Create connector key" }),
        createKey: (label) => createApiKey(workspaceId, label),
      });
      if (url) {
        setAddress(url);
        onKeyMade?.();
      }
    } catch (err) {
      toast.error(errorText(err, CONNECTOR_FALLBACK));
    } finally {
      setBusy(false);
    }
  };

  const openAssistant = () => {
    window.open(ASSISTANT_CONNECTORS_URL, "_blank", "noopener,noreferrer");
    if (address) void copyText(address, "Connector URL copied.");
  };

  return (
    <Card>
      <CardHeader
        title="Connect to Claude & ChatGPT"
        subtitle="Let an AI assistant post, schedule and read your analytics for you — just by chatting. One click sets up your private connector."
      />
      <CardBody className="flex flex-col gap-4">
        {canManage ? (
          <div>
            <Button icon={<Sparkles size={14} aria-hidden />} busy={busy} onClick={() => void connect()}>
              Connect to Claude
            </Button>
          </div>
        ) : (
          <p className="text-sm text-muted">Ask a workspace manager to set up the AI connector.</p>
        )}
        {address ? (
          <>
            <CopyOnce
              note="Your private connector URL — copy it now, it won't be shown again."
              value={address}
              label="Connector URL"
              copied="Connector URL copied."
            />
            <ol className="flex list-decimal flex-col gap-2 pl-5 text-sm">
              <li>
                Open your assistant's connector settings:{" "}
                <Button size="sm" variant="secondary" icon={<ExternalLink size={14} aria-hidden />} onClick={openAssistant}>
                  Open Claude connectors
                </Button>
              </li>
              <li>
                Add a custom connector and name it <strong>Zentrova</strong>.
              </li>
              <li>
                Paste the address as <strong>Remote MCP server URL</strong>; leave the OAuth fields blank.
              </li>
              <li>
                Press <strong>Add</strong> → <strong>Connect</strong>.
              </li>
            </ol>
            <ul className="flex list-disc flex-col gap-1 pl-5 text-xs text-muted">
              <li>The assistant's form can't be filled in from here — paste the address yourself.</li>
              <li>Custom connectors need a paid assistant plan.</li>
              <li>The same address works in any app that accepts an MCP connector.</li>
              <li>The assistant asks you before anything goes live.</li>
            </ul>
          </>
        ) : null}
        <div className="grid gap-3 sm:grid-cols-2">
          {EXAMPLES.map((e) => (
            <div key={e.group} className="rounded-lg border border-line p-3">
              <h4 className="text-sm font-medium">{e.group}</h4>
              <ul className="mt-1 flex flex-col gap-1 text-xs text-muted">
                {e.asks.map((a) => (
                  <li key={a}>“{a}”</li>
                ))}
              </ul>
            </div>
          ))}
        </div>
      </CardBody>
    </Card>
  );
}
