import { SimplePage } from "./PageShell";

export default function Integrations() {
  return (
    <>
      <SimplePage title={"Integrations — n8n, Zapier & Make"} lead={"Drive your workspace from your own automations with the public API, API keys and signed webhooks."} />
    </>
  );
}
