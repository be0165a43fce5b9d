import { SimplePage } from "./PageShell";

export default function Features() {
  return (
    <>
      <SimplePage title={"Features"} lead={"Everything you need to run social media for every brand: an AI composer, scheduling and a calendar, one inbox for comments and messages, analytics and an Autopilot that plans for you."} />
    </>
  );
}
