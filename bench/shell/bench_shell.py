#!/usr/bin/env python3
"""Shell against Debian Chromium in --app mode on the same local page, one after the other in one
X server: time from process start to the page's first contentful paint, and memory (PSS summed
over the whole process tree, the web engine's helpers included) once the page has settled."""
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

SETTLE_SECONDS = 5.0


def process_tree(root):
    children = {}
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(stat.parent.name))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def pss_kb(pid):
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith("Pss:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def names(pids):
    out = []
    for pid in pids:
        try:
            out.append(Path(f"/proc/{pid}/comm").read_text().strip())
        except OSError:
            pass
    return out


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
    deadline = time.monotonic() + 60
    while "first-contentful-paint" not in paints and time.monotonic() < deadline:
        try:
            report = server.reports.get(timeout=1)
        except queue.Empty:
            continue
        paints.setdefault(report["kind"], report["paintedAt"] / 1000.0)
        if "raf" in paints and time.monotonic() > deadline - 55:
            break  # engines that do not report paint timing: the frame fallback is all we get
    painted = paints.get("first-contentful-paint", paints.get("raf"))
    time.sleep(SETTLE_SECONDS)  # the measurement is defined after the page settled
    tree = process_tree(proc.pid)
    per_process = [(name, pss_kb(pid) / 1024) for pid, name in zip(tree, names(tree))]
    memory = sum(mb for _, mb in per_process) * 1024
    processes = [f"{name} {mb:.0f}" for name, mb in per_process]
    close(proc)
    try:
        proc.wait(20)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    return {
        "first_paint_ms": None if painted is None else (painted - start) * 1000,
        "paint_kind": "first-contentful-paint" if "first-contentful-paint" in paints else "raf",
        "pss_mb": memory / 1024,
        "processes": processes,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--origin", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--json", help="write the figures here too")
    parser.add_argument("--only-shell", action="store_true")
    args = parser.parse_args()

    tmp = Path(tempfile.mkdtemp(prefix="ztv-shell-bench-"))
    desktop = Desktop(tmp)
    desktop.env.pop("ASAN_OPTIONS", None)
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

            for run in range(args.runs):
                results["shell"].append(measure([args.shell], desktop.env, server, close_window))
                if args.only_shell:
                    continue
                profile = tmp / f"chromium-{run}"
                results["chromium"].append(measure(
                    ["chromium", f"--app={url}", f"--user-data-dir={profile}", "--no-sandbox", "--no-first-run",
                     "--no-default-browser-check", "--ignore-certificate-errors", "--window-size=1280,800",
                     "--disable-background-networking", "--disable-component-update"],
                    desktop.env, server, close_chromium))
    finally:
        desktop.stop()

    def median(who, key):
        values = [r[key] for r in results[who] if r[key] is not None]
        return statistics.median(values) if values else None

    summary = {who: {"first_paint_ms": median(who, "first_paint_ms"), "pss_mb": median(who, "pss_mb")}
               for who in results if results[who]}
    print(json.dumps(results, indent=1))
    shell = summary["shell"]
    print(f"shell:    first paint {shell['first_paint_ms']:.0f} ms, memory {shell['pss_mb']:.1f} MB "
          f"({', '.join(results['shell'][0]['processes'])} MB)")
    if "chromium" in summary:
        chromium = summary["chromium"]
        print(f"chromium: first paint {chromium['first_paint_ms']:.0f} ms, memory {chromium['pss_mb']:.1f} MB "
              f"({len(results['chromium'][0]['processes'])} processes)")
        print(f"ratio first paint {shell['first_paint_ms'] / chromium['first_paint_ms']:.2f} (target <= 0.8), "
              f"memory {shell['pss_mb'] / chromium['pss_mb']:.2f} (target <= 0.5)")
    if args.json:
        Path(args.json).write_text(json.dumps({"runs": results, "summary": summary}, indent=1))


if __name__ == "__main__":
    main()
