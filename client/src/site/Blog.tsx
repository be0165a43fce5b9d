import { SimplePage } from "./PageShell";

export default function Blog() {
  return (
    <>
      <SimplePage title={"Blog"} lead={"Guides and ideas for social media that runs itself. New articles are on their way."} />
    </>
  );
}
