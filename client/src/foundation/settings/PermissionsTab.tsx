// Permissions: the microphone and notifications this app may use on this device, with in-app
// switches on top of the browser's permission.
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { Bell, Mic } from "lucide-react";
import { Button } from "../../components/Button";
import { Card } from "../../components/Card";
import { local } from "../storage";
import { toast } from "../toast";
import {
  deviceNotificationPermission,
  enableDeviceNotifications,
  subscribePush,
  unsubscribePush,
} from "../notices/deviceNotifications";

type State = "granted" | "denied" | "prompt" | "default" | "unknown" | "unsupported";

const LABELS: Record<State, string> = {
  granted: "Allowed",
  denied: "Blocked",
  prompt: "Not asked yet",
  default: "Not asked yet",
  unknown: "Ask when used",
  unsupported: "Not supported here",
};

const hasMediaCapture = () => typeof navigator.mediaDevices?.getUserMedia === "function";

function useMicrophoneState(): [State, (s: State) => void] {
  const [state, setState] = useState<State>(() => (hasMediaCapture() ? "unknown" : "unsupported"));
  const read = useCallback(() => {
    if (!hasMediaCapture()) return setState("unsupported");
    navigator.permissions
      ?.query({ name: "microphone" as PermissionName })
      .then((s) => {
        setState(s.state as State);
        s.onchange = () => setState(s.state as State);
      })
      .catch(() => setState("unknown"));
  }, []);
  useEffect(() => {
    read();
    window.addEventListener("focus", read);
    return () => window.removeEventListener("focus", read);
  }, [read]);
  return [state, setState];
}

function Row({
  icon,
  title,
  text,
  state,
  offKey,
  onAllow,
  onSwitch,
}: {
  icon: ReactNode;
  title: string;
  text: ReactNode;
  state: State;
  offKey: string;
  onAllow: () => void;
  onSwitch?: (off: boolean) => void;
}) {
  const [off, setOff] = useState(() => local.get(offKey) === "1");
  const flip = (next: boolean) => {
    if (next) local.set(offKey, "1");
    else local.remove(offKey);
    setOff(next);
    window.dispatchEvent(new Event("ztv:perms-changed"));
    toast.info(next ? "Turned off in the app" : "Turned back on");
    onSwitch?.(next);
  };
  return (
    <div className="flex flex-wrap items-center gap-3 px-5 py-4">
      <span className="flex h-9 w-9 items-center justify-center rounded-full bg-accent-soft text-accent">{icon}</span>
      <div className="min-w-0 flex-1">
        <p className="text-sm font-semibold">{title}</p>
        <p className="text-xs text-muted">{text}</p>
      </div>
      <span className="text-sm text-muted" data-testid={`${title}-state`}>
        {off ? "Off" : LABELS[state]}
      </span>
      {off ? (
        <Button size="sm" variant="secondary" onClick={() => flip(false)}>
          Turn on
        </Button>
      ) : state === "granted" ? (
        <Button size="sm" variant="secondary" onClick={() => flip(true)}>
          Turn off
        </Button>
      ) : state !== "unsupported" ? (
        <Button size="sm" onClick={onAllow}>
          Allow
        </Button>
      ) : null}
      {state === "denied" && !off ? <span className="text-xs text-danger">Unblock in browser</span> : null}
    </div>
  );
}

export function PermissionsTab({ workspaceId, onAlerts }: { workspaceId: number | null; onAlerts: () => void }) {
  const [mic, setMic] = useMicrophoneState();
  const [notif, setNotif] = useState<State>(() => deviceNotificationPermission() as State);
  const askMic = async () => {
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      stream.getTracks().forEach((t) => t.stop());
      setMic("granted");
    } catch {
      setMic("denied");
    }
  };
  return (
    <div className="flex flex-col gap-4">
      <p className="text-sm text-muted">
        The device capabilities Zentrova uses. <b>Allow</b> grants it; <b>Turn off</b> stops the app from using it. To fully block at
        the OS level, also use your browser's site settings (the lock icon in the address bar).
      </p>
      <Card className="divide-y divide-line">
        <Row
          icon={<Mic size={18} aria-hidden />}
          title="Microphone"
          text="For the voice AI Copilot — ask, draft and publish hands-free."
          state={mic}
          offKey="ztv_voice_off"
          onAllow={() => void askMic()}
        />
        <Row
          icon={<Bell size={18} aria-hidden />}
          title="Notifications"
          text={
            <>
              Post failures, approvals and your daily brief — even when the app is closed.{" "}
              <button type="button" onClick={onAlerts} className="font-medium text-accent hover:underline cursor-pointer">
                Choose which alerts →
              </button>
            </>
          }
          state={notif}
          offKey="ztv_notif_off"
          onAllow={() => void enableDeviceNotifications(workspaceId).then((p) => setNotif(p as State))}
          onSwitch={(off) => {
            // "Turn off" means no pop-ups from this device at all, pushed ones included.
            if (off) void unsubscribePush(workspaceId);
            else if (workspaceId !== null && deviceNotificationPermission() === "granted") void subscribePush(workspaceId);
          }}
        />
      </Card>
      <p className="text-xs text-muted">
        Zentrova only ever asks for the microphone (voice Copilot) and notifications. It never uses your camera or location. “Turn off”
        stops the app from using a capability; to revoke the browser permission entirely, use your browser's site settings.
      </p>
    </div>
  );
}
