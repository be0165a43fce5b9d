// The staff console; it has its own sign-in and request object, built with the console.
import { ComingSoonPanel } from "../components/ComingSoonPanel";

export default function AdminDashboard() {
  return (
    <main className="min-h-dvh bg-bg">
      <ComingSoonPanel title="Staff console" text="The staff console opens here." />
    </main>
  );
}
