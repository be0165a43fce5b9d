// Keeps a failing section from taking the whole workspace down.
import { Component, type ReactNode } from "react";
import { RotateCw, TriangleExclamationPoint } from "lucide-react";
import { Button } from "../../components/Button";

interface State {
  failed: boolean;
}

export class SectionGuard extends Component<{ children: ReactNode }, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  componentDidCatch(error: unknown) {
    console.error("Section crashed:", error);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div role="alert" className="mx-auto my-12 flex max-w-md flex-col items-center gap-3 rounded-2xl border border-line bg-surface p-8 text-center">
        <span className="flex h-12 w-12 items-center justify-center rounded-full bg-warn-soft text-warn">
          <TriangleExclamationPoint size={22} aria-hidden />
        </span>
        <h2 className="text-lg font-semibold">This section didn’t load</h2>
        <p className="text-sm text-muted">The rest of the app is fine — reloading usually clears it.</p>
        <div className="mt-2 flex gap-2">
          <Button variant="secondary" icon={<RotateCw size={15} aria-hidden />} onClick={() => this.setState({ failed: false })}>
            Try again
          </Button>
          <Button onClick={() => window.location.reload()}>Reload page</Button>
        </div>
      </div>
    );
  }
}
