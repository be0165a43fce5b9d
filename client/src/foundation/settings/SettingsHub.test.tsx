import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeService } from "../../test/fakeService";
import { toastSnapshot } from "../toast";
import { SettingsHub } from "./SettingsHub";

let service: ReturnType<typeof fakeService>;
afterEach(() => service?.restore());

function start(tab?: string) {
  service = fakeService((req) => {
    if (req.url === "/workspaces") return { status: 200, data: [{ id: 7, name: "Acme", role: "admin" }] };
    if (req.url === "/workspaces/7/brands") return { status: 200, data: [{ id: 1, name: "Lumen" }] };
    if (req.url.startsWith("/workspaces/7/accounts"))
      return { status: 200, data: [{ id: 3, platform: "mastodon", handle: "lumen", status: "connected", brand_id: null }] };
    return undefined;
  });
  return render(<SettingsHub workspaceId={7} tab={tab} />);
}

describe("settings hub", () => {
  it("shows seven tabs, Preferences first, and moves between them by keyboard", async () => {
    const user = userEvent.setup();
    start();
    const tabs = screen.getAllByRole("tab");
    expect(tabs.map((t) => t.textContent)).toEqual([
      "Preferences",
      "Notifications",
      "Posting Schedule",
      "Branding",
      "Accounts",
      "Permissions",
      "API & Integrations",
    ]);
    expect(screen.getByRole("tab", { selected: true })).toHaveTextContent("Preferences");
    tabs[0].focus();
    await user.keyboard("{ArrowLeft}");
    expect(screen.getByRole("tab", { name: "API & Integrations" })).toHaveFocus();
    expect(screen.getByRole("tabpanel", { name: "API & Integrations" })).toBeInTheDocument();
  });

  it("saves a change at once and puts it back when the service refuses", async () => {
    const user = userEvent.setup();
    let refuse = false;
    service = fakeService((req) => {
      if (req.url === "/workspaces") return { status: 200, data: [{ id: 7, name: "Acme", role: "admin" }] };
      if (req.url === "/workspaces/7/settings" && req.method === "GET")
        return { status: 200, data: { time_format: "12h", week_start: "sunday", landing_page: "overview" } };
      if (req.url === "/workspaces/7/settings" && req.method === "PUT")
        return refuse ? { status: 422, data: { detail: "time_format must be one of: 12h, 24h." } } : { status: 200, data: {} };
      return undefined;
    });
    render(<SettingsHub workspaceId={7} />);
    const clock = await screen.findByRole("radiogroup", { name: "Time Format" });
    await user.click(within(clock).getByRole("radio", { name: "24-hour" }));
    expect(within(clock).getByRole("radio", { name: "24-hour" })).toHaveAttribute("aria-checked", "true");
    expect(JSON.parse(String(service.seen.at(-1)?.data))).toEqual({ time_format: "24h" });
    refuse = true;
    await user.click(within(clock).getByRole("radio", { name: "12-hour" }));
    await waitFor(() => expect(within(clock).getByRole("radio", { name: "24-hour" })).toHaveAttribute("aria-checked", "true"));
    expect(toastSnapshot().notices.map((n) => n.msg)).toContain("time_format must be one of: 12h, 24h.");
  });

  it("manages the whole workspace's accounts on the Accounts tab", async () => {
    const user = userEvent.setup();
    start();
    await user.click(screen.getByRole("tab", { name: "Accounts" }));
    const panel = screen.getByRole("tabpanel", { name: "Accounts" });
    expect(await within(panel).findByText("@lumen")).toBeInTheDocument();
    // Not limited to a brand: every account is listed and can be assigned to one.
    expect(service.seen.find((r) => r.url.startsWith("/workspaces/7/accounts"))?.url).toBe("/workspaces/7/accounts");
    expect(await within(panel).findByRole("combobox", { name: "Brand of lumen" })).toHaveValue("");
    expect(within(panel).getByRole("button", { name: "Add social account" })).toBeInTheDocument();
  });

  it("opens on the tab another page asks for", async () => {
    start("accounts");
    expect(screen.getByRole("tab", { selected: true })).toHaveTextContent("Accounts");
    expect(await screen.findByText("@lumen")).toBeInTheDocument();
  });
});
