import { SimplePage } from "./PageShell";

export default function Terms() {
  return (
    <>
      <SimplePage title={"Terms of Service"} lead={"The rules for using Zentrova, written to be read."} />
    </>
  );
}
