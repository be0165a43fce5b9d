// "Content & automation tools": where each kind of tool connects; every tile opens the guides.
import { ArrowRight } from "lucide-react";
import { Badge } from "../../components/Badge";
import { Card, CardBody, CardHeader } from "../../components/Card";

const GUIDES = "/integrations";

const TILES: { name: string; state: "Live" | "Works today" }[] = [
  { name: "Claude", state: "Live" },
  { name: "ChatGPT", state: "Live" },
  { name: "MCP", state: "Live" },
  { name: "n8n", state: "Live" },
  { name: "Zapier", state: "Works today" },
  { name: "Make", state: "Works today" },
  { name: "Public API", state: "Live" },
  { name: "Webhooks", state: "Live" },
];

export function ToolsCard() {
  return (
    <Card>
      <CardHeader
        title="Content & automation tools"
        subtitle="Connect an AI agent or a no-code tool — step-by-step guides for each."
        actions={
          <a href={GUIDES} target="_blank" rel="noopener noreferrer" className="inline-flex items-center gap-1 text-sm text-accent hover:underline">
            View guides <ArrowRight size={14} aria-hidden />
          </a>
        }
      />
      <CardBody>
        <ul className="grid grid-cols-2 gap-2 sm:grid-cols-4">
          {TILES.map((t) => (
            <li key={t.name}>
              <a
                href={GUIDES}
                target="_blank"
                rel="noopener noreferrer"
                className="flex h-full flex-col gap-1 rounded-lg border border-line p-3 text-sm hover:border-accent focus-visible:border-accent"
              >
                <span className="font-medium">{t.name}</span>
                <Badge tone={t.state === "Live" ? "success" : "neutral"}>{t.state}</Badge>
              </a>
            </li>
          ))}
        </ul>
      </CardBody>
    </Card>
  );
}
