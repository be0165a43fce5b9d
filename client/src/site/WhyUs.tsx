import { SimplePage } from "./PageShell";

export default function WhyUs() {
  return (
    <>
      <SimplePage title={"Why Zentrova"} lead={"One calm place for every brand, every network and every teammate, with AI that does the busywork."} />
    </>
  );
}
