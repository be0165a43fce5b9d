import { fireEvent, render } from "@testing-library/react";
import { BrandIcon } from "./parts";

describe("brand icon", () => {
  it("falls back from the site's icon to the favicon service to the logo, then shows nothing", () => {
    const { container } = render(
      <BrandIcon brand={{ id: 1, name: "Acme", status: "ready", domain: "acme.test", favicon_url: "https://acme.test/f.ico", logo_url: "https://acme.test/logo.svg" }} />,
    );
    const img = () => container.querySelector("img");
    expect(img()).toHaveAttribute("src", "https://acme.test/f.ico");
    fireEvent.error(img()!);
    expect(img()?.getAttribute("src")).toContain("domain=acme.test");
    fireEvent.error(img()!);
    expect(img()).toHaveAttribute("src", "https://acme.test/logo.svg");
    fireEvent.error(img()!);
    expect(img()).toBeNull();
  });

  it("shows nothing for a brand with neither icon nor logo once the service's favicon fails", () => {
    const { container } = render(<BrandIcon brand={{ id: 1, name: "Acme", status: "ready", domain: "acme.test" }} />);
    fireEvent.error(container.querySelector("img")!);
    expect(container.querySelector("img")).toBeNull();
  });
});
