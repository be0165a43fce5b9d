/*
 * Generates the page-side bridge as one JavaScript function, with the transport expression and
 * frame key filled in at generation time. It installs a non-enumerable, read-only
 * window.__MOLVEN_INTERNALS__ once per window. invoke serialises {cmd, args, headers, key}, hands
 * the text to the transport and settles its promise from the reply's ok flag. Host callbacks
 * arrive through the hidden __callback property, which runs the function registered by
 * transformCallback and drops once-only entries after their first run.
 */
#include "bridge/bridge_script.h"

#include "bridge/protocol.h"

namespace ztv {
namespace {

// Everything the bridge needs is captured at injection time, so page scripts that later replace
// globals (JSON, Promise, the engine's message handlers) cannot redirect calls.
constexpr std::string_view kBridge = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__MOLVEN_INTERNALS__')) return;
  var post = @TRANSPORT@;
  var KEY = @KEY@;
  var stringify = JSON.stringify, parse = JSON.parse, PromiseCtor = Promise;
  var callbacks = new Map();
  var nextId = 1;

  function transformCallback(callback, once) {
    var id = nextId++;
    callbacks.set(id, { fn: callback, once: !!once });
    return id;
  }
  function unregisterCallback(id) { callbacks.delete(id); }
  function runCallback(id, value) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    if (typeof entry.fn === 'function') entry.fn(value);
  }
  function headersOf(options) {
    var out = {};
    var h = options && options.headers;
    if (!h) return out;
    if (typeof h.forEach === 'function' && !Array.isArray(h)) {
      h.forEach(function (v, k) { out[String(k)] = String(v); });
    } else if (Array.isArray(h)) {
      h.forEach(function (pair) { out[String(pair[0])] = String(pair[1]); });
    } else {
      Object.keys(h).forEach(function (k) { out[k] = String(h[k]); });
    }
    return out;
  }
  function invoke(cmd, args, options) {
    return new PromiseCtor(function (resolve, reject) {
      var text;
      try {
        text = stringify({ cmd: String(cmd), args: args === undefined ? {} : args,
                           headers: headersOf(options), key: KEY });
      } catch (e) {
        reject(String(e && e.message ? e.message : e));
        return;
      }
      post(text).then(function (replyText) {
        var reply = parse(replyText);
        if (reply.ok) resolve(reply.value); else reject(reply.value);
      }, function (e) {
        reject(e && e.message ? e.message : String(e));
      });
    });
  }
  function convertFileSrc(filePath, protocol) {
    return (protocol || 'asset') + '://localhost/' + encodeURIComponent(filePath);
  }

  var internals = {
    invoke: invoke,
    transformCallback: transformCallback,
    unregisterCallback: unregisterCallback,
    convertFileSrc: convertFileSrc
  };
  Object.defineProperty(internals, '__callback', { value: runCallback });
  Object.defineProperty(window, '__MOLVEN_INTERNALS__', { value: internals, enumerable: false });
})();
)JS";

// Only the first occurrence of the marker is replaced; a missing marker leaves the text unchanged.
void replace(std::string& text, std::string_view marker, std::string_view with) {
  const auto at = text.find(marker);
  if (at != std::string::npos) text.replace(at, marker.size(), with);
}

}  // namespace

std::string make_bridge_script(std::string_view transport, std::string_view key) {
  std::string script(kBridge);
  // The key goes in as a JSON string literal so its quotes or line separators cannot end the
  // literal early. The transport, by contrast, is spliced in verbatim as code.
  replace(script, "@KEY@", to_script_literal(boost::json::value(std::string(key))));
  // The key is substituted first because @TRANSPORT@ precedes @KEY@ in the script. If the
  // transport were inserted first, an @KEY@ inside it would be the first match and get replaced
  // instead of the bridge's own marker.
  replace(script, "@TRANSPORT@", transport);
  return script;
}

}  // namespace ztv
