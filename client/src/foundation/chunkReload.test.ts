import { CHUNK_RELOAD_KEY, chunkReloadGuard, isChunkFailure } from "./chunkReload";

describe("chunk reload guard", () => {
  it("reloads once for two failures three seconds apart, and again eleven seconds after the reload", () => {
    const reload = vi.fn();
    const t0 = 1_700_000_000_000;
    expect(chunkReloadGuard(t0, reload)).toBe(true);
    expect(chunkReloadGuard(t0 + 3_000, reload)).toBe(false);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(chunkReloadGuard(t0 + 11_000, reload)).toBe(true);
    expect(reload).toHaveBeenCalledTimes(2);
    expect(sessionStorage.getItem(CHUNK_RELOAD_KEY)).toBe(String(t0 + 11_000));
  });

  it("treats an unreadable mark as no earlier reload", () => {
    sessionStorage.setItem(CHUNK_RELOAD_KEY, "garbage");
    const reload = vi.fn();
    expect(chunkReloadGuard(5_000_000, reload)).toBe(true);
  });

  it.each([
    ["Failed to fetch dynamically imported module: /assets/Calendar-x.js", true],
    ["Importing a module script failed.", true],
    ["loading CHUNK 42 failed", true],
    ["ChunkLoadError", true],
    ["Cannot read properties of undefined", false],
    [undefined, false],
  ])("%s is a chunk failure: %s", (msg, expected) => {
    expect(isChunkFailure(msg)).toBe(expected);
  });
});
