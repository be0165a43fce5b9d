import { SimplePage } from "./PageShell";

export default function HowItWorks() {
  return (
    <>
      <SimplePage title={"How it works"} lead={"Add your brand by its website, connect your accounts, approve the posts Autopilot suggests, and watch the results."} />
    </>
  );
}
