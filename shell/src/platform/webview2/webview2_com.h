// The WebView2 COM interfaces the backend uses, declared from the platform's published interface
// descriptions (the SDK is not among our package sources). Only the vtable order matters for the
// interfaces the engine implements; members the backend never calls keep their slot under a
// placeholder signature. Interfaces the engine calls on our side (the handlers) carry their
// interface ids, which the engine asks for.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

namespace ztv::webview2::com {

// The cookie each add_ method writes. It identifies that registration for the matching remove_
// call.
struct EventToken {
  std::int64_t value;
};

// COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL and COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC.
inline constexpr int kResourceContextAll = 0;
// Both values are zero. Each is passed as a plain int where the platform declares an enum type:
// MoveFocus takes the focus reason, and AddWebResourceRequestedFilter takes the resource context.
inline constexpr int kMoveFocusProgrammatic = 0;

// These forward declarations let the handler interfaces below name these types in Invoke before
// the types are defined.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;

// Each use adds one pure virtual entry with no parameters. Every interface here derives from
// IUnknown, so QueryInterface, AddRef and Release take the first three entries and the first
// declared member is the fourth. Removing, adding or reordering any line shifts every later method
// onto the wrong entry.
#define ZTV_SLOT(name) virtual HRESULT STDMETHODCALLTYPE name() = 0

// Getters and setters alternate. Only the four setters the backend calls have their real BOOL
// parameter.
struct ICoreWebView2Settings : IUnknown {
  ZTV_SLOT(get_IsScriptEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) = 0;
  ZTV_SLOT(get_IsWebMessageEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) = 0;
  ZTV_SLOT(get_AreDefaultScriptDialogsEnabled);
  ZTV_SLOT(put_AreDefaultScriptDialogsEnabled);
  ZTV_SLOT(get_IsStatusBarEnabled);
  ZTV_SLOT(put_IsStatusBarEnabled);
  ZTV_SLOT(get_AreDevToolsEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) = 0;
  ZTV_SLOT(get_AreDefaultContextMenusEnabled);
  ZTV_SLOT(put_AreDefaultContextMenusEnabled);
  ZTV_SLOT(get_AreHostObjectsAllowed);
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) = 0;
  ZTV_SLOT(get_IsZoomControlEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) = 0;
};

// get_Uri is the interface's first member, so nothing after it needs declaring.
struct ICoreWebView2WebResourceRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
};

// No members are declared. The object only travels from CreateWebResourceResponse to put_Response,
// so only its IUnknown part is used.
struct ICoreWebView2WebResourceResponse : IUnknown {};

// The unused get_Response slot keeps put_Response at the third position.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  ZTV_SLOT(get_Response);
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
};

// get_Source gives the URI of the document that sent the message. TryGetWebMessageAsString must
// stay third, after the unused JSON getter.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  ZTV_SLOT(get_WebMessageAsJson);
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  ZTV_SLOT(get_IsUserInitiated);
  ZTV_SLOT(get_IsRedirected);
  ZTV_SLOT(get_RequestHeaders);
  ZTV_SLOT(get_Cancel);
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

// Only put_Handled is called. The three slots before it keep it in the fourth position.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  ZTV_SLOT(get_Uri);
  ZTV_SLOT(put_NewWindow);
  ZTV_SLOT(get_NewWindow);
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
};

// Handlers: one Invoke each.
#define ZTV_HANDLER(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7, ...)                 \
  struct name : IUnknown {                                                                \
    static constexpr GUID iid = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};           \
    virtual HRESULT STDMETHODCALLTYPE Invoke(__VA_ARGS__) = 0;                            \
  }

// The first eleven macro arguments are the GUID's parts in order, and everything after them
// becomes Invoke's parameter list. For example, this handler receives the creation result and the
// new environment.
ZTV_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4e8a3389, 0xc9d8, 0x4bd2,
            0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d, HRESULT, ICoreWebView2Environment*);
ZTV_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6c4819f3, 0xc9b7, 0x4260,
            0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c, HRESULT, ICoreWebView2Controller*);
ZTV_HANDLER(ICoreWebView2WebMessageReceivedEventHandler, 0x57213f19, 0x00e6, 0x49fa, 0x8e, 0x07,
            0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*);
ZTV_HANDLER(ICoreWebView2WebResourceRequestedEventHandler, 0xab00b74c, 0x15f1, 0x4646, 0x80, 0xe8,
            0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*);
ZTV_HANDLER(ICoreWebView2NavigationStartingEventHandler, 0x9adbe429, 0xf36d, 0x432b, 0x9d, 0xdc,
            0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*);
ZTV_HANDLER(ICoreWebView2NewWindowRequestedEventHandler, 0xd4c185fe, 0xc81c, 0x4989, 0x97, 0xaf,
            0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*);
ZTV_HANDLER(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xb99369f3, 0x9b11,
            0x47b5, 0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17, HRESULT, LPCWSTR);
// The script completion handlers receive the call's result and a wide-string result.
ZTV_HANDLER(ICoreWebView2ExecuteScriptCompletedHandler, 0x49511172, 0xcc67, 0x4bca, 0x99, 0x23, 0x13,
            0x71, 0x12, 0xf4, 0xc4, 0xcc, HRESULT, LPCWSTR);

