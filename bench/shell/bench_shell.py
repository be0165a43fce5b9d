#!/usr/bin/env python3
"""The shell against Debian Chromium in --app mode on the same local page, in one X server: time
from process start to the page's first contentful paint, and memory once the program has settled.

Memory is taken over every process of the program (its process tree and its session) when two
readings a second apart no longer move, and given two ways:
  - PSS summed: each shared page split among all the processes on the machine that map it;
  - resident: every physical page the program's processes map, counted once (from pagemap).
PSS falls when other programs map the same files: a second Chromium anywhere on the machine (a
headless test, say) halves the share of Chromium's 100+ MB executable, which is how its figure
swung by 100 MB between runs. Resident does not depend on what else runs, so the ratio is taken
on it as well; both are printed, and every run says how many processes outside the program share
its executable.

Launches alternate (shell first in even pairs, Chromium first in odd ones) after one warm-up
launch of each, and ratios are taken pair by pair, then their median."""
import argparse
import json
import os
import queue
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "shell" / "tests" / "e2e"))
from run_e2e import Desktop, wait_for  # noqa: E402
from tls_server import TlsServer  # noqa: E402

SETTLE_MIN_S = 5.0    # after the first paint, before the first reading
SETTLE_MAX_S = 40.0
SETTLE_BAND = 0.01    # two readings within 1% (and 1 MB) of each other count as settled
PAGE = 4096


def processes():
    """pid → (parent, session) for every process on the machine."""
    out = {}
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        out[int(stat.parent.name)] = (int(fields[1]), int(fields[3]))
    return out


def program_pids(root):
    """The launched process, everything below it, and everything in its session (helpers that
    were re-parented still belong to the program)."""
    table = processes()
    children = {}
    for pid, (parent, _) in table.items():
        children.setdefault(parent, []).append(pid)
    found, todo = set(), [root]
    while todo:
        pid = todo.pop()
        if pid in found:
            continue
        found.add(pid)
        todo.extend(children.get(pid, []))
    found.update(pid for pid, (_, session) in table.items() if session == root)
    return sorted(p for p in found if p in table)


