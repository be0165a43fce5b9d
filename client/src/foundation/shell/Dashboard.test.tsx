import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { BrowserRouter } from "react-router";
import { ToastHost } from "../../components/ToastHost";
import { fakeService } from "../../test/fakeService";
import { saveAuth } from "../session";
import { registerComposerGuard, clearComposerGuard } from "./composerGuard";
import Dashboard from "./Dashboard";

// Each test mounts the whole shell (forty sidebar entries, header, palette) and drives it through
// user events, which takes seconds in a simulated page on a busy two-core machine.
vi.setConfig({ testTimeout: 20_000 });

let service: ReturnType<typeof fakeService>;
let settings: Record<string, unknown> = {};

function start(address: string) {
  window.history.replaceState(null, "", address);
  saveAuth("t", { name: "Ada Lovelace", email: "ada@example.com" });
  // A returning user: the guided tour was seen before.
  localStorage.setItem("sn_tour_v2", "done");
  service = fakeService((req) => {
    if (req.url === "/workspaces") return { status: 200, data: [{ id: 1, name: "Acme", role: "owner" }, { id: 2, name: "Beta", role: "viewer" }] };
    if (req.url.endsWith("/settings")) return { status: 200, data: settings };
    if (req.url.includes("/notifications")) return { status: 200, data: { items: [], unread: 12 } };
    return undefined;
  });
  return render(
    <BrowserRouter>
      <ToastHost />
      <Dashboard />
    </BrowserRouter>,
  );
}

// A section's code is transformed on its first import, which takes seconds on a busy machine.
// Doing it once here keeps the waits below about the shell, not about the transform.
beforeAll(async () => {
  await Promise.all([import("../../publishing/Composer"), import("../settings/SettingsHub")]);
}, 120_000);

afterEach(() => {
  service?.restore();
  settings = {};
  clearComposerGuard();
  document.documentElement.removeAttribute("style");
});

const heading = () => screen.getByRole("heading", { level: 1 });

