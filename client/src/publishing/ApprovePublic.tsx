// Public approval page reached through a shared token. Its review flow is built with approvals.
import { ComingSoonPanel } from "../components/ComingSoonPanel";

export default function ApprovePublic() {
  return (
    <main className="min-h-dvh bg-bg">
      <ComingSoonPanel title="Review posts" text="Shared approval links open here." />
    </main>
  );
}
