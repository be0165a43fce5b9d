import { SimplePage } from "./PageShell";

export default function AutopilotPage() {
  return (
    <>
      <SimplePage title={"AI Autopilot"} lead={"Paste a URL, approve a week of posts. Autopilot learns your brand from its website and keeps your calendar full."} />
    </>
  );
}
