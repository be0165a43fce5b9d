import { SimplePage } from "./PageShell";
import { Seo } from "../foundation/Seo";

export default function BlogPost() {
  return (
    <>
      <Seo title="Article" noindex />
      <SimplePage title={"Article"} lead={"This article is not available yet."} />
    </>
  );
}
