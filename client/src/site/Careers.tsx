import { SimplePage } from "./PageShell";

export default function Careers() {
  return (
    <>
      <SimplePage title={"Careers"} lead={"No open roles right now. Tell us what you would build with us: careers@zentrova.app."} />
    </>
  );
}
