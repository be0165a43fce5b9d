import { describe, expect, it } from "vitest";
import { approveAllMessage, captionsDiffer, hashtagText, reviewTime, shownImage } from "./logic";

const NOW = Date.parse("2026-03-10T12:00:00Z");
const ago = (s: number) => new Date(NOW - s * 1000).toISOString();

describe("review cards", () => {
  it.each([
    [30, "just now"],
    [90, "1m ago"],
    [59 * 60 + 59, "59m ago"],
    [3600 * 5 + 10, "5h ago"],
  ])("%i seconds ago reads %s", (s, text) => expect(reviewTime(ago(s), NOW, "en-US")).toBe(text));

  it("shows the date from a day on", () => {
    expect(reviewTime(ago(26 * 3600), NOW, "en-US")).toBe("Mar 9");
  });

  it.each([
    ["one network", [{ platform: "x", caption: "a" }], false],
    ["same caption on two", [{ platform: "x", caption: "a" }, { platform: "linkedin", caption: "a" }], false],
    ["different captions", [{ platform: "x", caption: "a" }, { platform: "linkedin", caption: "b" }], true],
  ])("tabs with %s: %s", (_, variants, tabs) => expect(captionsDiffer(variants)).toBe(tabs));

  it("counts further images and does not double hashes", () => {
    expect(shownImage({ platform: "x", images: ["a", "b", "c"] })).toEqual({ url: "a", more: 2 });
    expect(shownImage({ platform: "x", image_url: "b", images: ["a", "b"] })).toEqual({ url: "b", more: 1 });
    expect(hashtagText(["#kiln", "glaze", " "])).toBe("#kiln #glaze");
  });

  it("sums up approve all", () => {
    expect(approveAllMessage(2, 3).text).toBe("Approved 2/3. 1 failed.");
    expect(approveAllMessage(3, 3).text).toBe("Approved 3/3.");
    expect(approveAllMessage(0, 2)).toEqual({ tone: "error", text: "Couldn't approve any of the 2 posts. Try again." });
  });
});
