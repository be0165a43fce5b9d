// The program's single run operation: plugins, then the context on a dedicated 8 MiB thread that
// this thread joins, then the application on the platform backend and its event loop.
#include "app/application.h"

#include <pthread.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>

namespace ztv {
namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// Runs `work` on a new thread with an 8 MiB stack and waits for it; false when the thread could
// not be made.
bool run_on_context_thread(std::function<void()> work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  const bool sized = pthread_attr_setstacksize(&attributes, kContextStackSize) == 0;
  pthread_t thread;
  const bool created =
      sized && pthread_create(&thread, &attributes, [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
      }, &work) == 0;
  pthread_attr_destroy(&attributes);
  if (!created) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace

int run() {
  // The plugins first, in their order, then the context on its own thread.
  const std::string local_origin = platform_local_origin();
  auto plugins = make_default_plugins(make_shell_config(local_origin).app);
  std::optional<std::variant<AppContext, std::string>> made;
  if (!run_on_context_thread([&] { made = make_app_context(embedded_bundle(), local_origin); })) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    return 101;
  }
  if (!made || std::holds_alternative<std::string>(*made)) {
    std::cerr << "the generated context failed during creation"
              << (made ? ": " + std::get<std::string>(*made) : std::string()) << "\n";
    return 101;
  }
  AppContext context = std::get<AppContext>(std::move(*made));

  const AppInfo& app = context.config.app;
  std::string error;
  auto webview = make_platform_host({app.identifier, app.trusted_cert_pem, app.trusted_cert_host, app.service_origin}, error);
  if (!webview) {
    std::cerr << "error while running Zentrova: " << error << "\n";
    return 101;
  }
  Application application(*webview, std::move(context), std::move(plugins));
  if (Status started = application.start(); !started.ok()) {
    std::cerr << "error while running Zentrova: " << started.error << "\n";
    return 101;
  }
  return webview->run();
}

}  // namespace ztv
