/** A short celebratory burst; loaded only when a sign-up or reset succeeds. */
export function celebrate(): void {
  import("canvas-confetti")
    .then(({ default: confetti }) => confetti({ particleCount: 120, spread: 75, origin: { y: 0.6 }, disableForReducedMotion: true }))
    .catch(() => undefined);
}
