// The Webhooks card of API & Integrations: hooks of the workspace, a test event, and each hook's
// recent deliveries.
import { useEffect, useState } from "react";
import { ChevronDown, ChevronRight, Plus, Trash2, Zap } from "lucide-react";
import { Button } from "../../components/Button";
import { Card, CardBody, CardHeader } from "../../components/Card";
import { Input } from "../../components/Input";
import { cx } from "../../components/cx";
import { errorText } from "../api";
import { addWebhook, listWebhooks, removeWebhook, testWebhook, webhookDeliveries, type Webhook, type WebhookDelivery } from "../api/settings";
import { relativeTime } from "../time";
import { toast } from "../toast";
import { CopyOnce } from "./CopyOnce";

function Deliveries({ workspaceId, hook }: { workspaceId: number; hook: Webhook }) {
  const [list, setList] = useState<WebhookDelivery[] | null>(null);
  useEffect(() => {
    webhookDeliveries(workspaceId, hook.id).then(setList, () => setList([]));
  }, [workspaceId, hook.id]);
  if (!list) return <p className="px-2 py-1 text-xs text-muted">Loading…</p>;
  if (list.length === 0) return <p className="px-2 py-1 text-xs text-muted">No deliveries yet.</p>;
  return (
    <ul className="flex flex-col gap-1 px-2 py-1" aria-label="Recent deliveries">
      {list.map((d) => (
        <li key={d.id} className="flex items-center gap-2 text-xs">
          <span className={cx("h-2 w-2 rounded-full", d.status === "delivered" ? "bg-success" : d.status === "pending" || d.status === "sending" ? "bg-warn" : "bg-danger")} />
          <span className="font-medium">{d.event}</span>
          <span className="text-muted">
            {d.status}
            {d.response_status ? ` · ${d.response_status}` : ""} · {d.attempts} {d.attempts === 1 ? "try" : "tries"}
          </span>
          <span className="ml-auto text-muted">{relativeTime(d.created_at)}</span>
        </li>
      ))}
    </ul>
  );
}

export function WebhooksCard({ workspaceId, canManage }: { workspaceId: number; canManage: boolean }) {
  const [data, setData] = useState<{ events: string[]; hooks: Webhook[] }>({ events: [], hooks: [] });
  const [url, setUrl] = useState("");
  const [fresh, setFresh] = useState<string | null>(null);
  const [open, setOpen] = useState<number | null>(null);
  const load = () => void listWebhooks(workspaceId).then(setData, () => setData({ events: [], hooks: [] }));
  useEffect(load, [workspaceId]);
  const add = async () => {
    try {
      const hook = await addWebhook(workspaceId, url.trim());
      setUrl("");
      setFresh(hook.secret);
      load();
    } catch (err) {
      toast.error(errorText(err, "Couldn't add webhook."));
    }
  };
  return (
    <Card>
      <CardHeader title="Webhooks" subtitle="We POST a signed JSON payload to your URL when events happen — perfect for Zapier, Make or n8n triggers." />
      <CardBody className="flex flex-col gap-3">
        {canManage ? (
          <form
            className="flex gap-2"
            onSubmit={(e) => {
              e.preventDefault();
              if (url.trim()) void add();
            }}
          >
            <Input aria-label="Webhook URL" placeholder="https://hooks.zapier.com/…" value={url} onChange={(e) => setUrl(e.target.value)} />
            <Button type="submit" variant="secondary" disabled={!url.trim()} icon={<Plus size={14} aria-hidden />}>
              Add
            </Button>
          </form>
        ) : null}
        {fresh ? <CopyOnce note="Signing secret — copy it now, it won't be shown again." value={fresh} label="Signing secret" copied="Secret copied." /> : null}
        {data.hooks.length === 0 ? (
          <p className="text-sm text-muted">No webhooks yet. Events: {data.events.join(", ")}.</p>
        ) : (
          <ul className="flex flex-col divide-y divide-line">
            {data.hooks.map((h) => (
              <li key={h.id} className="py-2">
                <div className="flex items-center gap-2">
                  <span className={cx("h-2.5 w-2.5 rounded-full", h.last_status === "error" ? "bg-danger" : h.last_status === "ok" ? "bg-success" : "bg-line")} />
                  <button type="button" aria-expanded={open === h.id} onClick={() => setOpen(open === h.id ? null : h.id)} className="flex min-w-0 flex-1 items-center gap-1 text-left text-sm cursor-pointer">
                    {open === h.id ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
                    <span className="truncate">{h.url}</span>
                  </button>
                  {canManage ? (
                    <>
                      <Button
                        size="sm"
                        variant="ghost"
                        icon={<Zap size={14} aria-hidden />}
                        onClick={() => void testWebhook(workspaceId, h.id).then(() => toast.success("Test event sent."), () => toast.error("Couldn't send test."))}
                      >
                        Test
                      </Button>
                      <button
                        type="button"
                        aria-label={`Remove ${h.url}`}
                        onClick={() => void removeWebhook(workspaceId, h.id).then(load, () => toast.error("Couldn't remove."))}
                        className="rounded p-1.5 text-muted hover:text-danger cursor-pointer"
                      >
                        <Trash2 size={15} aria-hidden />
                      </button>
                    </>
                  ) : null}
                </div>
                <p className="mt-1 pl-5 text-xs text-muted">
                  Events: {h.events.includes("*") ? "all" : h.events.join(", ")} · Secret: {h.secret.slice(0, 10)}… (X-ZTV-Signature header)
                </p>
                {open === h.id ? <Deliveries workspaceId={workspaceId} hook={h} /> : null}
              </li>
            ))}
          </ul>
        )}
      </CardBody>
    </Card>
  );
}
