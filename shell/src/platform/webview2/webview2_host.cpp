// WebView2 (Windows) backend of WebviewHost: a Win32 window hosting the engine's controller, the
// app scheme answered through WebResourceRequested on http://ztv.localhost, scripts at document
// creation limited by origin in the script itself, and the bridge over the engine's one-way web
// messages framed with call ids (webview2_support.h holds those parts and is tested on Linux).
#include "platform/webview_host.h"

#include "install_command.h"
#include "windows_text.h"
#include "platform/webview2/webview2_com.h"
#include "platform/webview2/webview2_support.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ztv {
namespace {

namespace com = webview2::com;

// Hosts the app's page in a Win32 window through the WebView2 engine. make_platform_host
// initialises COM on the calling thread, finds the runtime's environment factory from registry and
// folder candidates, and builds a WebView2Host. create_window then makes the window and starts an
// asynchronous chain (environment, then controller, then web view), where each step continues from
// a completion handler that with_handler wraps around a lambda. Scripts and the message and scheme
// handlers are installed only when the controller arrives, so they must be set before then. Page
// requests return through on_web_message and on_resource_request, and tasks from other threads are
// queued under a mutex and drained on the UI thread through a message-only window.
constexpr wchar_t kWindowClass[] = L"ZentrovaWindow";
constexpr wchar_t kTaskClass[] = L"ZentrovaTasks";
// A private message number above WM_APP, so it cannot collide with system messages. It carries no
// parameters and only wakes the task window to drain the queue.
constexpr UINT kRunTasks = WM_APP + 1;
constexpr wchar_t kRuntimeId[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

using updater::widen;

// A null pointer from the engine becomes an empty string instead of being passed to the
// conversion.
std::string narrow(const wchar_t* s) { return s == nullptr ? std::string() : updater::narrow(s); }

// A string the engine allocated, freed with the COM allocator.
std::string take_string(LPWSTR s) {
  // The text is converted before the buffer is freed. A null pointer, such as one a failed getter
  // left, gives an empty string and frees nothing.
  std::string out = narrow(s);
  if (s != nullptr) CoTaskMemFree(s);
  return out;
}

std::string hresult_text(HRESULT hr) {
  char buffer[16];
  // The cast to unsigned long prints a failure code as its 32-bit pattern rather than with a sign.
  // Sixteen bytes hold the ten characters plus the terminator.
  std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(hr));
  return buffer;
}

// A COM reference held for as long as this object lives.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }
  // Releases the held pointer before storing the new one, so a Ref owns at most one reference at a
  // time.
  void reset(T* p = nullptr) {
    if (p_ != nullptr) p_->Release();
    p_ = p;
  }
  // AddRef comes before reset, so holding the pointer this Ref already owns cannot drop its count
  // to zero in between.
  void hold(T* p) {  // takes a new reference to a pointer it was lent
    if (p != nullptr) p->AddRef();
    reset(p);
  }
  // Releases what is held so that an out-parameter call can write a fresh reference, which this
  // Ref then owns.
  T** put() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// One handler object around a function; the engine holds it as long as it needs it.
template <typename Interface, typename... Args>
class Handler final : public Interface {
 public:
  explicit Handler(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Interface::iid)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 1 for the creator's reference and is atomic, so the engine may AddRef or
  // Release from any thread.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    // The object deletes itself when the last reference goes, which is why handlers are only ever
    // made with new.
    if (left == 0) delete this;
    return left;
  }
  // Forwards the engine's arguments to the stored function and returns its HRESULT to the engine.
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  std::atomic<ULONG> refs_{1};
  std::function<HRESULT(Args...)> fn_;
};

// Makes a handler and hands the caller's reference to `use`, which gives it to the engine.
template <typename Interface, typename... Args, typename Use>
HRESULT with_handler(std::function<HRESULT(Args...)> fn, Use use) {
  // The new handler starts with one reference, owned by this function.
  auto* handler = new Handler<Interface, Args...>(std::move(fn));
  const HRESULT hr = use(static_cast<Interface*>(handler));
  // Drops the creator's reference after `use`. If the engine took its own reference, that keeps
  // the handler alive; if not, the handler is deleted here.
  handler->Release();
  return hr;
}

