#!/usr/bin/env python3
"""End-to-end tests of the shell: the real executable in a real X server (Xvfb, with openbox as the
window manager) against the real local service, with a test page as the service's /app.

One run of the shell walks through the checks in order; each step waits on a signal (a report the
page posts, a file the default handler writes, a window appearing or a process ending), never on a
fixed sleep. Prints one line per check and "N passed, M failed" at the end.

The harness sets environment variables for itself and the desktop (DISPLAY, XDG folders); the
shell reads none of its own.
"""
import argparse
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tls_server import TlsServer  # noqa: E402

HERE = Path(__file__).resolve().parent
RESULTS = []


def check(name, condition, detail=""):
    RESULTS.append((name, bool(condition)))
    print(("PASS " if condition else "FAIL ") + name + ("" if condition else f"  [{detail}]"), flush=True)
    return bool(condition)


def wait_for(predicate, timeout, interval=0.05):
    """Polls a cheap predicate (a file, a window) until it holds; answers its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def run(cmd, env, **kw):
    return subprocess.run(cmd, env=env, capture_output=True, text=True, **kw)


def free_display():
    for n in range(41, 50):
        if not Path(f"/tmp/.X11-unix/X{n}").exists() and not Path(f"/tmp/.X{n}-lock").exists():
            return n
    raise RuntimeError("no free X display between :41 and :49")


class Desktop:
    """Xvfb + openbox + a default handler for web links that records the addresses it gets."""

    def __init__(self, tmp):
        self.tmp = tmp
        self.display = free_display()
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": f":{self.display}",
            "HOME": str(tmp / "home"),
            "XDG_DATA_HOME": str(tmp / "data"),
            "XDG_CONFIG_HOME": str(tmp / "config"),
            "XDG_CACHE_HOME": str(tmp / "cache"),
            "XDG_RUNTIME_DIR": str(tmp / "runtime"),
            "NO_AT_BRIDGE": "1",
            "ASAN_OPTIONS": "detect_leaks=0",
            "UBSAN_OPTIONS": "print_stacktrace=1",
        })
        for key in ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            Path(self.env[key]).mkdir(parents=True, exist_ok=True)
        os.chmod(self.env["XDG_RUNTIME_DIR"], 0o700)
        self.procs = []

    def start(self):
        self.procs.append(subprocess.Popen(
            ["Xvfb", f":{self.display}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if not wait_for(lambda: Path(f"/tmp/.X11-unix/X{self.display}").exists(), 20):
            raise RuntimeError("Xvfb did not start")
        self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(lambda: run(["wmctrl", "-m"], self.env).returncode == 0, 20)
        self.register_link_handler()

    def register_link_handler(self):
        """A desktop entry for http and https links, made the default through the desktop's MIME
        associations (what a user's browser does when it becomes the default)."""
        self.opened = self.tmp / "opened.txt"
        self.opened_env = self.tmp / "opened.env"
        recorder = self.tmp / "record-link"
        recorder.write_text(f"#!/bin/sh\nenv | grep -E '^(WEBKIT_|GDK_GL=)' | sort > '{self.opened_env}'\n"
                            f"printf '%s\\n' \"$1\" >> '{self.opened}'\n")
        recorder.chmod(0o755)
        apps = Path(self.env["XDG_DATA_HOME"]) / "applications"
        apps.mkdir(parents=True, exist_ok=True)
        (apps / "ztv-test-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Test browser\n"
            f"Exec={recorder} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        for scheme in ("http", "https"):
            result = run(["xdg-mime", "default", "ztv-test-browser.desktop", f"x-scheme-handler/{scheme}"], self.env)
            if result.returncode != 0:
                raise RuntimeError("xdg-mime failed: " + result.stderr)

    def opened_links(self):
        return self.opened.read_text().split() if self.opened.exists() else []

    def opened_environment(self):
        """The engine-related variables the last link handler was started with."""
        return self.opened_env.read_text().split() if self.opened_env.exists() else None

    def window_ids(self):
        return run(["xdotool", "search", "--onlyvisible", "--name", "^Zentrova$"], self.env).stdout.split()

    def window_id(self):
        ids = self.window_ids()
        return ids[0] if ids else None

    def geometry(self, window):
        out = run(["xwininfo", "-id", window], self.env).stdout
        fields = {}
        for line in out.splitlines():
            line = line.strip()
            for key in ("Width", "Height"):
                if line.startswith(key + ":"):
                    fields[key] = int(line.split(":")[1])
        return fields.get("Width"), fields.get("Height")

    def title(self, window):
        out = run(["xprop", "-id", window, "_NET_WM_NAME"], self.env).stdout
        return out.split("=", 1)[1].strip().strip('"') if "=" in out else None

    def stop(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()


def serves_test_page(origin, cert):
    import ssl
    import urllib.request

    context = ssl.create_default_context(cafile=str(cert))
    try:
        with urllib.request.urlopen(origin + "/app?native=1", context=context, timeout=2) as response:
            return b"shell end-to-end page" in response.read()
    except OSError:
        return False


def start_origin(args, tmp, cert, key, collector_url):
    """The service origin the shell opens: the real local service with the test page as its web
    client; when the service is not built, or does not serve the page, this harness's own TLS
    server (and the run says so)."""
    web = tmp / "web"
    shutil.copytree(HERE / "page", web)
    (web / "e2e-config.js").write_text(f"window.E2E = {{ report: {collector_url!r} }};\n")
    port = int(args.origin.rsplit(":", 1)[1])
    service = Path(os.environ.get("ZTV_SERVICE_BIN") or Path(args.repo) / "build" / "service" / "zentrova-service")
    if service.exists() and not args.no_service:
        data = tmp / "service-data"
        data.mkdir()
        log = open(tmp / "service.log", "w")
        proc = subprocess.Popen(
            [str(service), "--listen", f"127.0.0.1:{port}", "--tls-cert", str(cert), "--tls-key", str(key),
             "--data", str(data), "--web", str(web)],
            stdout=log, stderr=subprocess.STDOUT)
        wait_for(lambda: proc.poll() is not None or serves_test_page(args.origin, cert), 30, 0.2)
        if proc.poll() is None and serves_test_page(args.origin, cert):
            return "local service", proc, None
        proc.terminate()
        proc.wait(10)
        print("note: the local service did not serve the test page; see service.log below", flush=True)
        print((tmp / "service.log").read_text()[-2000:], flush=True)
    server = TlsServer(cert, key, root=web, port=port)
    server.__enter__()
    return "harness's own TLS server", None, server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--origin", required=True, help="the service origin the shell was built with")
    parser.add_argument("--repo", required=True)
    parser.add_argument("--cert", default=None)
    parser.add_argument("--key", default=None)
    parser.add_argument("--no-service", action="store_true", help="serve the page without the local service")
    args = parser.parse_args()

    tls = Path(args.repo) / "build" / "shell" / "test-tls"
    cert = Path(args.cert or tls / "cert.pem")
    key = Path(args.key or tls / "key.pem")
    tmp = Path(tempfile.mkdtemp(prefix="ztv-shell-e2e-"))
    desktop = Desktop(tmp)
    shell = None
    origin_proc = origin_server = None
    try:
        desktop.start()
        # Without a display the engine cannot start: a fatal message and status 101, no window.
        headless = dict(desktop.env)
        headless.pop("DISPLAY", None)
        headless.pop("WAYLAND_DISPLAY", None)
        fatal = subprocess.run([args.shell], env=headless, capture_output=True, text=True, timeout=60)
        check("without a display the shell stops with status 101 and the fatal message",
              fatal.returncode == 101 and fatal.stderr.startswith("error while running Zentrova: "),
              (fatal.returncode, fatal.stderr[-300:]))

        with TlsServer(cert, key) as collector:
            collector_url = f"https://localhost:{collector.port}/report"
            kind, origin_proc, origin_server = start_origin(args, tmp, cert, key, collector_url)
            print(f"origin {args.origin} served by the {kind}", flush=True)

            shell_log = open(tmp / "shell.log", "w")
            # A user's own engine setting: the shell overrides it for itself only.
            user_env = dict(desktop.env, WEBKIT_DISABLE_DMABUF_RENDERER="0")
            shell = subprocess.Popen([args.shell], env=user_env, stdout=shell_log, stderr=subprocess.STDOUT)

            window = wait_for(desktop.window_id, 60)
            check("the main window opens", window)
            if window:
                check("the window's title is Zentrova", desktop.title(window) == "Zentrova", desktop.title(window))
                size = desktop.geometry(window)
                check("the window opens at 1280x800", size == (1280, 800), size)

            try:
                page = collector.next_report(60, lambda r: r.get("kind") == "service-page")
            except queue.Empty:
                page = {}
            origin = args.origin
            check("the service page loads with the host bridge", page.get("bridge") == "object", page)
            check("the bridge has its four members",
                  page.get("members") == ["convertFileSrc", "invoke", "transformCallback", "unregisterCallback"],
                  page.get("members"))
            check("an allowed command answers", page.get("version") == {"ok": "1.2.2"}, page.get("version"))
            check("the page sees its inner size", page.get("inner") == {"ok": {"width": 1280, "height": 800}},
                  page.get("inner"))
            check("a command outside the policy rejects with the exact text",
                  page.get("close") == {"rejected": "Command plugin:window|close not allowed by ACL"},
                  page.get("close"))
            check("an unknown group is refused", page.get("unknown") == {"rejected": "plugin tray not found"},
                  page.get("unknown"))
            check("open refuses a link outside its scope",
                  page.get("badOpen", {}).get("rejected", "").startswith(
                      "Scoped command argument at position 0 was found, but failed regex validation"),
                  page.get("badOpen"))
            check("a message without the bridge's key gets no origin",
                  page.get("forged") == {"ok": False, "value": "Command plugin:app|version not allowed by ACL"},
                  page.get("forged"))
            # The client asks (requestPermission) only while the permission is "default"; what
            # matters is that the service origin starts out granted.
            check("the service origin may show notifications without a prompt",
                  page.get("notification") == "granted", (page.get("notification"), page.get("notificationAsked")))
            maps = Path(f"/proc/{shell.pid}/maps").read_text() if shell.poll() is None else ""
            gl = sorted({line.split()[-1] for line in maps.splitlines() if "_dri.so" in line or "libLLVM" in line})
            check("the window's process loads no GL driver", maps and not gl, gl)

            # A user clicks the _blank link: it goes to the default handler and the window stays.
            if window:
                run(["xdotool", "mousemove", "--window", window, "120", "100", "click", "1"], desktop.env)
            links = wait_for(desktop.opened_links, 30)
            check("a _blank link reaches the system's default handler",
                  links == [f"{origin}/outbound-from-shell?x=1"], links)
            check("the handler gets the user's environment, not the engine's switches",
                  desktop.opened_environment() == ["WEBKIT_DISABLE_DMABUF_RENDERER=0"], desktop.opened_environment())
            try:
                click = collector.next_report(30, lambda r: r.get("kind") == "click")
            except queue.Empty:
                click = {}
            check("the click's default action was prevented", click.get("defaultPrevented") is True, click)
            check("the window stays after the link opened", shell.poll() is None and desktop.window_id() == window)

            # The page then moves to the app scheme, whose page checks what the bundle serves.
            try:
                local = collector.next_report(60, lambda r: r.get("origin") == "ztv://localhost")
            except queue.Empty:
                local = {}
            files = local.get("files", {})
            check("a page on the app scheme loads its module chunks", local.get("module") == "shared chunk loaded", local)
            chunk = files.get("/assets/shared-fixture.js", {})
            check("scripts come with text/javascript and no compression",
                  chunk.get("type") == "text/javascript" and chunk.get("encoding") is None, chunk)
            check("a folder path yields its prerendered page",
                  files.get("/pricing", {}).get("title") == "Pricing \u00b7 Zentrova", files.get("/pricing"))
            zip_entry = files.get("/zentrova-extension.zip", {})
            fixture_zip = (Path(args.repo) / "shell/tests/fixtures/dist/zentrova-extension.zip").read_bytes()
            check("packages are served byte for byte",
                  zip_entry.get("type") == "application/zip" and zip_entry.get("length") == len(fixture_zip)
                  and zip_entry.get("head") == list(fixture_zip[:4]), zip_entry)
            check("an unknown route yields the page template",
                  files.get("/no/such/route", {}).get("title") == "Zentrova", files.get("/no/such/route"))
            check("the local origin may call allowed commands", local.get("version") == "1.2.2",
                  local.get("version"))
            check("the local origin is refused what the policy does not list",
                  local.get("refused") == {"rejected": "Command plugin:window|close not allowed by ACL"},
                  local.get("refused"))

            if window:
                run(["xdotool", "windowsize", window, "500", "400"], desktop.env)
                shrunk = wait_for(lambda: desktop.geometry(window) != (1280, 800) and desktop.geometry(window), 5)
                size = desktop.geometry(window)
                check("the window cannot be made smaller than 900x600",
                      size[0] is not None and size[0] >= 900 and size[1] >= 600, (shrunk, size))

            # No single-instance lock: a second start opens a second window, and closing it ends only it.
            second = subprocess.Popen([args.shell], env=desktop.env, stdout=shell_log, stderr=subprocess.STDOUT)
            both = wait_for(lambda: len(desktop.window_ids()) == 2 and desktop.window_ids(), 60)
            check("a second start opens a second window", both, desktop.window_ids())
            if both:
                run(["wmctrl", "-i", "-c", next(w for w in both if w != window)], desktop.env)
            try:
                second_status = second.wait(30)
            except subprocess.TimeoutExpired:
                second.kill()
                second_status = None
            check("the second instance ends with status 0, the first stays",
                  second_status == 0 and shell.poll() is None, (second_status, shell.poll()))

            helpers = run(["pgrep", "-P", str(shell.pid)], desktop.env).stdout.split()
            if window:
                run(["wmctrl", "-i", "-c", window], desktop.env)
            try:
                status = shell.wait(30)
            except subprocess.TimeoutExpired:
                status = None
            check("closing the window ends the process with status 0", status == 0, status)
            alive = lambda: [h for h in helpers if Path(f"/proc/{h}").exists()]
            wait_for(lambda: not alive(), 15)
            check("the web engine's helper processes end with it", helpers and not alive(), (helpers, alive()))
    finally:
        if shell is not None and shell.poll() is None:
            shell.send_signal(signal.SIGTERM)
            try:
                shell.wait(10)
            except subprocess.TimeoutExpired:
                shell.kill()
        if origin_proc is not None:
            origin_proc.terminate()
            origin_proc.wait(10)
        if origin_server is not None:
            origin_server.__exit__(None, None, None)
        desktop.stop()
        failed = [name for name, ok in RESULTS if not ok]
        if failed or os.environ.get("ZTV_KEEP_E2E"):
            for log in ("shell.log", "service.log"):
                if (tmp / log).exists():
                    print(f"--- {log}\n" + (tmp / log).read_text()[-4000:])
        shutil.rmtree(tmp, ignore_errors=True)

    passed = sum(1 for _, ok in RESULTS if ok)
    print(f"{passed} passed, {len(RESULTS) - passed} failed")
    return 0 if RESULTS and passed == len(RESULTS) else 1


if __name__ == "__main__":
    sys.exit(main())
