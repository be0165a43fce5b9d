// The dialog focus trap every modal uses. Traps stack: only the top-most active one
// answers Escape and Tab, so a confirmation over a dialog closes alone.
import { useCallback, useEffect, useRef } from "react";

const FOCUSABLE =
  'a[href], button:not([disabled]), textarea:not([disabled]), input:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])';

interface Trap {
  el: () => HTMLElement | null;
  onEscape: () => void;
}

const stack: Trap[] = [];

function visible(el: HTMLElement): boolean {
  if (el.hidden || el.closest("[hidden]") || el.getAttribute("aria-hidden") === "true") return false;
  const style = window.getComputedStyle(el);
  return style.visibility !== "hidden" && style.display !== "none";
}

export function focusableIn(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => el.tabIndex >= 0 && visible(el),
  );
}

function onKeyDown(e: KeyboardEvent) {
  const top = stack[stack.length - 1];
  const el = top?.el();
  if (!top || !el) return;
  if (e.key === "Escape") {
    e.preventDefault();
    e.stopImmediatePropagation();
    top.onEscape();
    return;
  }
  if (e.key !== "Tab") return;
  const items = focusableIn(el);
  if (items.length === 0) {
    e.preventDefault();
    el.focus();
    return;
  }
  const first = items[0];
  const last = items[items.length - 1];
  const current = document.activeElement;
  if (e.shiftKey && (current === first || !el.contains(current))) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && (current === last || !el.contains(current))) {
    e.preventDefault();
    first.focus();
  }
}

/**
 * While `active`, keeps keyboard focus inside the element the returned ref is attached to,
 * answers Escape with `onEscape`, and gives focus back to its previous owner afterwards.
 */
export function useFocusTrap<T extends HTMLElement = HTMLDivElement>(onEscape: () => void, active: boolean) {
  const node = useRef<T | null>(null);
  const escape = useRef(onEscape);
  escape.current = onEscape;

  useEffect(() => {
    if (!active) return;
    const previous = document.activeElement as HTMLElement | null;
    const trap: Trap = { el: () => node.current, onEscape: () => escape.current() };
    stack.push(trap);
    if (stack.length === 1) window.addEventListener("keydown", onKeyDown, true);
    const el = node.current;
    if (el) {
      const first = focusableIn(el)[0];
      if (first) first.focus();
      else {
        if (!el.hasAttribute("tabindex")) el.setAttribute("tabindex", "-1");
        el.focus();
      }
    }
    return () => {
      const i = stack.indexOf(trap);
      if (i >= 0) stack.splice(i, 1);
      if (stack.length === 0) window.removeEventListener("keydown", onKeyDown, true);
      if (previous && typeof previous.focus === "function" && document.contains(previous)) previous.focus();
    };
  }, [active]);

  return useCallback((el: T | null) => {
    node.current = el;
  }, []);
}
