import { SimplePage } from "./PageShell";

export default function Compare() {
  return (
    <>
      <SimplePage title={"Compare"} lead={"Most tools make you write every post. Zentrova writes, plans and publishes with you — and still lets you approve each one."} />
    </>
  );
}