#undef ZTV_HANDLER

// The two methods used are the interface's first two members, in this order, so no slots are
// needed. Members after them are never called and are left undeclared.
struct ICoreWebView2Environment : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status,
                                                              LPCWSTR reason, LPCWSTR headers,
                                                              ICoreWebView2WebResourceResponse** response) = 0;
};

// put_Bounds takes the RECT by value, not by pointer.
struct ICoreWebView2Controller : IUnknown {
  ZTV_SLOT(get_IsVisible);
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  ZTV_SLOT(get_Bounds);
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  ZTV_SLOT(get_ZoomFactor);
  ZTV_SLOT(put_ZoomFactor);
  ZTV_SLOT(add_ZoomFactorChanged);
  ZTV_SLOT(remove_ZoomFactorChanged);
  ZTV_SLOT(SetBoundsAndZoomFactor);
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;
  ZTV_SLOT(add_MoveFocusRequested);
  ZTV_SLOT(remove_MoveFocusRequested);
  ZTV_SLOT(add_GotFocus);
  ZTV_SLOT(remove_GotFocus);
  ZTV_SLOT(add_LostFocus);
  ZTV_SLOT(remove_LostFocus);
  ZTV_SLOT(add_AcceleratorKeyPressed);
  ZTV_SLOT(remove_AcceleratorKeyPressed);
  ZTV_SLOT(get_ParentWindow);
  ZTV_SLOT(put_ParentWindow);
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Close and get_CoreWebView2 are the last members used, so the declaration ends with them.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;
};

// Every member up to AddWebResourceRequestedFilter is listed, because the real methods scattered
// among them depend on every earlier slot being present.
struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  ZTV_SLOT(NavigateToString);
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                           EventToken* token) = 0;
  ZTV_SLOT(remove_NavigationStarting);
  ZTV_SLOT(add_ContentLoading);
  ZTV_SLOT(remove_ContentLoading);
  ZTV_SLOT(add_SourceChanged);
  ZTV_SLOT(remove_SourceChanged);
  ZTV_SLOT(add_HistoryChanged);
  ZTV_SLOT(remove_HistoryChanged);
  ZTV_SLOT(add_NavigationCompleted);
  ZTV_SLOT(remove_NavigationCompleted);
  ZTV_SLOT(add_FrameNavigationStarting);
  ZTV_SLOT(remove_FrameNavigationStarting);
  ZTV_SLOT(add_FrameNavigationCompleted);
  ZTV_SLOT(remove_FrameNavigationCompleted);
  ZTV_SLOT(add_ScriptDialogOpening);
  ZTV_SLOT(remove_ScriptDialogOpening);
  ZTV_SLOT(add_PermissionRequested);
  ZTV_SLOT(remove_PermissionRequested);
  ZTV_SLOT(add_ProcessFailed);
  ZTV_SLOT(remove_ProcessFailed);
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  ZTV_SLOT(RemoveScriptToExecuteOnDocumentCreated);
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                                  ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  ZTV_SLOT(CapturePreview);
  ZTV_SLOT(Reload);
  ZTV_SLOT(PostWebMessageAsJson);
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR message) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                           EventToken* token) = 0;
  ZTV_SLOT(remove_WebMessageReceived);
  ZTV_SLOT(CallDevToolsProtocolMethod);
  ZTV_SLOT(get_BrowserProcessId);
  ZTV_SLOT(get_CanGoBack);
  ZTV_SLOT(get_CanGoForward);
  ZTV_SLOT(GoBack);
  ZTV_SLOT(GoForward);
  ZTV_SLOT(GetDevToolsProtocolEventReceiver);
  ZTV_SLOT(Stop);
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                           EventToken* token) = 0;
  ZTV_SLOT(remove_NewWindowRequested);
  ZTV_SLOT(add_DocumentTitleChanged);
  ZTV_SLOT(remove_DocumentTitleChanged);
  ZTV_SLOT(get_DocumentTitle);
  ZTV_SLOT(AddHostObjectToScript);
  ZTV_SLOT(RemoveHostObjectFromScript);
  ZTV_SLOT(OpenDevToolsWindow);
  ZTV_SLOT(add_ContainsFullScreenElementChanged);
  ZTV_SLOT(remove_ContainsFullScreenElementChanged);
  ZTV_SLOT(get_ContainsFullScreenElement);
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                             EventToken* token) = 0;
  ZTV_SLOT(remove_WebResourceRequested);
  // The filter's URI pattern selects which requests raise WebResourceRequested. The backend passes
  // kResourceContextAll as the context.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) = 0;
};

#undef ZTV_SLOT

// The installed runtime's environment factory, exported by EmbeddedBrowserWebView.dll.
using CreateEnvironmentFunction = HRESULT(STDMETHODCALLTYPE*)(
    bool check_running_instance, int runtime_type, LPCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// The entry point is found by this name and called through CreateEnvironmentFunction. Nothing
// checks the signature across that lookup, so the declaration must match exactly.
inline constexpr char kCreateEnvironmentExport[] = "CreateWebViewEnvironmentWithOptionsInternal";
// Passed as the factory's runtime_type argument.
inline constexpr int kRuntimeInstalled = 0;

}  // namespace ztv::webview2::com
