// White-label colours of a workspace.
import type { Branding } from "../api/workspaces";

/** The accent darkened for hover: each channel × 0.86, rounded; non-colours pass through. */
export function hoverShade(accent: string): string {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(accent.trim());
  if (!m) return accent;
  let hex = m[1];
  if (hex.length === 3) hex = hex.split("").map((c) => c + c).join("");
  const parts = [0, 2, 4].map((i) => Math.round(parseInt(hex.slice(i, i + 2), 16) * 0.86));
  return "#" + parts.map((p) => p.toString(16).padStart(2, "0")).join("");
}

export function applyBrandColours(branding: Branding | null | undefined): void {
  const root = document.documentElement.style;
  if (branding?.enabled && branding.accent) {
    root.setProperty("--wl-accent", branding.accent);
    root.setProperty("--wl-accent-hover", hoverShade(branding.accent));
    document.body.classList.add("wl-brand");
  } else {
    clearBrandColours();
  }
}

export function clearBrandColours(): void {
  document.documentElement.style.removeProperty("--wl-accent");
  document.documentElement.style.removeProperty("--wl-accent-hover");
  document.body.classList.remove("wl-brand");
}

/** Applies a branding record now and tells the shell (its sidebar logo follows). */
export function applyBranding(branding: Branding): void {
  applyBrandColours(branding);
  window.dispatchEvent(new CustomEvent("branding-updated", { detail: branding }));
}