def read(path, mode="r"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return None


def pss_kb(pid):
    text = read(f"/proc/{pid}/smaps_rollup") or ""
    for line in text.splitlines():
        if line.startswith("Pss:"):
            return int(line.split()[1])
    return 0


def resident_pages(pids):
    """Physical frames mapped by any of `pids`, each once; None when frames are hidden (not root)."""
    frames, any_visible = set(), False
    zero = bytes(PAGE)
    mask = (1 << 55) - 1
    for pid in pids:
        smaps = read(f"/proc/{pid}/smaps")
        if smaps is None:
            continue
        ranges, current = [], None
        for line in smaps.splitlines():
            head = line.split(None, 1)[0]
            if not head.endswith(":") and "-" in head:
                lo, hi = head.split("-")
                current = (int(lo, 16), int(hi, 16))
            elif head == "Rss:" and int(line.split()[1]) > 0:
                ranges.append(current)
        try:
            pagemap = open(f"/proc/{pid}/pagemap", "rb")
        except OSError:
            continue
        with pagemap:
            for lo, hi in ranges:
                pagemap.seek(lo // PAGE * 8)
                data = pagemap.read((hi - lo) // PAGE * 8)
                for at in range(0, len(data), PAGE):
                    block = data[at:at + PAGE]
                    if block == zero[:len(block)]:
                        continue
                    for entry in memoryview(block).cast("Q"):
                        if entry >> 63:
                            frame = entry & mask
                            any_visible = any_visible or frame != 0
                            frames.add(frame)
    return len(frames) if any_visible else None


def describe(pid):
    """A short name for a process: Chromium's --type, else its command name."""
    # Chromium rewrites its command line into one space-separated string.
    cmdline = (read(f"/proc/{pid}/cmdline") or "").replace("\0", " ").split()
    for arg in cmdline:
        if arg.startswith("--type="):
            kind = arg[len("--type="):]
            for extra in cmdline:
                if extra.startswith("--utility-sub-type="):
                    return kind + ":" + extra.split(".")[-1]
            return kind
    return (read(f"/proc/{pid}/comm") or "?").strip()


def executable(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


# Where a process's PSS lives, by the file (or kind of memory) it is mapped from.
GROUPS = [
    ("engine library", ("libwebkit2gtk",)),
    ("JavaScriptCore", ("libjavascriptcoregtk",)),
    ("speech voices (flite, linked by the engine)", ("libflite",)),
    ("GL driver and its compiler (Mesa, LLVM)", ("libLLVM", "_dri.so", "libgallium", "libz3.", "libEGL_mesa",
                                                 "libGLX_mesa", "libglapi", "libdrm_", "libsensors", "libedit")),
    ("heap and anonymous memory", ("[heap]", "[anon]", "[stack]")),
    ("shared with the X server (window images)", ("/SYSV",)),
]


def group_of(name):
    for label, keys in GROUPS:
        if any(k in name for k in keys):
            return label
    return "other libraries and files"


def breakdown(pids):
    """{group: {process: (PSS MB, private dirty MB)}} for each of `pids`."""
    out = {}
    for pid in pids:
        who, name, sizes = describe(pid), None, {}
        for line in (read(f"/proc/{pid}/smaps") or "").splitlines():
            fields = line.split()
            if not fields[0].endswith(":") and "-" in fields[0]:
                name = fields[5] if len(fields) > 5 else "[anon]"
            elif fields[0] in ("Pss:", "Private_Dirty:"):
                pss, dirty = sizes.get(group_of(name), (0, 0))
                kb = int(fields[1]) / 1024
                sizes[group_of(name)] = (pss + kb, dirty) if fields[0] == "Pss:" else (pss, dirty + kb)
        for group, value in sizes.items():
            out.setdefault(group, {})[who] = value
    return out


def print_breakdown(table):
    names = sorted({who for row in table.values() for who in row})
    print("PSS MB (private dirty MB) by what it maps, per process:")
    print(f"  {'':44s}" + "".join(f"{n[:16]:>18s}" for n in names) + f"{'total':>14s}")
    for label in [g for g, _ in GROUPS] + ["other libraries and files"]:
        row = table.get(label, {})
        cells = "".join(f"{row.get(n, (0, 0))[0]:9.1f} ({row.get(n, (0, 0))[1]:5.1f})" for n in names)
        total = sum(v[0] for v in row.values())
        print(f"  {label[:44]:44s}{cells}{total:8.1f} ({sum(v[1] for v in row.values()):4.1f})")


def memory(pids):
    per_process = [(describe(pid), pss_kb(pid) / 1024) for pid in pids]
    pages = resident_pages(pids)
    exes = {executable(pid) for pid in pids} - {None}
    others = [pid for pid in processes() if pid not in set(pids) and executable(pid) in exes]
    return {
        "pss_mb": sum(mb for _, mb in per_process),
        "resident_mb": None if pages is None else pages * PAGE / 1048576,
        "processes": [f"{name} {mb:.0f}" for name, mb in per_process],
        "outside_sharing_executable": len(others),
    }


def settle(root):
    """Readings a second apart until PSS stops moving; the last reading."""
    time.sleep(SETTLE_MIN_S)
    deadline = time.monotonic() + SETTLE_MAX_S
    last = memory(program_pids(root))
    settled = False
    while time.monotonic() < deadline and not settled:
        time.sleep(1.0)
        now = memory(program_pids(root))
        settled = abs(now["pss_mb"] - last["pss_mb"]) <= max(1.0, SETTLE_BAND * last["pss_mb"])
        last = now
    last["settled"] = settled
    last["breakdown"] = breakdown(program_pids(root))
    return last


def measure(cmd, env, server, close):
    while True:  # drop reports of earlier runs
        try:
            server.reports.get_nowait()
        except queue.Empty:
            break
    start = time.time()
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    paints = {}
    deadline = time.monotonic() + 90
    while "first-contentful-paint" not in paints and time.monotonic() < deadline:
        try:
            report = server.reports.get(timeout=1)
        except queue.Empty:
            continue
        paints.setdefault(report["kind"], report["paintedAt"] / 1000.0)
    painted = paints.get("first-contentful-paint")
    figures = settle(proc.pid) if painted is not None else memory(program_pids(proc.pid))
    close(proc)
    try:
        proc.wait(20)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    figures["first_paint_ms"] = None if painted is None else (painted - start) * 1000
    return figures


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def spread(values):
    values = [v for v in values if v is not None]
    return f"{min(values):.2f}-{max(values):.2f}" if values else "n/a"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--origin", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--runs", type=int, default=5, help="pairs of launches (shell only: launches)")
    parser.add_argument("--warmup", type=int, default=1, help="unmeasured launches of each program first")
    parser.add_argument("--json", help="write the figures here too")
    parser.add_argument("--only-shell", action="store_true")
    parser.add_argument("--env", action="append", default=[], help="NAME=value for the shell's launches")
    parser.add_argument("--breakdown", action="store_true", help="where the shell's memory lives (last launch)")
    args = parser.parse_args()

    tmp = Path(tempfile.mkdtemp(prefix="ztv-shell-bench-"))
    desktop = Desktop(tmp)
    desktop.env.pop("ASAN_OPTIONS", None)
    shell_env = dict(desktop.env, **dict(kv.split("=", 1) for kv in args.env))
    desktop.start()
    web = tmp / "web"
    web.mkdir()
    (web / "index.html").write_text((Path(__file__).parent / "page" / "index.html").read_text())
    port = int(args.origin.rsplit(":", 1)[1])
    results = {"shell": [], "chromium": []}
    try:
        with TlsServer(args.cert, args.key, root=web, port=port) as server:
            (web / "bench-config.js").write_text(f"window.BENCH = {{ report: '{args.origin}/report' }};\n")
            url = f"{args.origin}/app?native=1"

            def close_window(proc):
                wid = wait_for(desktop.window_id, 5)
                if wid:
                    subprocess.run(["wmctrl", "-i", "-c", wid], env=desktop.env)
                else:
                    os.killpg(proc.pid, signal.SIGTERM)

            def close_chromium(proc):
                os.killpg(proc.pid, signal.SIGTERM)

            launches = 0

            def shell():
                return measure([args.shell], shell_env, server, close_window)

            def chromium():
                nonlocal launches
                launches += 1
                profile = tmp / f"chromium-{launches}"
                return measure(
                    ["chromium", f"--app={url}", f"--user-data-dir={profile}", "--no-sandbox", "--no-first-run",
                     "--no-default-browser-check", "--ignore-certificate-errors", "--window-size=1280,800",
                     "--disable-background-networking", "--disable-component-update"],
                    desktop.env, server, close_chromium)

            for _ in range(args.warmup):
                shell()
                if not args.only_shell:
                    chromium()
            for run in range(args.runs):
                order = [("shell", shell)] if args.only_shell else \
                    [("shell", shell), ("chromium", chromium)][::1 if run % 2 == 0 else -1]
                for who, launch in order:
                    figures = launch()
                    results[who].append(figures)
                    print(f"{who:8s} run {run + 1}: paint {figures['first_paint_ms'] or float('nan'):6.0f} ms, "
                          f"PSS {figures['pss_mb']:6.1f} MB, resident {figures.get('resident_mb') or float('nan'):6.1f} MB"
                          f"{'' if figures.get('settled') else ' (not settled)'}, "
                          f"{figures['outside_sharing_executable']} outside processes share its executable; "
                          f"{', '.join(figures['processes'])}", flush=True)
    finally:
        desktop.stop()

    if args.breakdown and results["shell"] and "breakdown" in results["shell"][-1]:
        print_breakdown(results["shell"][-1]["breakdown"])
    summary = {}
    for who, runs in results.items():
        if runs:
            summary[who] = {key: median(r[key] for r in runs) for key in ("first_paint_ms", "pss_mb", "resident_mb")}
    shell_s = summary["shell"]
    print(f"shell:    first paint {shell_s['first_paint_ms']:.0f} ms, PSS {shell_s['pss_mb']:.1f} MB, "
          f"resident {shell_s['resident_mb'] or float('nan'):.1f} MB (medians of {len(results['shell'])})")
    if "chromium" in summary:
        chromium_s = summary["chromium"]
        print(f"chromium: first paint {chromium_s['first_paint_ms']:.0f} ms, PSS {chromium_s['pss_mb']:.1f} MB, "
              f"resident {chromium_s['resident_mb'] or float('nan'):.1f} MB (medians of {len(results['chromium'])})")
        ratios = {}
        for key in ("first_paint_ms", "pss_mb", "resident_mb"):
            pairs = [s[key] / c[key] for s, c in zip(results["shell"], results["chromium"]) if s[key] and c[key]]
            ratios[key] = {"median": median(pairs), "pairs": pairs}
        summary["ratios"] = ratios
        clean = all(r["outside_sharing_executable"] == 0 for r in results["chromium"])
        print(f"ratio first paint {ratios['first_paint_ms']['median']:.2f} ({spread(ratios['first_paint_ms']['pairs'])}; "
              f"target <= 0.8), memory PSS {ratios['pss_mb']['median']:.2f} ({spread(ratios['pss_mb']['pairs'])}), "
              f"resident {(ratios['resident_mb']['median'] or float('nan')):.2f} ({spread(ratios['resident_mb']['pairs'])}) "
              f"(target <= 0.5)")
        if not clean:
            print("note: other processes shared Chromium's executable during some runs, so its PSS is understated "
                  "there; the resident ratio is the one to read")
    if args.json:
        Path(args.json).write_text(json.dumps({"runs": results, "summary": summary}, indent=1))


if __name__ == "__main__":
    main()
