// Loads the live-chat widget on public pages and hides it inside the workspace and console.
import { useEffect } from "react";
import { useLocation } from "react-router";

/** Address of the live-chat widget script; empty turns the widget off. */
const LIVE_CHAT_SRC: string = import.meta.env.VITE_LIVE_CHAT_SRC ?? "";

export function LiveChat() {
  const { pathname } = useLocation();
  const inside = pathname.startsWith("/app") || pathname.startsWith("/admin");
  useEffect(() => {
    const root = document.documentElement;
    if (inside) root.setAttribute("data-hide-chat", "");
    else root.removeAttribute("data-hide-chat");
    if (inside || !LIVE_CHAT_SRC) return;
    if (document.querySelector(`script[src="${CSS.escape(LIVE_CHAT_SRC)}"]`)) return;
    const s = document.createElement("script");
    s.src = LIVE_CHAT_SRC;
    s.async = true;
    s.setAttribute("data-live-chat", "");
    document.body.appendChild(s);
  }, [inside]);
  return null;
}
