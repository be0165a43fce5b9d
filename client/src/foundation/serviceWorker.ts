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
    // A worker taking over a page it did not serve before (the very first visit) changes
    // nothing the page uses, so only a replaced worker reloads; a first-visit reload would
    // throw away whatever the visitor had started typing.
    const hadController = !!container.controller;
    let reloaded = false;
    container.addEventListener("controllerchange", () => {
      if (reloaded || !hadController) return;
      reloaded = true;
      window.location.reload();
    });
  };
  if (document.readyState === "complete") register();
  else window.addEventListener("load", register, { once: true });
}
