import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes } from "react-router";
import { fakeService } from "../../test/fakeService";
import Signup, { codeDigits } from "./Signup";

let service: ReturnType<typeof fakeService>;
afterEach(() => {
  service?.restore();
  vi.useRealTimers();
});

function renderSignup(address = "/signup") {
  service = fakeService((req) => (req.url === "/auth/signup/start" ? { status: 200, data: {} } : undefined));
  render(
    <MemoryRouter initialEntries={[address]}>
      <Routes>
        <Route path="/signup" element={<Signup />} />
        <Route path="/app" element={<p>workspace</p>} />
      </Routes>
    </MemoryRouter>,
  );
}

describe("sign-up", () => {
  it.each([
    ["12ab34", "1234"],
    ["1234567", "123456"],
    [" 9-8-7 ", "987"],
  ])("keeps only six digits of %j", (typed, kept) => {
    expect(codeDigits(typed)).toBe(kept);
  });

  it("refuses a 7-character password before any request and accepts 8", async () => {
    const user = userEvent.setup();
    renderSignup();
    await user.type(screen.getByLabelText("Full name"), "Ada Lovelace");
    await user.type(screen.getByLabelText("Email"), "ada@example.com");
    await user.type(screen.getByLabelText("Password"), "1234567");
    await user.click(screen.getByRole("button", { name: "Continue" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Password must be at least 8 characters.");
    expect(service.seen.filter((s) => s.method === "POST")).toHaveLength(0);
    await user.type(screen.getByLabelText("Password"), "8");
    await user.click(screen.getByRole("button", { name: "Continue" }));
    expect(await screen.findByRole("heading", { name: "Check your email" })).toBeInTheDocument();
    expect(service.seen.find((s) => s.method === "POST")?.data).toBe(JSON.stringify({ name: "Ada Lovelace", email: "ada@example.com", password: "12345678", ref: "" }));
  });

  it("prefills the e-mail, sends the referral with every start, and holds Resend for 30 seconds", async () => {
    vi.useFakeTimers();
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    renderSignup("/signup?email=ref%40example.com&ref=FRIEND5");
    expect(screen.getByLabelText("Email")).toHaveValue("ref@example.com");
    await user.type(screen.getByLabelText("Full name"), "Ref");
    await user.type(screen.getByLabelText("Password"), "password1");
    await user.click(screen.getByRole("button", { name: "Continue" }));
    const code = await screen.findByLabelText("Verification code");
    expect(code).toHaveFocus();
    fireEvent.change(code, { target: { value: "12a3" } });
    expect(code).toHaveValue("123");
    expect(screen.getByRole("button", { name: "Verify & create account" })).toBeDisabled();
    expect(screen.getByText("Resend in 30s")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Resend code" })).toBeNull();
    for (let i = 0; i < 30; i++) {
      await act(async () => {
        vi.advanceTimersByTime(1_000);
      });
    }
    await user.click(await screen.findByRole("button", { name: "Resend code" }));
    expect(await screen.findByText("Resend in 30s")).toBeInTheDocument();
    expect(service.seen.filter((s) => s.method === "POST").map((s) => JSON.parse(String(s.data)).ref)).toEqual(["FRIEND5", "FRIEND5"]);
  });
});
