// The 18-step guided tour: outlines each step's target (found by its data-tour value), darkens the
// rest and places the card beside it. Escape, "Skip" and the close control end it like "Done".
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { ArrowLeft, ArrowRight, X } from "lucide-react";
import { Button } from "../../components/Button";
import { useFocusTrap } from "../../components/useFocusTrap";
import { celebrate } from "../auth/confetti";
import { local } from "../storage";
import { CARD_WIDTH, placeCard, type Rect } from "./tourPlacement";
import { TOUR_STEPS } from "./tourSteps";

export const TOUR_KEY = "sn_tour_v2";
const MARGIN = 6;

function targetRect(target: string | null): Rect | null {
  if (!target) return null;
  const el = Array.from(document.querySelectorAll<HTMLElement>(`[data-tour="${target}"]`)).find((e) => e.getClientRects().length > 0);
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return { top: r.top, left: r.left, right: r.right, bottom: r.bottom };
}

export function GuidedTour({ onEnd }: { onEnd: () => void }) {
  const [step, setStep] = useState(0);
  const [rect, setRect] = useState<Rect | null>(null);
  const end = useCallback(
    (done: boolean) => {
      local.set(TOUR_KEY, "done");
      if (done) celebrate();
      onEnd();
    },
    [onEnd],
  );
  const trap = useFocusTrap<HTMLDivElement>(() => end(false), true);
  const card = useRef<HTMLDivElement | null>(null);
  const setCard = useCallback(
    (el: HTMLDivElement | null) => {
      card.current = el;
      trap(el);
    },
    [trap],
  );
  const current = TOUR_STEPS[step];

  useLayoutEffect(() => {
    const el = current.target ? document.querySelector<HTMLElement>(`[data-tour="${current.target}"]`) : null;
    el?.scrollIntoView?.({ block: "nearest" });
    const measure = () => setRect(targetRect(current.target));
    measure();
    const later = setTimeout(measure, 260);
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    return () => {
      clearTimeout(later);
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
    };
  }, [current.target]);

  useEffect(() => {
    card.current?.querySelector<HTMLElement>("[data-tour-next]")?.focus();
  }, [step]);

  const last = step === TOUR_STEPS.length - 1;
  const place = placeCard(rect, { width: window.innerWidth, height: window.innerHeight });
  const Icon = current.icon;
  return (
    <div className="fixed inset-0 z-[70]" aria-live="polite">
      {rect ? (
        <div
          aria-hidden
          className="pointer-events-none absolute rounded-xl ring-2 ring-accent"
          style={{
            top: rect.top - MARGIN,
            left: rect.left - MARGIN,
            width: rect.right - rect.left + MARGIN * 2,
            height: rect.bottom - rect.top + MARGIN * 2,
            boxShadow: "0 0 0 9999px rgba(15, 12, 10, 0.55)",
          }}
        />
      ) : (
        <div aria-hidden className="absolute inset-0 bg-overlay" />
      )}
      <div
        ref={setCard}
        role="dialog"
        aria-modal="true"
        aria-label={current.title}
        className="absolute rounded-2xl border border-line bg-surface p-5 shadow-2xl"
        style={{ top: place.top, left: place.left, width: CARD_WIDTH }}
        data-tour-card={place.side}
      >
        <div className="flex items-start gap-3">
          <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-accent-soft text-accent">
            <Icon size={18} aria-hidden />
          </span>
          <div className="min-w-0 flex-1">
            <h2 className="text-base font-semibold">{current.title}</h2>
            <p className="mt-1 text-sm text-muted">{current.text}</p>
          </div>
          <button type="button" aria-label="Skip tour" onClick={() => end(false)} className="rounded p-1 text-muted hover:text-fg cursor-pointer">
            <X size={16} aria-hidden />
          </button>
        </div>
        <div className="mt-4 flex items-center gap-1" aria-hidden>
          {TOUR_STEPS.map((_, i) => (
            <span key={i} className={i === step ? "h-1.5 w-4 rounded-full bg-accent" : "h-1.5 w-1.5 rounded-full bg-line"} />
          ))}
        </div>
        <div className="mt-4 flex items-center gap-2">
          <span className="text-xs text-muted">
            {step + 1} / {TOUR_STEPS.length}
          </span>
          <span className="flex-1" />
          {step > 0 ? (
            <Button size="sm" variant="ghost" icon={<ArrowLeft size={14} aria-hidden />} onClick={() => setStep((s) => s - 1)}>
              Back
            </Button>
          ) : null}
          <Button size="sm" variant="ghost" onClick={() => end(false)}>
            Skip
          </Button>
          <Button size="sm" data-tour-next onClick={() => (last ? end(true) : setStep((s) => s + 1))}>
            {last ? "Done" : "Next"} <ArrowRight size={14} aria-hidden />
          </Button>
        </div>
      </div>
    </div>
  );
}
