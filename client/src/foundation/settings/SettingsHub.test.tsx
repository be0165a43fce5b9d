import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeService } from "../../test/fakeService";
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
    expect(within(screen.getByRole("tabpanel")).getByText("Coming soon")).toBeInTheDocument();
    tabs[0].focus();
    await user.keyboard("{ArrowLeft}");
    expect(screen.getByRole("tab", { name: "API & Integrations" })).toHaveFocus();
    expect(screen.getByRole("tabpanel", { name: "API & Integrations" })).toBeInTheDocument();
    // Nothing is read for a placeholder tab.
    expect(service.seen).toHaveLength(0);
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