std::string registry_text(HKEY root, const std::wstring& key, const wchar_t* name) {
  wchar_t buffer[1024];
  // RegGetValueW expects the size in bytes, not characters. Any failure, including a missing key
  // or a value that does not fit, gives an empty string.
  DWORD size = sizeof buffer;
  // The runtime records itself in the 32-bit view of the registry.
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, buffer,
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  return narrow(buffer);
}

std::string environment_text(const wchar_t* name) {
  wchar_t buffer[MAX_PATH * 2];
  const DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH * 2);
  // A result of 0 means the variable is missing. A result at or above the buffer length is the
  // size a truncated value would need. Both cases count as absent.
  return n > 0 && n < MAX_PATH * 2 ? narrow(buffer) : std::string();
}

// The installed Evergreen runtime's environment factory, found through its registration.
com::CreateEnvironmentFunction find_runtime() {
  // One registration per hive, machine first and then user. The two values read from each hive go
  // to runtime_dll_candidates, which turns them into paths to try.
  std::vector<webview2::RuntimeRegistration> hives;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    hives.push_back({registry_text(root, std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\") + kRuntimeId, L"pv"),
                     registry_text(root, std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + kRuntimeId,
                                   L"EBWebView")});
  }
  std::vector<std::string> roots;
  // Fallback install roots under each of the three folder variables. Unset variables are skipped.
  for (const wchar_t* variable : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"}) {
    const std::string base = environment_text(variable);
    if (!base.empty()) roots.push_back(base + "\\Microsoft\\EdgeWebView\\Application");
  }
  for (const auto& path : webview2::runtime_dll_candidates(hives, roots)) {
    const std::wstring wide = widen(path);
    if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    // LOAD_WITH_ALTERED_SEARCH_PATH makes Windows search the DLL's own folder for its
    // dependencies.
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) continue;
    // The first candidate that exports the factory wins. Its module is never freed, because the
    // returned pointer lives inside it.
    if (FARPROC proc = GetProcAddress(module, com::kCreateEnvironmentExport)) {
      return reinterpret_cast<com::CreateEnvironmentFunction>(reinterpret_cast<void (*)()>(proc));
    }
    // A DLL without the export is unloaded, and the next candidate is tried.
    FreeLibrary(module);
  }
  // Null makes make_platform_host show the missing-runtime prompt.
  return nullptr;
}

std::wstring user_data_folder(const std::string& identifier) {
  PWSTR local = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) folder = local;
  // The path buffer is freed whether or not the call succeeded.
  if (local != nullptr) CoTaskMemFree(local);
  // An empty result makes create_window pass a null data folder to the engine.
  if (folder.empty()) return {};
  folder += L"\\" + widen(identifier);
  // The result is not checked, so a folder left by an earlier run is simply reused.
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// The 32×32 RGBA window icon as an icon handle (BGRA rows, top down).
HICON make_icon(std::span<const unsigned char> rgba) {
  const int size = kWindowIconSize;
  // Anything other than exactly size×size×4 bytes is rejected; for a 32×32 icon that is 4096
  // bytes.
  if (rgba.size() != static_cast<std::size_t>(size * size * 4)) return nullptr;
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = size;
  // A negative height makes the bitmap top-down, so input row 0 becomes the top row of the icon.
  header.bV5Height = -size;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits,
                                   nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr) return nullptr;
  auto* out = static_cast<unsigned char*>(bits);
  // Swaps red and blue so each RGBA pixel becomes BGRA in memory. For example, opaque red
  // (255,0,0,255) is written as the bytes 0,0,255,255.
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    out[i] = rgba[i + 2];
    out[i + 1] = rgba[i + 1];
    out[i + 2] = rgba[i];
    out[i + 3] = rgba[i + 3];
  }
  // CreateIconIndirect needs a mask bitmap even when the colour bitmap carries alpha.
  HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&info);
  // The icon keeps its own copies of the bitmaps, so both are deleted here.
  DeleteObject(mask);
  DeleteObject(color);
  return icon;
}

