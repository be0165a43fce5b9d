import { SimplePage } from "./PageShell";
import { Seo } from "../foundation/Seo";

export default function Tool() {
  return (
    <>
      <Seo title="Free tool" noindex />
      <SimplePage title={"Free tool"} lead={"This tool is being prepared. Browse the other free tools meanwhile."} />
    </>
  );
}
