// WebKitGTK 4.1 (GTK 3) backend of WebviewHost.
#include "platform/webview_host.h"

#include "platform/engine_environment.h"
#include "platform/webkitgtk_tuning.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace ztv {
namespace {

constexpr char kScheme[] = "ztv";
// The script message handler's name. Pages reach it as window.webkit.messageHandlers.ztv, so the
// "::ztv" detail on the constructor's signal and transport_expression's lookup must both match it.
constexpr char kMessageName[] = "ztv";

// glib's allocated strings and errors, freed on scope exit.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// Takes ownership of `error` and frees it. It returns the error's message, or `fallback` when
// there is no error or the error carries no message.
std::string take_error(GError* error, std::string_view fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : std::string(fallback);
  if (error != nullptr) g_error_free(error);
  return text;
}

// "https://host:8443" → "https://host/*": the engine's URL patterns carry no port; the exact
// origin, port included, is still checked on every message.
std::string engine_pattern(const std::string& origin) {
  GUri* uri = g_uri_parse(origin.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return origin;
  std::string pattern = std::string(g_uri_get_scheme(uri)) + "://" +
                        (g_uri_get_host(uri) != nullptr ? g_uri_get_host(uri) : "") + "/*";
  g_uri_unref(uri);
  return pattern;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  // g_get_environ returns a NULL-terminated copy that the caller owns. Each entry is copied into a
  // std::string before that copy is freed, so the result holds no pointers into it.
  char** environ_copy = g_get_environ();
  for (char** entry = environ_copy; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  g_strfreev(environ_copy);
  return entries;
}

// The machine's DRM render node, as the engine would find it itself through EGL.
std::string render_node() {
  std::vector<std::string> names;
  // A missing or unreadable /dev/dri leaves `names` empty. g_dir_read_name returns names in no
  // fixed order, and pick_render_node chooses among them by number.
  if (GDir* dir = g_dir_open("/dev/dri", 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) names.emplace_back(name);
    g_dir_close(dir);
  }
  return pick_render_node(names);
}

class WebKitGtkHost final : public WebviewHost {
 public:
  WebKitGtkHost(const EngineSettings& settings, EngineEnvironment environment)
      : settings_(settings), environment_(std::move(environment)) {
    // This must run before the data manager below is created.
    tune_memory_pressure();
    // Data and cache each go in a folder named settings.identifier, under the user's data and
    // cache directories respectively.
    const GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), settings.identifier.c_str(), nullptr));
    const GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), settings.identifier.c_str(), nullptr));
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr);
    context_ = web_context_new(data);
    // The context holds its own reference to the data manager through its construct property, so
    // the local one is dropped here.
    g_object_unref(data);

    // Cookies keep the session across runs only when given a file.
    const GCharPtr cookies(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(context_)),
        cookies.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    webkit_web_context_set_cache_model(context_, kCacheModel);

    // Both the PEM and the host are needed. A PEM that fails to parse is discarded with its error
    // and leaves trusted_cert_ null. on_tls_error then hands every TLS failure back to the engine.
    if (!settings.trusted_cert_pem.empty() && !settings.trusted_cert_host.empty()) {
      GError* error = nullptr;
      trusted_cert_ = g_tls_certificate_new_from_pem(settings.trusted_cert_pem.c_str(), -1, &error);
      if (trusted_cert_ != nullptr) {
        webkit_web_context_allow_tls_certificate_for_host(context_, trusted_cert_, settings.trusted_cert_host.c_str());
      } else {
        g_clear_error(&error);
      }
    }

    // The engine asks for the known notification permissions before a page first uses them.
    g_signal_connect(context_, "initialize-notification-permissions",
                     G_CALLBACK(&WebKitGtkHost::on_initialize_notification_permissions), this);
    // No destroy notify is given, so `this` must outlive the context. The destructor releases
    // context_ last.
    webkit_web_context_register_uri_scheme(context_, kScheme, &WebKitGtkHost::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    content_ = webkit_user_content_manager_new();
    // Connect before registering the name, as the engine asks.
    g_signal_connect(content_, "script-message-with-reply-received::ztv",
                     G_CALLBACK(&WebKitGtkHost::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageName, nullptr);
    // The shell's own JavaScript context. It is used only to build the string values that answer
    // script messages.
    js_ = jsc_context_new();
  }

  ~WebKitGtkHost() override {
    // Destroying the window runs on_window_destroyed, which clears window_ and view_ and quits a
    // running loop. This happens before the engine objects the view uses are released.
    if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
    if (trusted_cert_ != nullptr) g_object_unref(trusted_cert_);
    g_object_unref(js_);
    g_object_unref(content_);
    g_object_unref(context_);
  }

  std::string local_origin() const override { return platform_local_origin(); }

  std::string transport_expression() const override {
    // Evaluates to a function that takes the message text. When the handler exists, the function
    // returns postMessage's promise of the reply. Otherwise it returns a promise rejected with
    // "host bridge unavailable".
    return "(function (h) { return function (text) { return h ? h.postMessage(text) : "
           "Promise.reject('host bridge unavailable'); }; })"
           "(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ztv)";
  }

  void add_user_script(UserScript script) override {
    std::vector<std::string> only, except;
    for (const auto& o : script.only_origins) only.push_back(engine_pattern(o));
    for (const auto& o : script.except_origins) except.push_back(engine_pattern(o));
    // Builds the NULL-terminated char* array the engine expects. The pointers point into `only`
    // and `except`, which live until webkit_user_script_new has returned.
    auto as_list = [](const std::vector<std::string>& items) {
      std::vector<const char*> list;
      for (const auto& s : items) list.push_back(s.c_str());
      list.push_back(nullptr);
      return list;
    };
    const auto only_list = as_list(only);
    const auto except_list = as_list(except);
    // An empty list is passed as null rather than as an empty array. Scripts run in every frame,
    // before any of the page's own scripts.
    WebKitUserScript* user_script = webkit_user_script_new(
        script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        only.empty() ? nullptr : only_list.data(), except.empty() ? nullptr : except_list.data());
    webkit_user_content_manager_add_script(content_, user_script);
    // The content manager keeps its own reference, and every view created later with content_ gets
    // the script.
    webkit_user_script_unref(user_script);
  }

  void set_message_handler(MessageHandler handler) override { on_message_ = std::move(handler); }
  void set_scheme_handler(SchemeHandler handler) override { on_scheme_ = std::move(handler); }

  Status create_window(const WindowConfig& config, std::span<const unsigned char> icon) override {
    label_ = config.label;
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, config.title.c_str());
    gtk_window_set_default_size(window_, static_cast<int>(config.width), static_cast<int>(config.height));
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(config.min_width);
    geometry.min_height = static_cast<int>(config.min_height);
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window_, config.resizable);
    gtk_window_set_decorated(window_, config.decorations);
    gtk_window_set_deletable(window_, config.closable);
    gtk_window_set_accept_focus(window_, config.focused);
    // The icon is accepted only as raw RGBA, kWindowIconSize pixels square, four bytes per pixel,
    // with rows kWindowIconSize*4 bytes apart. For example, a size of 32 needs 32*32*4 = 4096
    // bytes. Any other length leaves the window without an icon.
    if (icon.size() == static_cast<std::size_t>(kWindowIconSize * kWindowIconSize * 4)) {
      // g_bytes_new copies the span, so `icon` does not need to outlive this call. The pixbuf
      // holds its own reference to `bytes`.
      GBytes* bytes = g_bytes_new(icon.data(), icon.size());
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                                                    kWindowIconSize, kWindowIconSize * 4);
      gtk_window_set_icon(window_, pixbuf);
      g_object_unref(pixbuf);
      g_bytes_unref(bytes);
    }
    g_signal_connect(window_, "destroy", G_CALLBACK(&WebKitGtkHost::on_window_destroyed), this);

    // The view shares the context's scheme handler, cookies and certificate exception, and the
    // content manager's scripts and message handler.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                         content_, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_hardware_acceleration_policy(settings, kHardwareAcceleration);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // These handlers are connected before load_uri, so the very first navigation already passes
    // through them.
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(&WebKitGtkHost::on_tls_error), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebKitGtkHost::on_decide_policy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebKitGtkHost::on_web_process_terminated), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(&WebKitGtkHost::on_permission_request), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    webkit_web_view_load_uri(view_, config.url.c_str());
    // A hidden window still builds its view and loads the page. gtk_window_present runs only when
    // the window is both visible and focused.
    if (config.visible) {
      gtk_widget_show_all(GTK_WIDGET(window_));
      if (config.focused) gtk_window_present(window_);
    }
    return Status::success();
  }

  int run() override {
    // Without a window the loop is never entered and the stored status is returned at once.
    // Otherwise gtk_main returns after on_window_destroyed quits it, and run returns the status
    // terminate stored.
    if (window_ != nullptr) gtk_main();
    return exit_status_;
  }

  void terminate(int status) override {
    exit_status_ = status;
    if (window_ != nullptr) {
      gtk_widget_destroy(GTK_WIDGET(window_));  // quits the loop through on_window_destroyed
    } else if (gtk_main_level() > 0) {
      gtk_main_quit();
    }
  }

  void evaluate_script(std::string source) override {
    // Does nothing once the window is destroyed. No callback is given, so results and script
    // errors are not collected.
    if (view_ == nullptr) return;
    webkit_web_view_evaluate_javascript(view_, source.c_str(), static_cast<gssize>(source.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  WindowState window_state() const override {
    WindowState state;
    state.label = label_;
    // Before create_window runs, only the label is filled in. The other fields keep their
    // WindowState defaults.
    if (window_ == nullptr) return state;
    state.title = gtk_window_get_title(window_) != nullptr ? gtk_window_get_title(window_) : "";
    gtk_window_get_size(window_, &state.inner_width, &state.inner_height);
    // Until the window is realized it has no GdkWindow. In that case the outer size stays equal to
    // the inner size, and `maximized` keeps its default.
    state.outer_width = state.inner_width;
    state.outer_height = state.inner_height;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_))) {
      GdkRectangle frame;
      // The frame extents include the window manager's decorations.
      gdk_window_get_frame_extents(gdk, &frame);
      state.outer_width = frame.width;
      state.outer_height = frame.height;
      state.maximized = (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    }
    state.scale_factor = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    state.resizable = gtk_window_get_resizable(window_);
    state.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
    state.focused = gtk_window_is_active(window_);
    return state;
  }

  void close_window() override {
    // Unlike terminate, this asks the window to close the way a close button would. The window is
    // destroyed, and the loop quit, only if the close goes through.
    if (window_ != nullptr) gtk_window_close(window_);
  }

  void post(std::function<void()> task) override {
    // The idle source carries only a pointer, so the task is moved to the heap. The task runs once
    // on the main loop at default priority. The destroy notify deletes it afterwards, or deletes
    // it unrun if the source is removed first.
    auto* boxed = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  // The programs the shell starts get the desktop's environment, not the engine's switches: a
  // browser that is itself built on this engine would otherwise inherit them.
  Status open_with_default_handler(const std::string& uri) override {
    GAppLaunchContext* launch = g_app_launch_context_new();
    // Each switch goes back to its original value in the launched program's environment, or is
    // removed from it if it had none.
    for (const auto& s : environment_.switches()) {
      if (const auto original = environment_.original(s.name)) {
        g_app_launch_context_setenv(launch, s.name.c_str(), original->c_str());
      } else {
        g_app_launch_context_unsetenv(launch, s.name.c_str());
      }
    }
    GError* error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), launch, &error);
    g_object_unref(launch);
    if (!launched) return Status::failure(take_error(error, "no application handles this link"));
    return Status::success();
  }

  Status start_program(const std::string& program, const std::vector<std::string>& args) override {
    // argv[0] is `program`. G_SPAWN_DEFAULT does not search PATH, so a bare name is not looked up.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The environment is read again on each call, so later changes the shell makes reach the
    // program. Only the switches are put back to their originals.
    const std::vector<std::string> environment = environment_.for_programs(current_environment());
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    GError* error = nullptr;
    // No working directory is given, so the program starts in the shell's current directory.
    if (!g_spawn_async(nullptr, argv.data(), envp.data(), G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                       &error)) {
      return Status::failure(take_error(error, "the program could not be started"));
    }
    return Status::success();
  }

  std::string executable_path() const override {
    char buffer[PATH_MAX];
    // readlink does not NUL-terminate, so only the n bytes it returns are copied. A failed call,
    // or one that returns nothing, gives an empty string.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  static void on_initialize_notification_permissions(WebKitWebContext* context, gpointer self_ptr) {
    auto* self = static_cast<WebKitGtkHost*>(self_ptr);
    // With no notification origin configured, nothing is pre-granted, and on_permission_request
    // denies every notification request.
    if (self->settings_.notification_origin.empty()) return;
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(self->settings_.notification_origin.c_str());
    // The allowed list holds only the configured origin. The denied list is passed as null.
    GList* allowed = g_list_append(nullptr, origin);
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free(allowed);
    webkit_security_origin_unref(origin);
  }

  // Notifications for the service's own pages; every other request (other origins, camera,
  // location, …) is refused here, since the shell shows no prompts of its own.
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self_ptr) {
    auto* self = static_cast<WebKitGtkHost*>(self_ptr);
    // The page's origin and the configured origin are compared as serialized strings, so scheme,
    // host and port must all match. A view with no URI has no origin and is refused.
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && !self->settings_.notification_origin.empty()) {
      const char* uri = webkit_web_view_get_uri(view);
      WebKitSecurityOrigin* page = uri ? webkit_security_origin_new_for_uri(uri) : nullptr;
      WebKitSecurityOrigin* allowed = webkit_security_origin_new_for_uri(self->settings_.notification_origin.c_str());
      GCharPtr a(page ? webkit_security_origin_to_string(page) : nullptr);
      GCharPtr b(webkit_security_origin_to_string(allowed));
      const bool same = a && b && g_strcmp0(a.get(), b.get()) == 0;
      if (page) webkit_security_origin_unref(page);
      webkit_security_origin_unref(allowed);
      if (same) {
        webkit_permission_request_allow(request);
        return TRUE;
      }
    }
    webkit_permission_request_deny(request);
    // Returning TRUE marks the request as decided here, so no other handler and no default
    // behaviour runs.
    return TRUE;
  }

  static void on_window_destroyed(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<WebKitGtkHost*>(self_ptr);
    // Clearing these turns every later method that checks window_ or view_ into a no-op, instead
    // of a call on a destroyed widget.
    self->window_ = nullptr;
    self->view_ = nullptr;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<WebKitGtkHost*>(self_ptr);
    std::string target = "/";
    if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr)) {
      target = g_uri_get_path(uri);
      if (const char* query = g_uri_get_query(uri)) target += std::string("?") + query;
      g_uri_unref(uri);
    }
    // With no scheme handler set, the answer is a value-initialized AppSchemeResponse.
    AppSchemeResponse answer = self->on_scheme_ ? self->on_scheme_(target) : AppSchemeResponse{};
    // The body moves to the heap and GBytes points at it without copying. The delete runs when the
    // last reference to `bytes` goes. The stream and the engine hold references too, so that can
    // be after this function returns.
    auto* body = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status),
                                          answer.status == 200 ? "OK" : "Not Found");
    // The type goes in the headers too: the engine exposes only those to fetch().
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!answer.content_type.empty()) {
      webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
      soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The engine keeps its own references to what it still needs, so the local references are
    // released.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self_ptr) {
    auto* self = static_cast<WebKitGtkHost*>(self_ptr);
    // A message that is not a string, or that arrives before set_message_handler, rejects the
    // page's promise with "invalid message".
    if (!jsc_value_is_string(value) || !self->on_message_) {
      webkit_script_message_reply_return_error_message(reply, "invalid message");
      return TRUE;
    }
    const GCharPtr text(jsc_value_to_string(value));
    Caller caller;
    caller.window_label = self->label_;
    // The sender's page as the engine reports it; nothing the page wrote is taken for its origin.
    if (self->view_ != nullptr && webkit_web_view_get_uri(self->view_) != nullptr) {
      caller.page_url = webkit_web_view_get_uri(self->view_);
    }
    // This extra reference keeps the reply alive after this callback returns, so the handler may
    // answer later. The callback below drops the reference after answering.
    webkit_script_message_reply_ref(reply);
    JSCContext* js = self->js_;
    // The callback captures reply and js_ rather than the host. Its string resolves the page's
    // promise from transport_expression.
    self->on_message_(text.get(), std::move(caller), [reply, js](std::string answer) {
      JSCValue* result = jsc_value_new_string(js, answer.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
      webkit_script_message_reply_unref(reply);
    });
    return TRUE;
  }

  static gboolean on_tls_error(WebKitWebView* view, const char* failing_uri, GTlsCertificate* certificate,
                               GTlsCertificateFlags, gpointer self_ptr) {
    auto* self = static_cast<WebKitGtkHost*>(self_ptr);
    // Only the exact certificate configured at startup, served for exactly trusted_cert_host, is
    // accepted. Any other failure returns FALSE and the engine shows its own TLS error.
    if (self->trusted_cert_ == nullptr || !g_tls_certificate_is_same(certificate, self->trusted_cert_)) return FALSE;
    GUri* uri = g_uri_parse(failing_uri, G_URI_FLAGS_NONE, nullptr);
    const bool same_host = uri != nullptr && g_uri_get_host(uri) != nullptr &&
                           self->settings_.trusted_cert_host == g_uri_get_host(uri);
    if (uri != nullptr) g_uri_unref(uri);
    if (!same_host) return FALSE;
    // After allowing the certificate for the host, the failing URI is loaded again. Returning TRUE
    // stops the engine's error handling for this load.
    webkit_web_context_allow_tls_certificate_for_host(self->context_, certificate,
                                                      self->settings_.trusted_cert_host.c_str());
    webkit_web_view_load_uri(view, failing_uri);
    return TRUE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    // Response and new-window decisions return FALSE, leaving them to the engine's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // A file dropped outside the page's own drop zones would otherwise replace the page with it.
    if (uri != nullptr && g_str_has_prefix(uri, "file:")) {
      // Every file: navigation is ignored, whatever started it.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  // A crashed page comes back by itself a few times; an engine that cannot run at all is left on
  // its error page rather than restarted for ever.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer self_ptr) {
    auto* self = static_cast<WebKitGtkHost*>(self_ptr);
    // The counter is never reset. Because it is post-incremented, only crashes seen at counts 0, 1
    // and 2 reload, so there are three reloads in the host's lifetime. Terminations for any reason
    // other than a crash never reload.
    if (reason == WEBKIT_WEB_PROCESS_CRASHED && self->crash_reloads_++ < 3) webkit_web_view_reload(view);
  }

  EngineSettings settings_;
  // Kept for the two launch methods, which hand child programs the originals instead of the
  // switches.
  EngineEnvironment environment_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  JSCContext* js_ = nullptr;
  GTlsCertificate* trusted_cert_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Stays "main" until create_window copies config.label. Every script message's Caller carries
  // this label.
  std::string label_ = "main";
  MessageHandler on_message_;
  SchemeHandler on_scheme_;
  // Set by terminate and returned by run.
  int exit_status_ = 0;
  int crash_reloads_ = 0;
};

}  // namespace

