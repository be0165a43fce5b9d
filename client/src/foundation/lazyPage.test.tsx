import { render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { lazyPage } from "./lazyPage";

describe("lazy pages", () => {
  it("draws a page whose code is already here without the placeholder", async () => {
    const page = lazyPage(async () => ({ default: () => <p>ready</p> }));
    await page.preload();
    render(
      <Suspense fallback={<p>placeholder</p>}>
        <page.Component />
      </Suspense>,
    );
    expect(screen.getByText("ready")).toBeInTheDocument();
    expect(screen.queryByText("placeholder")).toBeNull();
  });

  it("loads on first render otherwise, and retries after a failed load", async () => {
    let attempts = 0;
    const page = lazyPage(async () => {
      attempts += 1;
      if (attempts === 1) throw new Error("Failed to fetch dynamically imported module");
      return { default: () => <p>second try</p> };
    });
    await expect(page.preload()).rejects.toThrow();
    render(
      <Suspense fallback={<p>placeholder</p>}>
        <page.Component />
      </Suspense>,
    );
    expect(screen.getByText("placeholder")).toBeInTheDocument();
    expect(await screen.findByText("second try")).toBeInTheDocument();
    expect(attempts).toBe(2);
  });
});
