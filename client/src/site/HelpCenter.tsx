import { SimplePage } from "./PageShell";

export default function HelpCenter() {
  return (
    <>
      <SimplePage title={"Help Center"} lead={"Answers and how-to guides for every part of Zentrova. Signed in? Press ? in the app for help where you are."} />
    </>
  );
}
