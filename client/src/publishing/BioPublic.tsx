// Public link-in-bio page. Its content is built with link-in-bio.
import { ComingSoonPanel } from "../components/ComingSoonPanel";

export default function BioPublic() {
  return (
    <main className="min-h-dvh bg-bg">
      <ComingSoonPanel title="Link in bio" text="This page is being set up." />
    </main>
  );
}
