/*
 * Fills ShellConfig from build constants and the given local origin. The main window opens the
 * service origin's /app page with native=1.
 */
#include "config/config.h"

#include "config/build_config.h"

namespace ztv {

ShellConfig make_shell_config(std::string_view local_origin) {
  ShellConfig config;
  AppInfo& app = config.app;
  app.product_name = "Zentrova";
  app.version = ZTV_VERSION;
  app.package_name = "zentrova";
  app.description = "Zentrova \u2014 AI social media on autopilot";
  app.identifier = ZTV_IDENTIFIER;
  app.service_origin = ZTV_SERVICE_ORIGIN;
  app.local_origin = std::string(local_origin);
  const auto pem = trusted_certificate_pem();
  app.trusted_cert_pem.assign(pem.begin(), pem.end());
  // The certificate's host is recorded only when a certificate is compiled in; otherwise
  // trusted_cert_host keeps its default.
  if (!app.trusted_cert_pem.empty()) app.trusted_cert_host = ZTV_SERVICE_HOST;
  config.window.url = app.service_origin + "/app?native=1";
  return config;
}

}  // namespace ztv
