import { render } from "@testing-library/react";
import { networkInfo, PlatformIcon, UNKNOWN_COLOR } from "./PlatformIcon";

describe("network table", () => {
  it.each([
    ["Google_business", "Google Business", "#4285F4"],
    ["Google Business", "Google Business", "#4285F4"],
    ["google_drive", "Google Drive", "#1FA463"],
    ["twitter", "X", "#000000"],
    ["DEVTO", "Dev.to", "#0A0A0A"],
    [" Blue Sky ", "Bluesky", "#1185FE"],
  ])("reads %j as %s", (text, label, color) => {
    const info = networkInfo(text);
    expect(info.label).toBe(label);
    expect(info.color).toBe(color);
    expect(info.known).toBe(true);
  });

  it("keeps an unlisted network's own text, in grey, with the generic icon", () => {
    const info = networkInfo("Friendster");
    expect(info).toMatchObject({ label: "Friendster", color: UNKNOWN_COLOR, known: false, glyph: null });
    const { container } = render(<PlatformIcon platform="Friendster" />);
    expect(container.querySelector("svg.lucide-store")).toHaveAttribute("stroke", UNKNOWN_COLOR);
  });

  it("draws a badge whose circle is the icon size plus 16, with Instagram's gradient", () => {
    const { container } = render(
      <>
        <PlatformIcon platform="instagram" variant="badge" size={20} title="Instagram" />
        <PlatformIcon platform="mastodon" variant="badge" size={10} />
      </>,
    );
    const [ig, md] = container.querySelectorAll<HTMLElement>("[data-network]");
    expect(ig.style.width).toBe("36px");
    expect(ig.style.background).toContain("linear-gradient");
    expect(ig).toHaveAccessibleName("Instagram");
    expect(md.style.width).toBe("26px");
    expect(md).toHaveAttribute("aria-hidden", "true");
  });
});