class WebView2Host final : public WebviewHost {
 public:
  WebView2Host(com::CreateEnvironmentFunction create_environment, std::wstring data_folder)
      : create_environment_(create_environment), data_folder_(std::move(data_folder)) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW tasks{};
    tasks.cbSize = sizeof tasks;
    tasks.lpfnWndProc = &WebView2Host::task_proc;
    tasks.hInstance = instance;
    tasks.lpszClassName = kTaskClass;
    RegisterClassExW(&tasks);
    // Tasks from any thread arrive through a message-only window, so they run even while a
    // native dialog has its own loop.
    task_window_ = CreateWindowExW(0, kTaskClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    // Stores the host in the window so task_proc can find it. The destructor destroys this window
    // before the host goes away.
    SetWindowLongPtrW(task_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  ~WebView2Host() override {
    // The web view is dropped and the controller closed before the parent window is destroyed.
    webview_.reset();
    if (controller_) controller_->Close();
    controller_.reset();
    environment_.reset();
    if (window_ != nullptr) DestroyWindow(window_);
    if (task_window_ != nullptr) DestroyWindow(task_window_);
    if (icon_ != nullptr) DestroyIcon(icon_);
  }

  std::string local_origin() const override { return platform_local_origin(); }
  std::string transport_expression() const override { return webview2::transport_expression(); }

  void add_user_script(UserScript script) override {
    // Scripts are only collected here; on_controller installs them once. A script added after that
    // point is stored but never reaches the page.
    scripts_.push_back(widen(webview2::origin_guarded_script(script)));
  }
  void set_message_handler(MessageHandler handler) override { on_message_ = std::move(handler); }
  void set_scheme_handler(SchemeHandler handler) override { on_scheme_ = std::move(handler); }

  Status create_window(const WindowConfig& config, std::span<const unsigned char> icon) override {
    label_ = config.label;
    url_ = widen(config.url);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &WebView2Host::window_proc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(32512));
    window_class.lpszClassName = kWindowClass;
    RegisterClassExW(&window_class);

    DWORD style = WS_OVERLAPPEDWINDOW;
    // Removing WS_THICKFRAME also removes resizing by dragging the border.
    if (!config.resizable) style &= ~WS_THICKFRAME;
    if (!config.maximizable) style &= ~WS_MAXIMIZEBOX;
    if (!config.minimizable) style &= ~WS_MINIMIZEBOX;
    // Sizes are of the page area; the frame comes on top.
    RECT outer{0, 0, static_cast<LONG>(config.width), static_cast<LONG>(config.height)};
    // Grows the rectangle by the frame and title bar for this style. For example, an 800×600 page
    // area becomes a larger outer window.
    AdjustWindowRectEx(&outer, style, FALSE, 0);
    RECT minimum{0, 0, static_cast<LONG>(config.min_width), static_cast<LONG>(config.min_height)};
    AdjustWindowRectEx(&minimum, style, FALSE, 0);
    // The outer minimum size, applied on every WM_GETMINMAXINFO.
    min_track_ = {minimum.right - minimum.left, minimum.bottom - minimum.top};

    const std::wstring title = widen(config.title);
    window_ = CreateWindowExW(0, kWindowClass, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                              outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                              instance, this);
    if (window_ == nullptr) return Status::failure("the window could not be created");
    // Greys out Close in the system menu.
    if (!config.closable) EnableMenuItem(GetSystemMenu(window_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    icon_ = make_icon(icon);
    if (icon_ != nullptr) {
      SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
      SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    }
    // A hidden window still gets its web view; only showing and focusing are skipped.
    if (config.visible) {
      ShowWindow(window_, SW_SHOWNORMAL);
      UpdateWindow(window_);
      if (config.focused) SetForegroundWindow(window_);
    }

    // Environment creation is asynchronous. on_environment runs later, on this thread, while run()
    // pumps messages.
    const HRESULT hr = with_handler<com::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        std::function<HRESULT(HRESULT, com::ICoreWebView2Environment*)>(
            [this](HRESULT result, com::ICoreWebView2Environment* environment) {
              return on_environment(result, environment);
            }),
        [this](auto* handler) {
          return create_environment_(true, com::kRuntimeInstalled,
                                     data_folder_.empty() ? nullptr : data_folder_.c_str(), nullptr, handler);
        });
    // Only a failure to start the chain is reported here. Later failures go through fail(), which
    // ends the program.
    if (FAILED(hr)) return Status::failure("the web view could not be started (" + hresult_text(hr) + ")");
    return Status::success();
  }

  int run() override {
    MSG message;
    // The loop stops when WM_DESTROY clears window_, when GetMessageW returns 0 for WM_QUIT, or
    // when it returns -1 for an error. The status comes from exit_status_, not from the quit
    // message.
    while (window_ != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return exit_status_;
  }

  void terminate(int status) override {
    exit_status_ = status;
    if (window_ != nullptr) {
      DestroyWindow(window_);  // ends the loop through WM_DESTROY
    } else {
      // Without a window there is no WM_DESTROY to post the quit, so it is posted directly.
      PostQuitMessage(status);
    }
  }

  void evaluate_script(std::string source) override {
    // Scripts sent before the web view exists, or after the window is destroyed, are dropped.
    if (!webview_) return;
    const std::wstring script = widen(source);
    // The completion handler discards the script's result and error, so callers get nothing back.
    with_handler<com::ICoreWebView2ExecuteScriptCompletedHandler>(
        std::function<HRESULT(HRESULT, LPCWSTR)>([](HRESULT, LPCWSTR) { return S_OK; }),
        [&](auto* handler) { return webview_->ExecuteScript(script.c_str(), handler); });
  }

  WindowState window_state() const override {
    WindowState state;
    state.label = label_;
    if (window_ == nullptr) return state;
    wchar_t title[512] = {};
    // Titles longer than 511 characters come back truncated.
    GetWindowTextW(window_, title, 512);
    state.title = narrow(title);
    RECT inner{}, outer{};
    GetClientRect(window_, &inner);
    GetWindowRect(window_, &outer);
    state.inner_width = inner.right - inner.left;
    state.inner_height = inner.bottom - inner.top;
    state.outer_width = outer.right - outer.left;
    state.outer_height = outer.bottom - outer.top;
    HDC dc = GetDC(window_);
    // Pixels per logical inch divided by the 96 baseline. For example, 144 gives a scale of 1.5.
    state.scale_factor = GetDeviceCaps(dc, LOGPIXELSX) / 96.0;
    ReleaseDC(window_, dc);
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    state.resizable = (style & WS_THICKFRAME) != 0;
    state.maximized = IsZoomed(window_) != FALSE;
    state.visible = IsWindowVisible(window_) != FALSE;
    state.focused = GetForegroundWindow() == window_;
    return state;
  }

  void close_window() override {
    // WM_CLOSE falls through to DefWindowProcW, which destroys the window. That leads to
    // WM_DESTROY and the end of run().
    if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
  }

  // May be called from any thread. The lock covers only the queue, and the posted message wakes
  // the UI thread. Several posts may be drained by one message; later messages then find the queue
  // empty.
  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(tasks_mutex_);
      tasks_.push_back(std::move(task));
    }
    PostMessageW(task_window_, kRunTasks, 0, 0);
  }

  Status open_with_default_handler(const std::string& uri) override {
    const std::wstring target = widen(uri);
    const auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW signals success with a value greater than 32.
    if (rc <= 32) return Status::failure("no application handles this link");
    return Status::success();
  }

  Status start_program(const std::string& program, const std::vector<std::string>& args) override {
    // The program path is quoted first so it becomes the child's first argument, followed by each
    // argument quoted separately.
    std::string line = updater::quote_windows_argument(program);
    for (const auto& a : args) line.append(" ").append(updater::quote_windows_argument(a));
    // CreateProcessW may write into the command-line buffer, so a mutable wide string is passed.
    std::wstring command = widen(line);
    const std::wstring path = widen(program);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      return Status::failure("the program could not be started");
    }
    // Both handles are closed at once; the child runs on its own and its exit is not waited for.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return Status::success();
  }

