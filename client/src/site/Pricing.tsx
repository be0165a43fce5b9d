import { SimplePage } from "./PageShell";

export default function Pricing() {
  return (
    <>
      <SimplePage title={"Pricing"} lead={"Start free with no credit card. Upgrade when you need more brands, accounts or teammates."} />
    </>
  );
}
