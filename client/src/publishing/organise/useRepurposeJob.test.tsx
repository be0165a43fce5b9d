import { act, renderHook } from "@testing-library/react";
import { AxiosError, AxiosHeaders } from "axios";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { repurposeState } from "./api";
import { POLL_MS, useRepurposeJob } from "./useRepurposeJob";

vi.mock("./api", () => ({ repurposeState: vi.fn(), startRepurpose: vi.fn() }));
const state = vi.mocked(repurposeState);
const KEY = "ztv_repurpose_job_7";
const failure = (status: number) =>
  new AxiosError("x", "ERR", undefined, undefined, { status, statusText: "", headers: {}, config: { headers: new AxiosHeaders() }, data: {} });

describe("repurpose job", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    localStorage.setItem(KEY, "41");
  });
  afterEach(() => {
    vi.useRealTimers();
    localStorage.clear();
    state.mockReset();
  });

  it("resumes a stored job after a reload and shows its results", async () => {
    state.mockResolvedValueOnce({ status: "pending" }).mockRejectedValueOnce(failure(503)).mockResolvedValueOnce({ status: "done", formats: { linkedin: "Hello" } });
    const { result } = renderHook(() => useRepurposeJob(7));
    expect(result.current.busy).toBe(true);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(POLL_MS * 2 + 10);
    });
    expect(state).toHaveBeenCalledWith("41");
    expect(result.current.formats).toEqual({ linkedin: "Hello" });
    expect(result.current.busy).toBe(false);
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it("keeps the job through a failed poll and forgets it only when gone", async () => {
    state.mockRejectedValueOnce(failure(502));
    const { result, unmount } = renderHook(() => useRepurposeJob(7));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(localStorage.getItem(KEY)).toBe("41");
    state.mockRejectedValueOnce(failure(404));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(POLL_MS + 10);
    });
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(result.current.busy).toBe(false);
    unmount();
  });
});
