import { render } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { composeTitle, metaForPath } from "./routeMeta";
import { RouteSeo, Seo } from "./Seo";

const robots = () => document.head.querySelector('meta[name="robots"]')?.getAttribute("content");

describe("document titles", () => {
  it.each([
    ["Pricing", "Pricing · Zentrova"],
    ["Why Zentrova", "Why Zentrova"],
    [undefined, "Zentrova — AI Social Media on Autopilot"],
    ["", "Zentrova — AI Social Media on Autopilot"],
  ])("%s → %s", (title, expected) => {
    expect(composeTitle(title)).toBe(expected);
  });

  it("gives the workspace, console and bio pages the default title with noindex, and other unknown paths nothing", () => {
    expect(metaForPath("/app")).toEqual({ title: "", noindex: true });
    expect(metaForPath("/app/x")).toEqual({ title: "", noindex: true });
    expect(metaForPath("/bio/brand")).toEqual({ title: "", noindex: true });
    expect(metaForPath("/admin/users")).toEqual({ title: "", noindex: true });
    expect(metaForPath("/nope")).toBeNull();
  });
});

describe("Seo", () => {
  it("writes title, canonical address, image and robots for a route of the table", () => {
    render(
      <MemoryRouter initialEntries={["/pricing"]}>
        <RouteSeo />
      </MemoryRouter>,
    );
    expect(document.title).toBe("Pricing · Zentrova");
    expect(robots()).toBe("index, follow, max-image-preview:large, max-snippet:-1");
    expect(document.head.querySelector('link[rel="canonical"]')?.getAttribute("href")).toBe(`${location.origin}/pricing`);
    expect(document.head.querySelector('meta[property="og:image"]')?.getAttribute("content")).toBe(`${location.origin}/og-cover-v2.jpg`);
  });

  it("keeps the workspace out of search results under the default title", () => {
    render(
      <MemoryRouter initialEntries={["/app"]}>
        <RouteSeo />
      </MemoryRouter>,
    );
    expect(document.title).toBe("Zentrova — AI Social Media on Autopilot");
    expect(robots()).toBe("noindex, nofollow");
  });

  it("adds structured data while mounted and removes it afterwards", () => {
    const count = () => document.head.querySelectorAll('script[type="application/ld+json"]').length;
    const before = count();
    const { unmount } = render(
      <MemoryRouter initialEntries={["/x"]}>
        <Seo title="X" image="https://cdn.example/a.png" jsonLd={{ "@type": "Thing" }} />
      </MemoryRouter>,
    );
    expect(count()).toBe(before + 1);
    expect(document.head.querySelector('meta[property="og:image"]')?.getAttribute("content")).toBe("https://cdn.example/a.png");
    unmount();
    expect(count()).toBe(before);
  });
});