  std::string executable_path() const override {
    wchar_t buffer[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 2);
    // Zero or a length that fills the buffer means failure or truncation, and gives an empty
    // string.
    return n > 0 && n < MAX_PATH * 2 ? narrow(buffer) : std::string();
  }

 private:
  // A failure after the window is up ends the program as a start-up failure would.
  void fail(const std::string& what, HRESULT hr) {
    std::cerr << "error while running Zentrova: " << what << " (" << hresult_text(hr) << ")\n";
    const std::wstring text = widen("Zentrova could not start its web view (" + hresult_text(hr) + ").");
    MessageBoxW(window_, text.c_str(), L"Zentrova", MB_OK | MB_ICONERROR);
    // The message box is modal. terminate then destroys the window, so run() returns 101.
    terminate(101);
  }

  HRESULT on_environment(HRESULT result, com::ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr) {
      // When the result code itself succeeded but no environment came back, E_FAIL is reported
      // instead.
      fail("the web view environment could not be created", FAILED(result) ? result : E_FAIL);
      // S_OK tells the engine the callback itself ran; the failure has already been handled here.
      return S_OK;
    }
    // The window may have been destroyed while creation was pending. window_ is null from then on.
    if (window_ == nullptr) return S_OK;  // closed meanwhile
    // The environment is only lent for this callback, so a reference of its own is taken.
    environment_.hold(environment);
    const HRESULT hr = with_handler<com::ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        std::function<HRESULT(HRESULT, com::ICoreWebView2Controller*)>(
            [this](HRESULT created, com::ICoreWebView2Controller* controller) {
              return on_controller(created, controller);
            }),
        [this](auto* handler) { return environment_->CreateCoreWebView2Controller(window_, handler); });
    if (FAILED(hr)) fail("the web view could not be created", hr);
    return S_OK;
  }

  HRESULT on_controller(HRESULT result, com::ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
      fail("the web view could not be created", FAILED(result) ? result : E_FAIL);
      return S_OK;
    }
    if (window_ == nullptr) return S_OK;
    controller_.hold(controller);
    // webview_ takes ownership of the reference that get_CoreWebView2 returns.
    if (FAILED(controller_->get_CoreWebView2(webview_.put())) || !webview_) {
      fail("the web view could not be created", E_NOINTERFACE);
      return S_OK;
    }
    Ref<com::ICoreWebView2Settings> settings;
    if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) {
      settings->put_IsScriptEnabled(TRUE);
      settings->put_IsWebMessageEnabled(TRUE);
      settings->put_AreDevToolsEnabled(FALSE);
      settings->put_AreHostObjectsAllowed(FALSE);
      settings->put_IsZoomControlEnabled(FALSE);  // no keyboard zoom
    }
    // Each stored script is installed once, and the completion results are ignored.
    for (const auto& script : scripts_) {
      with_handler<com::ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          std::function<HRESULT(HRESULT, LPCWSTR)>([](HRESULT, LPCWSTR) { return S_OK; }),
          [&](auto* handler) { return webview_->AddScriptToExecuteOnDocumentCreated(script.c_str(), handler); });
    }
    // The same token is overwritten by every registration and is never used to unsubscribe, so the
    // handlers stay for the controller's lifetime.
    com::EventToken token{};
    with_handler<com::ICoreWebView2WebMessageReceivedEventHandler>(
        std::function<HRESULT(com::ICoreWebView2*, com::ICoreWebView2WebMessageReceivedEventArgs*)>(
            [this](com::ICoreWebView2*, com::ICoreWebView2WebMessageReceivedEventArgs* args) {
              on_web_message(args);
              return S_OK;
            }),
        [&](auto* handler) { return webview_->add_WebMessageReceived(handler, &token); });
    // Only requests under the local origin reach on_resource_request; all others load normally.
    const std::wstring filter = widen(std::string(webview2::kLocalOrigin) + "/*");
    webview_->AddWebResourceRequestedFilter(filter.c_str(), com::kResourceContextAll);
    with_handler<com::ICoreWebView2WebResourceRequestedEventHandler>(
        std::function<HRESULT(com::ICoreWebView2*, com::ICoreWebView2WebResourceRequestedEventArgs*)>(
            [this](com::ICoreWebView2*, com::ICoreWebView2WebResourceRequestedEventArgs* args) {
              on_resource_request(args);
              return S_OK;
            }),
        [&](auto* handler) { return webview_->add_WebResourceRequested(handler, &token); });
    with_handler<com::ICoreWebView2NavigationStartingEventHandler>(
        std::function<HRESULT(com::ICoreWebView2*, com::ICoreWebView2NavigationStartingEventArgs*)>(
            [](com::ICoreWebView2*, com::ICoreWebView2NavigationStartingEventArgs* args) {
              LPWSTR uri = nullptr;
              // A file dropped outside the page's own drop zones would otherwise replace the page.
              if (SUCCEEDED(args->get_Uri(&uri)) && take_string(uri).starts_with("file:")) args->put_Cancel(TRUE);
              return S_OK;
            }),
        [&](auto* handler) { return webview_->add_NavigationStarting(handler, &token); });
    with_handler<com::ICoreWebView2NewWindowRequestedEventHandler>(
        std::function<HRESULT(com::ICoreWebView2*, com::ICoreWebView2NewWindowRequestedEventArgs*)>(
            [](com::ICoreWebView2*, com::ICoreWebView2NewWindowRequestedEventArgs* args) {
              // One window only: links meant for the browser go through the `shell` plugin.
              args->put_Handled(TRUE);
              return S_OK;
            }),
        [&](auto* handler) { return webview_->add_NewWindowRequested(handler, &token); });
    // Bounds are set before the view is shown. Navigation comes last, so every script and handler
    // is in place before the first document loads.
    resize();
    controller_->put_IsVisible(TRUE);
    controller_->MoveFocus(com::kMoveFocusProgrammatic);
    webview_->Navigate(url_.c_str());
    return S_OK;
  }

  void on_web_message(com::ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR raw = nullptr;
    // Messages that are not strings are ignored.
    if (FAILED(args->TryGetWebMessageAsString(&raw))) return;  // not one of ours
    auto request = webview2::parse_framed_request(take_string(raw));
    // A message that does not parse as a framed request, or one that arrives with no handler set,
    // gets no reply at all.
    if (!request || !on_message_) return;
    LPWSTR source = nullptr;
    Caller caller;
    caller.window_label = label_;
    // The sender's document as the engine reports it, never anything the page wrote.
    if (SUCCEEDED(args->get_Source(&source))) caller.page_url = take_string(source);
    // The id is copied because the reply callback may run after the request has been moved from.
    std::string id = request->id;
    // The reply callback captures this, so the host must outlive any reply. If the window has
    // gone, the reply is dropped; otherwise it is framed with the same id so the page can match
    // it.
    on_message_(std::move(request->text), std::move(caller), [this, id](std::string reply) {
      if (!webview_) return;
      const std::wstring framed = widen(webview2::frame_reply(id, reply));
      webview_->PostWebMessageAsString(framed.c_str());
    });
  }

  void on_resource_request(com::ICoreWebView2WebResourceRequestedEventArgs* args) {
    Ref<com::ICoreWebView2WebResourceRequest> request;
    LPWSTR raw = nullptr;
    // If the request or its address cannot be read, no response is set and the engine continues on
    // its own.
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&raw))) return;
    const auto target = webview2::app_scheme_target(take_string(raw));
    // Addresses that do not map to an app-scheme target, or arrive before a handler or environment
    // exists, are left to the engine.
    if (!target || !on_scheme_ || !environment_) return;
    const AppSchemeResponse answer = on_scheme_(*target);
    // SHCreateMemStream copies the bytes, so the stream does not depend on answer.body staying
    // alive.
    IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                        static_cast<UINT>(answer.body.size()));
    const std::wstring reason = widen(webview2::reason_phrase(answer.status));
    const std::wstring headers = widen(webview2::response_headers(answer));
    Ref<com::ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment_->CreateWebResourceResponse(stream, answer.status, reason.c_str(),
                                                          headers.c_str(), response.put()))) {
      args->put_Response(response.get());
    }
    // Our reference to the stream is dropped whether or not a response was created.
    if (stream != nullptr) stream->Release();
  }

  void resize() {
    if (!controller_ || window_ == nullptr) return;
    RECT bounds{};
    GetClientRect(window_, &bounds);
    // The web view always covers the whole client area.
    controller_->put_Bounds(bounds);
  }

  void run_tasks() {
    std::deque<std::function<void()>> ready;
    {
      std::lock_guard lock(tasks_mutex_);
      // The queue is swapped out under the lock, and the tasks run unlocked. A task can therefore
      // call post() without deadlock; its new task runs on the next wake-up.
      ready.swap(tasks_);
    }
    for (auto& task : ready) task();
  }

  static LRESULT CALLBACK task_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunTasks) {
      // GWLP_USERDATA is empty until the constructor sets it, so early messages do nothing.
      if (auto* self = reinterpret_cast<WebView2Host*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) self->run_tasks();
      return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      // The host pointer passed as CreateWindowExW's last argument is stored here.
      // WM_GETMINMAXINFO can arrive before WM_NCCREATE and then goes to DefWindowProcW, because
      // self is still null.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<WebView2Host*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
      case WM_SIZE:
        self->resize();
        return 0;
      case WM_MOVE:
        // Tells the engine the parent window moved; the engine is not told otherwise.
        if (self->controller_) self->controller_->NotifyParentWindowPositionChanged();
        return 0;
      case WM_SETFOCUS:
        if (self->controller_) self->controller_->MoveFocus(com::kMoveFocusProgrammatic);
        return 0;
      case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        // With a configured minimum of 0×0, this leaves only the frame's own size as the limit.
        limits->ptMinTrackSize = self->min_track_;
        return 0;
      }
      case WM_DESTROY:
        self->webview_.reset();
        if (self->controller_) self->controller_->Close();
        self->controller_.reset();
        // Clearing window_ ends run()'s loop and makes later callbacks treat the window as closed.
        self->window_ = nullptr;
        // Posts the quit with whatever status terminate or fail stored, or 0 otherwise.
        PostQuitMessage(self->exit_status_);
        return 0;
      default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
  }

  com::CreateEnvironmentFunction create_environment_;
  std::wstring data_folder_;
  // Null before create_window succeeds and after WM_DESTROY; most methods check it first.
  HWND window_ = nullptr;
  HWND task_window_ = nullptr;
  HICON icon_ = nullptr;
  POINT min_track_{0, 0};
  std::wstring url_;
  // Used as the window label in state reports and callers until create_window replaces it.
  std::string label_ = "main";
  std::vector<std::wstring> scripts_;
  MessageHandler on_message_;
  SchemeHandler on_scheme_;
  Ref<com::ICoreWebView2Environment> environment_;
  Ref<com::ICoreWebView2Controller> controller_;
  Ref<com::ICoreWebView2> webview_;
  // Guards tasks_ only; every other member is touched on the UI thread.
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  int exit_status_ = 0;
};

}  // namespace

