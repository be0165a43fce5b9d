import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { AxiosError } from "axios";
import { afterEach, vi } from "vitest";
import { api } from "../foundation/api";

// Waits are for events, not for time: a busy two-core machine may take seconds to load a chunk.
configure({ asyncUtilTimeout: 5_000 });

// Testing Library moves a fake clock (between user events, and while it waits) only when it
// sees Jest's; vitest's fake clock is of the same kind, so it is handed vitest's. With real
// timers nothing changes.
(globalThis as { jest?: unknown }).jest = { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) };

// Unit tests never reach a network: a request no test answers fails like an unreachable service.
api.defaults.adapter = async (config) => {
  throw new AxiosError("Network Error", AxiosError.ERR_NETWORK, config);
};

afterEach(() => {
  cleanup();
  localStorage.clear();
  sessionStorage.clear();
});
