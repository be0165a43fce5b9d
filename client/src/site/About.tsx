import { SimplePage } from "./PageShell";

export default function About() {
  return (
    <>
      <SimplePage title={"About"} lead={"We build the calmest way to run social media for small teams and busy founders."} />
    </>
  );
}
