import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { AxiosError } from "axios";
import { afterEach } from "vitest";
import { api } from "../foundation/api";

// Unit tests never reach a network: a request no test answers fails like an unreachable service.
api.defaults.adapter = async (config) => {
  throw new AxiosError("Network Error", AxiosError.ERR_NETWORK, config);
};

afterEach(() => {
  cleanup();
  localStorage.clear();
  sessionStorage.clear();
});
