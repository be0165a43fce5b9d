import { SimplePage } from "./PageShell";

export default function Tools() {
  return (
    <>
      <SimplePage title={"Free social media tools"} lead={"Generators, calculators, resizers and mockups — free, no sign-up."} />
    </>
  );
}