std::string platform_local_origin() { return std::string(webview2::kLocalOrigin); }

std::unique_ptr<WebviewHost> make_platform_host(const EngineSettings& settings, std::string& error) {
  // The engine's objects live on this thread, which runs the event loop.
  const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // RPC_E_CHANGED_MODE means COM is already initialised on this thread in another mode. That is
  // tolerated, and the host carries on.
  if (FAILED(initialised) && initialised != RPC_E_CHANGED_MODE) {
    error = "COM could not be initialised (" + hresult_text(initialised) + ")";
    return nullptr;
  }
  com::CreateEnvironmentFunction create = find_runtime();
  if (create == nullptr) {
    // No runtime: say so with where to get it, rather than fail without a word.
    const std::wstring text = widen(webview2::missing_runtime_message());
    // Choosing Yes opens the download page. Either way, creation fails with the missing-runtime
    // error.
    if (MessageBoxW(nullptr, text.c_str(), L"Zentrova", MB_YESNO | MB_ICONWARNING | MB_SETFOREGROUND) == IDYES) {
      const std::wstring page = widen(webview2::kRuntimeDownloadPage);
      ShellExecuteW(nullptr, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
    error = webview2::missing_runtime_error();
    return nullptr;
  }
  // The data folder is named by the settings identifier under the local application data folder.
  // It is empty if that folder cannot be found.
  return std::make_unique<WebView2Host>(create, user_data_folder(settings.identifier));
}

}  // namespace ztv
