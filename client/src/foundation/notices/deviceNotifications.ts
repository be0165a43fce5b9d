// Device notifications and this browser's Web Push subscription. Feature-detected: where the
// browser has no notifications or service workers everything here quietly does nothing.
//
//   deviceNotificationsSupported()            notifications and service workers both present
//   deviceNotificationPermission()            "granted" | "denied" | "default" | "unsupported"
//   await enableDeviceNotifications(ws)       asks once, then subscribes this device to push
//   raiseDeviceNotification(item)             a pop-up for an in-app notification (honours ztv_notif_off)
import { pushKey, pushSubscribe, pushUnsubscribe } from "../api/notifications";
import { local } from "../storage";

export type DevicePermission = NotificationPermission | "unsupported";

export function deviceNotificationsSupported(): boolean {
  return typeof window !== "undefined" && "Notification" in window && typeof navigator !== "undefined" && "serviceWorker" in navigator;
}

export function deviceNotificationPermission(): DevicePermission {
  if (!deviceNotificationsSupported()) return "unsupported";
  try {
    return Notification.permission;
  } catch {
    return "unsupported";
  }
}

export function notificationsSwitchedOff(): boolean {
  return local.get("ztv_notif_off") === "1";
}

function decodeKey(key: string): Uint8Array {
  const b64 = key.replace(/-/g, "+").replace(/_/g, "/") + "===".slice((key.length + 3) % 4);
  const raw = atob(b64);
  return Uint8Array.from(raw, (c) => c.charCodeAt(0));
}

async function registration(): Promise<ServiceWorkerRegistration | null> {
  try {
    return (await navigator.serviceWorker.getRegistration()) ?? null;
  } catch {
    return null;
  }
}

/** The worker's registration once it is active; null when none comes (no worker on this host). */
async function readyRegistration(ms = 10_000): Promise<ServiceWorkerRegistration | null> {
  try {
    return await Promise.race([
      navigator.serviceWorker.ready,
      new Promise<null>((resolve) => setTimeout(() => resolve(null), ms)),
    ]);
  } catch {
    return null;
  }
}

/** Subscribes this device to push for the workspace (reusing an existing subscription). */
export async function subscribePush(workspaceId: number): Promise<void> {
  if (!deviceNotificationsSupported() || notificationsSwitchedOff()) return;
  try {
    const { enabled, key } = await pushKey(workspaceId);
    if (!enabled || !key) return;
    // The page registers its worker once loaded; a subscription waits for it.
    const reg = await readyRegistration();
    if (!reg?.pushManager) return;
    const existing = await reg.pushManager.getSubscription();
    const sub =
      existing ?? (await reg.pushManager.subscribe({ userVisibleOnly: true, applicationServerKey: decodeKey(key) as BufferSource }));
    await pushSubscribe(workspaceId, sub.toJSON());
  } catch {
    /* push is a bonus: the bell still works */
  }
}

/** Ends this device's push subscription (the in-app "Turn off"). */
export async function unsubscribePush(workspaceId: number | null): Promise<void> {
  if (!deviceNotificationsSupported()) return;
  try {
    const reg = await registration();
    const sub = await reg?.pushManager?.getSubscription();
    if (!sub) return;
    const endpoint = sub.endpoint;
    await sub.unsubscribe().catch(() => undefined);
    if (workspaceId !== null) await pushUnsubscribe(workspaceId, endpoint);
  } catch {
    /* nothing more to undo */
  }
}

export async function enableDeviceNotifications(workspaceId: number | null): Promise<DevicePermission> {
  if (!deviceNotificationsSupported()) return "unsupported";
  let permission = deviceNotificationPermission();
  if (permission === "default") {
    try {
      permission = await Notification.requestPermission();
    } catch {
      permission = deviceNotificationPermission();
    }
  }
  if (permission === "granted" && workspaceId !== null) await subscribePush(workspaceId);
  return permission;
}

export interface DeviceNotice {
  id?: number;
  title?: string;
  body?: string;
  /** The workspace section the notice is about; clicking the pop-up opens it. */
  section?: string | null;
}

/** Shows a pop-up through the service worker, else the registration, else the plain API. */
export async function raiseDeviceNotification(n: DeviceNotice): Promise<void> {
  if (deviceNotificationPermission() !== "granted" || notificationsSwitchedOff()) return;
  const notification = { title: n.title || "Zentrova", body: n.body || "", tag: `ztv-${n.id ?? Date.now()}`, url: n.section ? `/app#${n.section}` : "/app" };
  try {
    const reg = await registration();
    if (reg?.active) {
      reg.active.postMessage({ type: "ztv-notify", notification });
    } else if (reg) {
      await reg.showNotification(notification.title, { body: notification.body, tag: notification.tag, data: { url: "/app" } });
    } else {
      new Notification(notification.title, { body: notification.body, tag: notification.tag });
    }
  } catch {
    /* the in-app notice has shown already */
  }
}
