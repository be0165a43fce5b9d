import { isNativeAllowed } from "./routeAccess";

describe("native route allow-list", () => {
  it.each([
    ["/login", true],
    ["/signup", true],
    ["/forgot-password", true],
    ["/reset-password", true],
    ["/app", true],
    ["/app/anything/below", true],
    ["/admin", true],
    ["/bio/my-brand", true],
    ["/approve/tok123", true],
    ["/approve", true],
    ["/", false],
    ["/pricing", false],
    ["/application", false],
    ["/download", false],
    ["/bioX", false],
    ["/loginx", false],
  ])("%s → %s", (path, allowed) => {
    expect(isNativeAllowed(path)).toBe(allowed);
  });
});
