// Entry: start-up in a fixed order — the service client (with the operator hand-off),
// then the page, then the service worker.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { rememberNativeQuery } from "./desktop/buildInfo";
import { installChunkReloadGuard } from "./foundation/chunkReload";
import { installInstallPrompt } from "./foundation/install";
import { Root } from "./foundation/Root";
import { registerServiceWorker } from "./foundation/serviceWorker";
import { consumeHandoff } from "./foundation/session";

rememberNativeQuery();
installChunkReloadGuard();
installInstallPrompt();
consumeHandoff();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <Root />
  </StrictMode>,
);

registerServiceWorker();
