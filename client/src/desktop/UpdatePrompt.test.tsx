import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { installFakeHost } from "../test/fakeHost";
import { NATIVE_TAB_KEY } from "./buildInfo";
import { UpdatePrompt } from "./UpdatePrompt";

function offer(body: Record<string, unknown>) {
  sessionStorage.setItem(NATIVE_TAB_KEY, "1");
  // An answer read without any I/O, so that once fetch has been called one task later settles it.
  const answer = { ok: true, json: async () => ({ has_update: true, version: "1.3.0", notes: "", size: 1_572_864, url: "https://dl.example/setup.exe", ...body }) };
  vi.spyOn(globalThis, "fetch").mockResolvedValue(answer as unknown as Response);
}

afterEach(() => vi.restoreAllMocks());

describe("update dialog", () => {
  it("offers a non-required release with Later and Skip, and remembers the skip", async () => {
    const user = userEvent.setup();
    offer({});
    render(<UpdatePrompt />);
    expect(await screen.findByRole("dialog", { name: "Update available" })).toBeInTheDocument();
    expect(screen.getByText("v1.3.0 · 1.5 MB · you have v1.2.2")).toBeInTheDocument();
    expect(screen.getByText("Bug fixes and improvements.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Later" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Skip this version" }));
    expect(localStorage.getItem("update_skip_version")).toBe("1.3.0");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("stays hidden for a skipped version", async () => {
    localStorage.setItem("update_skip_version", "1.3.0");
    offer({});
    render(<UpdatePrompt />);
    await waitFor(() => expect(fetch).toHaveBeenCalledTimes(1));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows a required release even when skipped, with no way to close it, and falls back to the download", async () => {
    const user = userEvent.setup();
    localStorage.setItem("update_skip_version", "1.3.0");
    offer({ required: true, notes: "Security fix." });
    const host = installFakeHost();
    render(<UpdatePrompt />);
    expect(await screen.findByRole("dialog", { name: "Update required" })).toBeInTheDocument();
    expect(screen.getByText("This update is required to keep using the app.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Later" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Skip this version" })).toBeNull();
    await user.keyboard("{Escape}");
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Update now" }));
    expect(
      await screen.findByText(
        "Auto-install unavailable (updater found no package (version/target mismatch)) — downloading the installer. If your browser blocks it, choose “Keep”, then run it.",
      ),
    ).toBeInTheDocument();
    expect(host.calls.at(-1)).toEqual({ cmd: "plugin:shell|open", args: { path: "https://dl.example/setup.exe" } });
    host.remove();
  });
});
