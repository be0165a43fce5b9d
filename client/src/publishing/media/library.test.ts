import { describe, expect, it } from "vitest";
import { addImageUrl, addMediaUrl, addVideoUrl, bannerText, mergeTags, removeImageAt } from "../Composer/actions";
import type { MediaSet } from "../Composer/model";
import { dragBox, isWhole, pixelRect, resetBox, surfaceSize } from "./crop";
import { filterFiles, formatSize, isVideoFile, mediaUrl, pageCount, pagerItems, type LibraryFile } from "./library";

describe("library rules", () => {
  it.each([
    [undefined, ""],
    [0, ""],
    [512, "512 B"],
    [1536, "2 KB"],
    [1572864, "1.5 MB"],
  ])("size %s shows as %j", (bytes, text) => expect(formatSize(bytes)).toBe(text));

  it("tells videos by kind or one of three extensions, never .m4v alone", () => {
    expect(isVideoFile({ ext: "MOV" })).toBe(true);
    expect(isVideoFile({ ext: "m4v" })).toBe(false);
    expect(isVideoFile({ ext: "png", kind: "video" })).toBe(true);
  });

  it.each([
    [10, 20, [1, "…", 9, 10, 11, "…", 20]],
    [2, 20, [1, 2, 3, "…", 20]],
    [1, 7, [1, 2, 3, 4, 5, 6, 7]],
    [19, 20, [1, "…", 18, 19, 20]],
  ])("pager at page %i of %i", (cur, pages, items) => expect(pagerItems(cur, pages)).toEqual(items));

  it("filters and sorts; 25 files make two pages, a narrow search one", () => {
    const files: LibraryFile[] = Array.from({ length: 25 }, (_, i) => ({ name: `f${i}.png`, url: "", title: i < 3 ? `beach ${i}` : `shot ${i}`, size: i }));
    expect(pageCount(filterFiles(files, "all", "", "newest").length)).toBe(2);
    expect(pageCount(filterFiles(files, "all", " BEACH ", "newest").length)).toBe(1);
    expect(filterFiles(files, "all", "", "largest")[0].size).toBe(24);
  });

  it("puts the service origin before paths only in the native build", () => {
    expect(mediaUrl("/media/a.png", false)).toBe("/media/a.png");
    expect(mediaUrl("https://x.test/a.png", true)).toBe("https://x.test/a.png");
    expect(mediaUrl("/media/a.png", true)).toMatch(/^https?:\/\/.+\/media\/a\.png$/);
  });
});

describe("composer media operations", () => {
  const empty: MediaSet = { images: [], video: "", alt: "" };
  it("keeps ten images, drops a video for an image and images for a video", () => {
    let m = empty;
    for (let i = 0; i < 11; i += 1) m = addImageUrl(m, `https://x.test/${i}.png`);
    expect(m.images).toHaveLength(10);
    expect(m.images[9]).toBe("https://x.test/9.png");
    const withVideo = addMediaUrl({ ...m, alt: "a" }, "https://x.test/v.MP4?x=1");
    expect(withVideo).toEqual({ images: [], video: "https://x.test/v.MP4?x=1", alt: "" });
    expect(addImageUrl(addVideoUrl(empty, "/media/v.webm"), "/media/a.png")).toEqual({ images: ["/media/a.png"], video: "", alt: "" });
  });
  it("removing the only image clears the alt text", () => {
    expect(removeImageAt({ images: ["a"], video: "", alt: "x" }, 0)).toEqual({ images: [], video: "", alt: "" });
  });
  it("merges a saved set comparing tags without their #", () => {
    expect(mergeTags(["growth", "smallbiz"], ["#growth", "#tips", "tips"])).toEqual(["growth", "smallbiz", "tips"]);
  });
  it("banner text is the first non-blank line", () => {
    expect(bannerText("\n  \n  Big news  \nmore")).toBe("Big news");
    expect(bannerText("   ")).toBe("Your headline here");
  });
});

