import { SimplePage } from "./PageShell";

export default function Contact() {
  return (
    <>
      <SimplePage title={"Contact"} lead={"Questions, partnerships or support — write to hello@zentrova.app and we answer within a working day."} />
    </>
  );
}
