import { installFakeHost, type FakeHost } from "../test/fakeHost";
import { NATIVE_TAB_KEY } from "./buildInfo";
import { checkForUpdate, formatSize, installUpdate, isSkipped, NO_PACKAGE, readReleaseManifest, skipVersion, type UpdateOffer } from "./updates";

const offer: UpdateOffer = { version: "1.3.0", notes: "", size: 0, url: "https://localhost:8443/downloads/Zentrova-Setup.exe", required: false };
let host: FakeHost | null = null;

afterEach(() => {
  host?.remove();
  host = null;
  vi.restoreAllMocks();
});

function json(body: unknown, status = 200) {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
}

describe("size text", () => {
  it.each([
    [0, ""],
    [undefined, ""],
    [1_572_864, "1.5 MB"],
    [1_048_576, "1.0 MB"],
    [300_000, "293 KB"],
    [1_048_575, "1024 KB"],
  ])("%s bytes → %j", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("update check", () => {
  it("asks nothing with the native flag off", async () => {
    const f = vi.spyOn(globalThis, "fetch");
    expect(await checkForUpdate()).toBeNull();
    expect(f).not.toHaveBeenCalled();
  });

  it("sends platform and version and turns the answer into an offer", async () => {
    sessionStorage.setItem(NATIVE_TAB_KEY, "1");
    const f = vi
      .spyOn(globalThis, "fetch")
      .mockResolvedValue(json({ has_update: true, version: "1.3.0", notes: "N", size: 10, url: "u", required: "yes" }));
    expect(await checkForUpdate()).toEqual({ version: "1.3.0", notes: "N", size: 10, url: "u", required: false });
    const [url, init] = f.mock.calls[0] as [string, RequestInit];
    expect(url).toBe(`${location.origin}/api/app/update?platform=desktop&current=1.2.2`);
    expect(init.cache).toBe("no-store");
  });

  it.each([
    ["no update", () => json({ has_update: false })],
    ["a failed status", () => json({ has_update: true }, 500)],
    ["an unreadable body", () => new Response("<html>", { status: 200 })],
  ])("reads %s as no offer", async (_, answer) => {
    sessionStorage.setItem(NATIVE_TAB_KEY, "1");
    vi.spyOn(globalThis, "fetch").mockResolvedValue(answer());
    expect(await checkForUpdate()).toBeNull();
  });
});

describe("release manifest", () => {
  it.each([
    [{ version: "1.3.0", url: "top" }, "top"],
    [{ version: "1.3.0", platforms: { "windows-x86_64": { url: "platform" } } }, "platform"],
    [{ version: "1.3.0" }, `${location.origin}/downloads/Zentrova-Setup.exe`],
  ])("picks the installer address from %j", async (manifest, url) => {
    vi.spyOn(globalThis, "fetch").mockResolvedValue(json(manifest));
    expect(await readReleaseManifest("desktop")).toEqual({ version: "1.3.0", notes: "", size: 0, url });
  });

  it("fails with 'manifest unavailable' on a failed status", async () => {
    vi.spyOn(globalThis, "fetch").mockResolvedValue(json({}, 404));
    await expect(readReleaseManifest("android")).rejects.toThrow("manifest unavailable");
  });
});

describe("install update", () => {
  it("installs through the shell and restarts", async () => {
    host = installFakeHost({ "plugin:updater|check": () => ({ rid: 7, version: "1.3.0" }) });
    expect(await installUpdate(offer)).toEqual({ mode: "installed", error: "" });
    expect(host.calls.map((c) => c.cmd)).toEqual([
      "plugin:updater|check",
      "plugin:updater|download_and_install",
      "plugin:process|restart",
    ]);
    expect(host.calls[1].args).toMatchObject({ rid: 7, onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/) });
  });

  it("opens the installer in the browser when the shell finds no package", async () => {
    host = installFakeHost();
    expect(await installUpdate(offer)).toEqual({ mode: "download", error: NO_PACKAGE });
    expect(host.calls.at(-1)).toEqual({ cmd: "plugin:shell|open", args: { path: offer.url } });
  });

  it("reports the shell's refusal, cut to 200 characters", async () => {
    host = installFakeHost({
      "plugin:updater|check": () => {
        throw "x".repeat(300);
      },
    });
    const r = await installUpdate(offer);
    expect(r.mode).toBe("download");
    expect(r.error).toHaveLength(200);
  });

  it("opens a new window when there is no desktop host at all", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const r = await installUpdate(offer);
    expect(r).toEqual({ mode: "download", error: "no desktop host" });
    expect(open).toHaveBeenCalledWith(offer.url, "_blank");
  });
});

describe("skipped version", () => {
  it("matches only the stored version", () => {
    expect(isSkipped("1.3.0")).toBe(false);
    skipVersion("1.3.0");
    expect(isSkipped("1.3.0")).toBe(true);
    expect(isSkipped("1.3.1")).toBe(false);
  });
});
