import { SimplePage } from "./PageShell";

export default function Changelog() {
  return (
    <>
      <SimplePage title={"What's new"} lead={"Every release, newest first. Desktop 1.2.2: faster start-up, self-updates and links that open in your browser."} />
    </>
  );
}
