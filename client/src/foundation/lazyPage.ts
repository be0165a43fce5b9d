// Page chunks loaded on demand. A page whose chunk is already here renders at once rather
// than through the suspense placeholder (which the renderer holds on screen for a moment
// to avoid flicker), so the page being opened is fetched before the first render.
import { lazy, type ComponentType, type LazyExoticComponent } from "react";

type Module<P> = { default: ComponentType<P> };

export interface LazyPage<P> {
  Component: LazyExoticComponent<ComponentType<P>>;
  preload: () => Promise<unknown>;
}

export function lazyPage<P = object>(load: () => Promise<Module<P>>): LazyPage<P> {
  let loaded: Module<P> | null = null;
  let pending: Promise<Module<P>> | null = null;
  const preload = () => {
    if (!pending) {
      pending = load().then(
        (m) => (loaded = m),
        (err: unknown) => {
          pending = null;
          throw err;
        },
      );
    }
    return pending;
  };
  const Component = lazy(() => {
    // A thenable that answers at once when the module is already here.
    if (loaded) {
      const m = loaded;
      return { then: (resolve: (v: Module<P>) => unknown) => resolve(m) } as unknown as Promise<Module<P>>;
    }
    return preload();
  });
  return { Component, preload };
}
