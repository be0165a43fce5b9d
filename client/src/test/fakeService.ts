// A transport stand-in for unit tests: answers `api` requests from a small table of
// handlers, so the real request object, its hooks and the session code all run.
import { AxiosError, AxiosHeaders, type AxiosAdapter, type AxiosResponse, type InternalAxiosRequestConfig } from "axios";
import { api } from "../foundation/api";

export interface Seen {
  method: string;
  url: string;
  headers: Record<string, unknown>;
  data: unknown;
}

type Handler = (req: Seen) => { status: number; data?: unknown } | undefined;

export function fakeService(handler: Handler): { seen: Seen[]; restore: () => void } {
  const seen: Seen[] = [];
  const original = api.defaults.adapter;
  const adapter: AxiosAdapter = async (config: InternalAxiosRequestConfig) => {
    const req: Seen = {
      method: (config.method ?? "get").toUpperCase(),
      url: config.url ?? "",
      headers: AxiosHeaders.from(config.headers).toJSON(),
      data: config.data,
    };
    seen.push(req);
    const answer = handler(req) ?? { status: 404, data: { detail: "Not found." } };
    const response: AxiosResponse = {
      status: answer.status,
      statusText: String(answer.status),
      data: answer.data,
      headers: {},
      config,
    };
    if (answer.status >= 200 && answer.status < 300) return response;
    throw new AxiosError("Request failed", AxiosError.ERR_BAD_RESPONSE, config, null, response);
  };
  api.defaults.adapter = adapter;
  return { seen, restore: () => void (api.defaults.adapter = original) };
}
