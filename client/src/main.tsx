// Entry: start-up in a fixed order — the service client (with the operator hand-off),
// then the page, then the service worker.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { isNativeBuild, rememberNativeQuery } from "./desktop/buildInfo";
import { installChunkReloadGuard } from "./foundation/chunkReload";
import { installInstallPrompt } from "./foundation/install";
import { isNativeAllowed } from "./foundation/routeAccess";
import { Root } from "./foundation/Root";
import { pageForPath } from "./foundation/routes";
import { registerServiceWorker } from "./foundation/serviceWorker";
import { consumeHandoff } from "./foundation/session";

rememberNativeQuery();
installChunkReloadGuard();
installInstallPrompt();
consumeHandoff();

function render() {
  createRoot(document.getElementById("root")!).render(
    <StrictMode>
      <Root />
    </StrictMode>,
  );
  registerServiceWorker();
}

// The page being opened is usually already on its way (the template preloads it); waiting
// for it lets the first render show the page itself. A failure renders anyway: the route
// retries and the chunk reload guard takes over.
const first = isNativeBuild() && !isNativeAllowed(window.location.pathname) ? null : pageForPath(window.location.pathname);
if (first) first.preload().then(render, render);
else render();
