/* Zentrova site tracker: cookieless page views. Usage:
   <script defer data-ztv="ztv_<site key>" data-source="site" src="https://<service>/ztv-analytics.js"></script> */
(function () {
  try {
    var el = document.currentScript || document.querySelector("script[data-ztv]");
    if (!el) return;
    var key = el.getAttribute("data-ztv");
    if (!key) return;
    var source = el.getAttribute("data-source") || "site";
    var origin;
    try {
      origin = new URL(el.src, location.href).origin;
    } catch (e) {
      origin = "";
    }
    if (!origin || origin === "null") origin = "https://zentrova.app";
    var collector = origin + "/api/px.gif";
    var last = null;

    function hit() {
      try {
        var path = location.pathname || "/";
        if (path === last) return;
        last = path;
        var q =
          "k=" + encodeURIComponent(key) +
          "&p=" + encodeURIComponent(path) +
          "&r=" + encodeURIComponent(document.referrer || "") +
          "&s=" + encodeURIComponent(source) +
          "&t=" + encodeURIComponent(String(Date.now()));
        new Image().src = collector + "?" + q;
      } catch (e) {}
    }

    function wrap(name) {
      var original = history[name];
      if (typeof original !== "function") return;
      history[name] = function () {
        var result = original.apply(this, arguments);
        setTimeout(hit, 0);
        return result;
      };
    }
    wrap("pushState");
    wrap("replaceState");
    window.addEventListener("popstate", hit);

    if (document.readyState === "interactive" || document.readyState === "complete") hit();
    else document.addEventListener("DOMContentLoaded", hit);
  } catch (e) {}
})();