std::string platform_local_origin() { return std::string(kScheme) + "://localhost"; }

std::unique_ptr<WebviewHost> make_platform_host(const EngineSettings& settings, std::string& error) {
  std::vector<EnvironmentVariable> switches;
  if (kKeepGlOutOfWindowProcess) switches = engine_switches(render_node());
  // The environment is captured before any switch is set, so the originals are the values from
  // before the shell changed them.
  EngineEnvironment environment(std::move(switches), current_environment());
  // The switches are set in this process, overwriting any existing value, before GTK opens the
  // display and before the engine starts.
  for (const auto& s : environment.switches()) g_setenv(s.name.c_str(), s.value.c_str(), TRUE);

  // GTK probes GL while it opens the display, which loads the GL driver (and its compiler) into
  // this process although nothing here draws with GL. The switch is only needed for that moment.
  const GCharPtr gdk_gl(g_strdup(g_getenv("GDK_GL")));
  // gdk_gl holds a copy of the previous value. The copy is needed because the string g_getenv
  // returns may change once the variable is set.
  if (kKeepGlOutOfWindowProcess) g_setenv("GDK_GL", "disable", TRUE);
  const bool opened = gtk_init_check(nullptr, nullptr);
  // GDK_GL is restored whether or not the display opened. A variable that was unset before is
  // removed again.
  if (kKeepGlOutOfWindowProcess) {
    if (gdk_gl) {
      g_setenv("GDK_GL", gdk_gl.get(), TRUE);
    } else {
      g_unsetenv("GDK_GL");
    }
  }
  if (!opened) {
    error = "the window system could not be opened (no display)";
    return nullptr;
  }
  // The host takes the EngineEnvironment, originals included, so later launches can undo the
  // switches.
  return std::make_unique<WebKitGtkHost>(settings, std::move(environment));
}

}  // namespace ztv
