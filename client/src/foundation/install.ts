// The platform's install prompt: held when offered, shown on request.
interface InstallPromptEvent extends Event {
  prompt: () => Promise<void>;
  userChoice: Promise<{ outcome: "accepted" | "dismissed" }>;
}

let held: InstallPromptEvent | null = null;
const subscribers = new Set<(available: boolean) => void>();

function tell() {
  subscribers.forEach((s) => s(!!held));
}

export function installInstallPrompt(): void {
  window.addEventListener("beforeinstallprompt", (e) => {
    e.preventDefault();
    held = e as InstallPromptEvent;
    tell();
  });
  window.addEventListener("appinstalled", () => {
    held = null;
    tell();
  });
}

export function isStandalone(): boolean {
  try {
    if (window.matchMedia?.("(display-mode: standalone)").matches) return true;
  } catch {
    /* no media queries */
  }
  return (navigator as Navigator & { standalone?: boolean }).standalone === true;
}

/** Calls back at once with the current availability and on every change. */
export function onInstallAvailable(cb: (available: boolean) => void): () => void {
  subscribers.add(cb);
  cb(!!held);
  return () => {
    subscribers.delete(cb);
  };
}

export async function promptInstall(): Promise<boolean> {
  const ev = held;
  if (!ev) return false;
  try {
    await ev.prompt();
    const choice = await ev.userChoice;
    return choice.outcome === "accepted";
  } catch {
    return false;
  } finally {
    held = null;
    tell();
  }
}
