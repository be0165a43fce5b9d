import { render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { MemoryRouter, useLocation } from "react-router";
import { NATIVE_TAB_KEY } from "../desktop/buildInfo";
import { AppRoutes } from "./routes";

function Where() {
  const { pathname } = useLocation();
  return <output aria-label="path">{pathname}</output>;
}

function open(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <Where />
      <Suspense fallback={null}>
        <AppRoutes />
      </Suspense>
    </MemoryRouter>,
  );
}

describe("route guards", () => {
  it.each([
    ["/pricing", "/login"],
    ["/", "/login"],
    ["/application", "/login"],
    ["/download", "/login"],
    ["/bio/my-brand", "/bio/my-brand"],
    ["/approve/tok", "/approve/tok"],
    ["/signup", "/signup"],
  ])("with the native flag on, %s ends at %s (no session)", async (from, to) => {
    sessionStorage.setItem(NATIVE_TAB_KEY, "1");
    open(from);
    await screen.findByText(to, { selector: "output" });
  });

  it("keeps public pages with the flag off", async () => {
    open("/pricing");
    await screen.findByText("/pricing", { selector: "output" });
    expect(await screen.findByRole("heading", { name: "Pricing" })).toBeInTheDocument();
  });

  it("sends /app and anything below it to /login without a session", async () => {
    open("/app/anything");
    await screen.findByText("/login", { selector: "output" });
  });
});
