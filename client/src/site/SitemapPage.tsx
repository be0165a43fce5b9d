import { SimplePage } from "./PageShell";

export default function SitemapPage() {
  return (
    <>
      <SimplePage title={"Sitemap"} lead={"Every page and free tool on the site."} />
    </>
  );
}
