import { SimplePage } from "./PageShell";

export default function Privacy() {
  return (
    <>
      <SimplePage title={"Privacy Policy"} lead={"We collect only what we need to run your workspace, never sell your data, and let you delete it at any time."} />
    </>
  );
}