describe("crop box", () => {
  it("Fit 1:1 on 1200×800 pads to 1200×1200; free fit keeps the size; a quarter turn swaps", () => {
    expect(surfaceSize(1200, 800, 0, true, 1)).toEqual({ w: 1200, h: 1200 });
    expect(surfaceSize(1200, 800, 0, true, 0)).toEqual({ w: 1200, h: 800 });
    expect(surfaceSize(1200, 800, 90, false, 1)).toEqual({ w: 800, h: 1200 });
  });
  it("16:9 on a square is full width, 9/16 high, centred", () => {
    const b = resetBox(1000, 1000, 16 / 9);
    expect(b.w).toBeCloseTo(1);
    expect(b.h).toBeCloseTo(9 / 16);
    expect(b.y).toBeCloseTo((1 - 9 / 16) / 2);
  });
  it("the w handle dragged past the right edge stops at the minimum with the right edge fixed", () => {
    const b = dragBox({ x: 0.2, y: 0.2, w: 0.5, h: 0.5 }, "w", 0.9, 0, 0);
    expect(b.w).toBeCloseTo(0.08);
    expect(b.x + b.w).toBeCloseTo(0.7);
  });
  it("a move stays inside, and a box within 0.001 of the whole counts as no crop", () => {
    expect(dragBox({ x: 0.5, y: 0.5, w: 0.4, h: 0.4 }, "move", 0.5, -0.9, 0)).toEqual({ x: 0.6, y: 0, w: 0.4, h: 0.4 });
    expect(isWhole({ x: 0.0005, y: 0, w: 0.9995, h: 1 })).toBe(true);
    expect(pixelRect({ x: 0.1, y: 0.1, w: 0.0001, h: 0.5 }, 1000, 800)).toEqual({ sx: 100, sy: 80, sw: 1, sh: 400 });
  });
  it("a ratio survives clamping at the corner", () => {
    const b = dragBox({ x: 0.5, y: 0.5, w: 0.3, h: 0.3 }, "se", 0.6, 0.2, 1);
    expect(b.w / b.h).toBeCloseTo(1);
    expect(b.x + b.w).toBeLessThanOrEqual(1 + 1e-9);
  });
});

describe("composer tools", () => {
  it("refuses the whole batch when any file is over its limit, naming the first", async () => {
    const { oversizeMessage } = await import("../Composer/MediaTools");
    const files = [
      { name: "a.png", size: 1000, type: "image/png" },
      { name: "b.jpg", size: 11 * 1024 * 1024, type: "image/jpeg" },
      { name: "c.mp4", size: 99 * 1024 * 1024, type: "video/mp4" },
    ];
    expect(oversizeMessage(files)).toBe('"b.jpg" is too large — max 10 MB for images.');
    expect(oversizeMessage([files[2]])).toBe("");
    expect(oversizeMessage([{ name: "v.mov", size: 101 * 1024 * 1024, type: "video/quicktime" }])).toBe(
      '"v.mov" is too large — max 100 MB for videos.',
    );
  });

  it("inserts an emoji at the caret, replacing the selection, or appends without a caret", async () => {
    const { insertAtCaret } = await import("../Composer/MediaTools");
    expect(insertAtCaret("Hello world", "🎉", 5, 11)).toEqual({ text: "Hello🎉", caret: 7 });
    expect(insertAtCaret("Hi", "✨", null, null)).toEqual({ text: "Hi✨", caret: 3 });
  });

  it("adapting keeps only the selected networks the answer covers", async () => {
    const { adaptedCaptions } = await import("../Composer/AiTools");
    expect(adaptedCaptions(["x", "bluesky"], { x: "short", linkedin: "long" })).toEqual({ x: "short" });
  });

  it("Quick image asks for three words and wraps the trimmed caption", async () => {
    const { quickImagePrompt, wordCount } = await import("../Composer/actions");
    expect(wordCount("  two words ")).toBe(2);
    expect(quickImagePrompt("  mugs on a shelf ")).toMatch(/The post: "mugs on a shelf"$/);
  });
});
