import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { AxiosError } from "axios";
import { afterEach } from "vitest";
import { api } from "../foundation/api";

// Waits are for events, not for time: a busy two-core machine may take seconds to load a chunk.
configure({ asyncUtilTimeout: 5_000 });

// Unit tests never reach a network: a request no test answers fails like an unreachable service.
api.defaults.adapter = async (config) => {
  throw new AxiosError("Network Error", AxiosError.ERR_NETWORK, config);
};

afterEach(() => {
  cleanup();
  localStorage.clear();
  sessionStorage.clear();
});
