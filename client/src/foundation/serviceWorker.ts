// Service-worker registration. Hosts without service workers (the desktop shell's app
// scheme, some private modes) simply run without one; every failure here is silent.
const HOUR = 3_600_000;

export function registerServiceWorker(): void {
  let sw: ServiceWorkerContainer | undefined;
  try {
    sw = "serviceWorker" in navigator ? navigator.serviceWorker : undefined;
  } catch {
    sw = undefined;
  }
  if (!sw || !window.isSecureContext) return;
  const container = sw;
  const register = () => {
    container
      .register("/sw.js")
      .then((reg) => {
        const check = () => reg.update().catch(() => undefined);
        document.addEventListener("visibilitychange", () => {
          if (document.visibilityState === "visible") check();
        });
        setInterval(check, HOUR);
      })
      .catch(() => undefined);
    let reloaded = false;
    container.addEventListener("controllerchange", () => {
      if (reloaded) return;
      reloaded = true;
      window.location.reload();
    });
  };
  if (document.readyState === "complete") register();
  else window.addEventListener("load", register, { once: true });
}
