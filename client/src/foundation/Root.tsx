// The root of the client: router, the always-mounted layers, then the routes.
import { Suspense, useEffect } from "react";
import { BrowserRouter } from "react-router";
import { PageLoader } from "../components/Loader";
import { ToastHost } from "../components/ToastHost";
import { isNativeBuild } from "../desktop/buildInfo";
import { interceptExternalLinks } from "../desktop/externalLinks";
import { UpdatePrompt } from "../desktop/UpdatePrompt";
import { ConsentBanner } from "./ConsentBanner";
import { LiveChat } from "./LiveChat";
import { PageViewBeacon } from "./PageViewBeacon";
import { AppRoutes } from "./routes";
import { RouteSeo } from "./Seo";
import { TitleStrip } from "./TitleStrip";

function ExternalLinks() {
  useEffect(() => interceptExternalLinks(), []);
  return null;
}

export function Root() {
  const native = isNativeBuild();
  return (
    <BrowserRouter>
      <TitleStrip />
      <RouteSeo />
      {native ? null : <ConsentBanner />}
      {native ? null : <LiveChat />}
      <PageViewBeacon />
      <ToastHost />
      {native ? <ExternalLinks /> : null}
      {native ? <UpdatePrompt /> : null}
      <Suspense fallback={<PageLoader />}>
        <AppRoutes />
      </Suspense>
    </BrowserRouter>
  );
}