describe("workspace shell", () => {
  it("opens ?go=calendar and leaves the address as /app#calendar", async () => {
    start("/app?go=calendar");
    expect(heading()).toHaveTextContent("Content Calendar");
    await waitFor(() => expect(window.location.pathname + window.location.search + window.location.hash).toBe("/app#calendar"));
    expect(localStorage.getItem("active_section")).toBe("calendar");
  });

  it("shows the placeholder with the key as title for a fragment that names no section", async () => {
    start("/app#nosuchthing");
    expect(heading()).toHaveTextContent("nosuchthing");
    expect(await screen.findByText("Coming soon.")).toBeInTheDocument();
  });

  it("leaves a connection return one step from the accounts just connected", async () => {
    const user = userEvent.setup();
    start("/app?youtube=connected");
    expect(await screen.findByText("YouTube connected! 🎉")).toBeInTheDocument();
    expect(heading()).toHaveTextContent("Social Accounts");
    await waitFor(() => expect(window.location.pathname + window.location.search + window.location.hash).toBe("/app#social"));
    await user.click(screen.getByRole("button", { name: "Manage connected accounts" }));
    expect(heading()).toHaveTextContent("Settings");
    expect(await screen.findByRole("tab", { name: "Accounts", selected: true })).toBeInTheDocument();
    expect(window.location.hash).toBe("#settings");
  });

  it("reads #overview as the dashboard", async () => {
    start("/app#overview");
    expect(heading()).toHaveTextContent("Dashboard");
    await waitFor(() => expect(window.location.hash).toBe("#dashboard"));
  });

  it("uses the stored workspace's role, falling back to the first workspace", async () => {
    localStorage.setItem("active_workspace", "2");
    start("/app");
    expect(await screen.findByText("viewer")).toBeInTheDocument();
  });

  it("shows the unread count, capped at 9+", async () => {
    start("/app");
    const nav = screen.getByRole("navigation", { name: "Workspace" });
    const item = within(nav).getByRole("button", { name: /Notifications/ });
    await waitFor(() => expect(within(item).getByText("9+")).toBeInTheDocument());
  });

  it("moves by sidebar and by the palette, and answers the keyboard shortcuts", async () => {
    const user = userEvent.setup();
    start("/app#dashboard");
    const nav = screen.getByRole("navigation", { name: "Workspace" });
    await user.click(within(nav).getByRole("button", { name: /Scheduled/ }));
    expect(heading()).toHaveTextContent("Scheduled");
    await user.keyboard("{Control>}k{/Control}");
    const palette = screen.getByRole("dialog", { name: "Command palette" });
    await user.keyboard("inbox");
    expect(within(palette).getByText("1 section")).toBeInTheDocument();
    await user.keyboard("{Enter}");
    expect(screen.queryByRole("dialog", { name: "Command palette" })).toBeNull();
    expect(heading()).toHaveTextContent("Social Inbox");
    await user.keyboard("/");
    await user.keyboard("zzz");
    expect(screen.getByText("No matches for “zzz”")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    await user.keyboard("c");
    expect(heading()).toHaveTextContent("AI Composer");
  });

  it("stays in the composer when saving the draft on the way out fails", async () => {
    const user = userEvent.setup();
    start("/app#composer");
    registerComposerGuard({ isDirty: () => true, saveDraft: () => Promise.reject(new Error("offline")) });
    const nav = screen.getByRole("navigation", { name: "Workspace" });
    await user.click(within(nav).getByRole("button", { name: /Drafts/ }));
    await user.click(await screen.findByRole("button", { name: "Save draft" }));
    expect(await screen.findByText("Couldn't save the draft. Your work stays here for now.")).toBeInTheDocument();
    expect(heading()).toHaveTextContent("AI Composer");
    await user.click(within(nav).getByRole("button", { name: /Drafts/ }));
    await user.click(await screen.findByRole("button", { name: "Discard" }));
    expect(heading()).toHaveTextContent("Drafts");
  });

  it("opens the landing section once after a sign-in, not after a reload", async () => {
    settings = { landing_page: "composer" };
    sessionStorage.setItem("land_after_login", "1");
    const first = start("/app#dashboard");
    await waitFor(() => expect(heading()).toHaveTextContent("AI Composer"));
    expect(sessionStorage.getItem("land_after_login")).toBeNull();
    first.unmount();
    service.restore();
    start("/app#dashboard");
    // After a reload only the branding is read; once that answer is in, nothing else can move the shell.
    await waitFor(() => expect(service.seen.filter((r) => r.url.endsWith("/settings"))).toHaveLength(1));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(service.seen.filter((r) => r.url.endsWith("/settings"))).toHaveLength(1);
    expect(heading()).toHaveTextContent("Dashboard");
  });

  it("applies the white-label accent and removes it when the shell goes away", async () => {
    settings = { branding: { enabled: true, accent: "#fff", name: "Acme Social" } };
    const view = start("/app");
    await waitFor(() => expect(document.documentElement.style.getPropertyValue("--wl-accent")).toBe("#fff"));
    expect(document.documentElement.style.getPropertyValue("--wl-accent-hover")).toBe("#dbdbdb");
    expect(document.body).toHaveClass("wl-brand");
    expect(screen.getAllByText("Acme Social").length).toBeGreaterThan(0);
    view.unmount();
    expect(document.documentElement.style.getPropertyValue("--wl-accent")).toBe("");
    expect(document.body).not.toHaveClass("wl-brand");
  });

  it("hides items chosen in the customiser and restores them on reset", async () => {
    const user = userEvent.setup();
    start("/app");
    await user.click(screen.getByRole("button", { name: "Customize" }));
    const dialog = screen.getByRole("dialog", { name: "Customize sidebar" });
    for (const label of ["Workspaces", "Team Members", "Refer & Earn"]) {
      await user.click(within(dialog).getByRole("switch", { name: `Show ${label}` }));
    }
    expect(within(dialog).getByText("Always")).toBeInTheDocument();
    await user.click(within(dialog).getByRole("button", { name: "Done" }));
    const nav = screen.getByRole("navigation", { name: "Workspace" });
    expect(within(nav).queryByText("Team")).toBeNull();
    expect(JSON.parse(localStorage.getItem("ztv_sidebar_hidden")!)).toEqual(["workspaces", "team", "referrals"]);
    await user.click(screen.getByRole("button", { name: "Customize" }));
    await user.click(screen.getByRole("button", { name: "Reset to default" }));
    expect(within(nav).getByText("Team")).toBeInTheDocument();
    expect(localStorage.getItem("ztv_sidebar_hidden")).toBeNull();
  });

  it("contains a section that fails to draw", async () => {
    const user = userEvent.setup();
    const { SIDEBAR } = await import("./sections");
    const entry = SIDEBAR.find((s) => s.key === "hashtags")!;
    const spy = vi.spyOn(console, "error").mockImplementation(() => undefined);
    entry.load = async () => ({
      default: () => {
        throw new Error("boom");
      },
    });
    start("/app#hashtags");
    expect(await screen.findByText("This section didn’t load")).toBeInTheDocument();
    expect(spy.mock.calls.some((c) => c[0] === "Section crashed:")).toBe(true);
    await user.click(within(screen.getByRole("navigation", { name: "Workspace" })).getByRole("button", { name: /Content Calendar/ }));
    expect(screen.queryByText("This section didn’t load")).toBeNull();
    delete entry.load;
    spy.mockRestore();
  });
});

describe("hand-offs into the composer", () => {
  it("mounts the composer with the post to edit, and forgets it when leaving", async () => {
    const user = userEvent.setup();
    const { SIDEBAR } = await import("./sections");
    const composer = SIDEBAR.find((s) => s.key === "composer")!;
    const drafts = SIDEBAR.find((s) => s.key === "drafts")!;
    const saved = [composer.load, drafts.load];
    const mounts: unknown[] = [];
    composer.load = async () => ({
      default: (p) => {
        mounts.push(p.editPost);
        return <p>composer with {String((p.editPost as { id?: number } | null)?.id ?? "nothing")}</p>;
      },
    });
    drafts.load = async () => ({
      default: (p) => <button onClick={() => p.openInComposer({ id: 42 })}>edit 42</button>,
    });
    start("/app#drafts");
    await user.click(await screen.findByRole("button", { name: "edit 42" }));
    expect(await screen.findByText("composer with 42")).toBeInTheDocument();
    expect(mounts[0]).toEqual({ id: 42 });
    await user.click(within(screen.getByRole("navigation", { name: "Workspace" })).getByRole("button", { name: /Drafts/ }));
    await user.click(within(screen.getByRole("navigation", { name: "Workspace" })).getByRole("button", { name: /AI Composer/ }));
    expect(await screen.findByText("composer with nothing")).toBeInTheDocument();
    [composer.load, drafts.load] = saved;
  });
});
