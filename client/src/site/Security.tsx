import { SimplePage } from "./PageShell";

export default function Security() {
  return (
    <>
      <SimplePage title={"Security"} lead={"Encrypted tokens, official network sign-ins, roles and approvals, and an audit trail for your team."} />
    </>
  );
}
