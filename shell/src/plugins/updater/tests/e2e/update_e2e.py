#!/usr/bin/env python3
"""End-to-end self-update: the real shell window under Xvfb, the real web client served by the
real local service, and releases published with scripts/release.

1. A newer release whose package fits this shell: the client's update dialog offers it, "Update
   now" goes through the shell's updater (check, download, verify), the shell starts the installer
   (a stand-in that records its arguments) and exits with status 0.
2. A newer release with no package for this shell: the shell's check fails, and the client falls
   back to opening the installer's address with the system's default handler (a test handler
   registered through the desktop's MIME associations, which records what it gets).

Each step waits on a signal (a log line, a file, a process ending). Prints one line per check and
"N passed, M failed" at the end.
"""
import argparse
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
from pathlib import Path

RESULTS = []


def check(name, condition, detail=""):
    RESULTS.append((name, bool(condition)))
    print(("PASS " if condition else "FAIL ") + name + ("" if condition else f"  [{detail}]"), flush=True)
    return bool(condition)


def wait_for(predicate, timeout, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def run(cmd, env=None):
    return subprocess.run(cmd, env=env, capture_output=True, text=True)


class Desktop:
    """Xvfb and openbox on a free display among :51-:59, private XDG folders, and a default handler
    for web links that appends each address it is given to a file."""

    def __init__(self, tmp):
        self.tmp = tmp
        self.display = next((n for n in range(51, 60)
                             if not Path(f"/tmp/.X11-unix/X{n}").exists() and not Path(f"/tmp/.X{n}-lock").exists()),
                            None)
        if self.display is None:
            raise RuntimeError("no free X display between :51 and :59")
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": f":{self.display}",
            "HOME": str(tmp / "home"),
            "XDG_DATA_HOME": str(tmp / "data"),
            "XDG_CONFIG_HOME": str(tmp / "config"),
            "XDG_CACHE_HOME": str(tmp / "cache"),
            "XDG_RUNTIME_DIR": str(tmp / "runtime"),
            "NO_AT_BRIDGE": "1",
        })
        for key in ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            Path(self.env[key]).mkdir(parents=True, exist_ok=True)
        os.chmod(self.env["XDG_RUNTIME_DIR"], 0o700)
        self.procs = []
        self.opened = tmp / "opened-links.txt"

    def start(self):
        self.procs.append(subprocess.Popen(
            ["Xvfb", f":{self.display}", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if not wait_for(lambda: Path(f"/tmp/.X11-unix/X{self.display}").exists(), 20):
            raise RuntimeError("Xvfb did not start")
        self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        wait_for(lambda: run(["wmctrl", "-m"], self.env).returncode == 0, 20)
        recorder = self.tmp / "record-link"
        recorder.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.opened}'\n")
        recorder.chmod(0o755)
        apps = Path(self.env["XDG_DATA_HOME"]) / "applications"
        apps.mkdir(parents=True, exist_ok=True)
        (apps / "ztv-update-test-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Test browser\n"
            f"Exec={recorder} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        for scheme in ("http", "https"):
            result = run(["xdg-mime", "default", "ztv-update-test-browser.desktop", f"x-scheme-handler/{scheme}"],
                         self.env)
            if result.returncode != 0:
                raise RuntimeError("xdg-mime failed: " + result.stderr)

    def opened_links(self):
        return self.opened.read_text().split() if self.opened.exists() else []

    def window_id(self):
        ids = run(["xdotool", "search", "--onlyvisible", "--name", "^Zentrova$"], self.env).stdout.split()
        return ids[0] if ids else None

    def press(self, window, *keys):
        """A user's key presses in the window: focus it, then type."""
        run(["xdotool", "windowactivate", "--sync", window], self.env)
        run(["xdotool", "key", "--clearmodifiers", *keys], self.env)

    def stop(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()


class Service:
    """The local service on the shell's origin, serving the hosted client and a releases folder."""

    def __init__(self, repo, tmp, port, cert, key, releases):
        self.log_path = tmp / "service.log"
        self.origin = f"https://localhost:{port}"
        self.cert = cert
        data = tmp / "service-data"
        data.mkdir(exist_ok=True)
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(
            [os.environ.get("ZTV_SERVICE_BIN") or str(repo / "build/service/zentrova-service"), "--listen", f"127.0.0.1:{port}",
             "--tls-cert", str(cert), "--tls-key", str(key), "--data", str(data),
             "--web", str(repo / "client/dist"), "--releases", str(releases)],
            stdout=self.log, stderr=subprocess.STDOUT)
        if not wait_for(lambda: self.proc.poll() is not None or self.answers(), 30, 0.2) or self.proc.poll() is not None:
            raise RuntimeError("the local service did not start:\n" + self.log_path.read_text()[-2000:])

    def answers(self):
        context = ssl.create_default_context(cafile=str(self.cert))
        try:
            with urllib.request.urlopen(self.origin + "/downloads/latest.json", context=context, timeout=2):
                return True
        except urllib.error.HTTPError:
            return True
        except OSError:
            return False

    def requests(self, needle):
        return [line for line in self.log_path.read_text().splitlines() if needle in line]

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Shell:
    def __init__(self, path, env, tmp, name):
        self.log_path = tmp / f"{name}.log"
        self.proc = subprocess.Popen([str(path)], env=env, stdout=open(self.log_path, "w"), stderr=subprocess.STDOUT)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def publish(args, releases, installer, version):
    result = run([str(args.repo / "scripts/release"), "--version", version, "--notes", "Faster sync.",
                  "--required", "--releases", str(releases), "--origin", f"https://localhost:{args.port}",
                  "--key-dir", str(args.key_dir), str(installer)])
    if result.returncode != 0:
        raise RuntimeError("scripts/release failed: " + result.stderr)
    return f"https://localhost:{args.port}/downloads/{installer.name}"


def press_update_now(desktop, window, done, timeout=90):
    """The offer is required, so the dialog's one control is "Update now", focused when the dialog
    opens; Tab keeps focus in the dialog and Return presses the button. Repeated until `done`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and not done():
        desktop.press(window, "Tab", "Return")
        wait_for(done, 2)
    return done()


def scenario_install(args, tmp, desktop, service, releases):
    image = bytearray(Path(args.installer).read_bytes())
    image[8:11] = b"AI\x02"  # the AppImage type-2 mark in the ELF padding
    installer = tmp / "Zentrova-1.3.0.AppImage"
    installer.write_bytes(image)
    publish(args, releases, installer, "1.3.0")

    record = tmp / "installer-record.txt"
    shell_tmp = tmp / "shell-tmp"
    shell_tmp.mkdir()
    env = dict(desktop.env, ZTV_TEST_INSTALLER_RECORD=str(record), TMPDIR=str(shell_tmp))
    shell = Shell(args.shell, env, tmp, "shell-install")
    try:
        window = wait_for(desktop.window_id, 60)
        check("the shell's window opens on the service", window)
        offered = wait_for(lambda: service.requests("GET /api/app/update 200"), 60)
        check("the client asks the service whether a release is newer", offered)
        if not window:
            return
        press_update_now(desktop, window, lambda: shell.proc.poll() is not None)
        try:
            status = shell.proc.wait(30)
        except subprocess.TimeoutExpired:
            status = None
        check("the shell exits with status 0 after handing over to the installer", status == 0, status)
        check("the shell read the manifest", service.requests("GET /downloads/latest.json 200"))
        check("the shell downloaded the installer", service.requests("GET /downloads/Zentrova-1.3.0.AppImage 200"))
        recorded = wait_for(lambda: record.exists() and record.read_text(), 30)
        check("the installer was started, with the program's own (empty) arguments", recorded == "started\n",
              recorded)
        staged = sorted(shell_tmp.glob("Zentrova-1.3.0-updater-*/Zentrova-1.3.0-installer.AppImage"))
        check("the verified installer sits in its own temporary folder",
              len(staged) == 1 and staged[0].read_bytes() == bytes(image), staged)
    finally:
        shell.stop()


def scenario_fallback(args, tmp, desktop, service, releases):
    # A Windows package only: an NSIS stub image, validly signed.
    exe = bytearray(2048)
    exe[0:2] = b"MZ"
    exe[1024 + 4:1024 + 20] = b"\xef\xbe\xad\xdeNullsoftInst"
    installer = tmp / "Zentrova-Setup-1.3.1.exe"
    installer.write_bytes(exe)
    url = publish(args, releases, installer, "1.3.1")

    shell = Shell(args.shell, desktop.env, tmp, "shell-fallback")
    try:
        before = len(service.requests("GET /api/app/update 200"))
        window = wait_for(desktop.window_id, 60)
        offered = wait_for(lambda: len(service.requests("GET /api/app/update 200")) > before, 60)
        check("the client is offered the release without a package for this shell", window and offered)
        if not window:
            return
        press_update_now(desktop, window, desktop.opened_links)
        links = wait_for(desktop.opened_links, 10)
        check("the installer's address goes to the system's default handler", links[:1] == [url], links)
        check("the shell did not download a package that is not its own",
              not service.requests("GET /downloads/Zentrova-Setup-1.3.1.exe"))
        check("the shell keeps running", shell.proc.poll() is None, shell.proc.poll())
    finally:
        shell.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repo", required=True, type=Path)
    parser.add_argument("--shell", required=True, type=Path)
    parser.add_argument("--port", required=True, type=int)
    parser.add_argument("--cert", required=True, type=Path)
    parser.add_argument("--key", required=True, type=Path)
    parser.add_argument("--key-dir", required=True, type=Path)
    parser.add_argument("--installer", required=True, type=Path)
    args = parser.parse_args()
    for name in ("shell", "cert", "key", "key_dir", "installer"):
        setattr(args, name, getattr(args, name).resolve())

    tmp = Path(tempfile.mkdtemp(prefix="ztv-update-e2e-"))
    releases = tmp / "releases"
    releases.mkdir()
    desktop = Desktop(tmp)
    service = None
    try:
        desktop.start()
        service = Service(args.repo, tmp, args.port, args.cert, args.key, releases)
        scenario_install(args, tmp, desktop, service, releases)
        scenario_fallback(args, tmp, desktop, service, releases)
    except Exception as e:  # a harness failure is a failed check, with the reason
        check("the end-to-end run completes", False, repr(e))
    finally:
        if service is not None:
            service.stop()
        desktop.stop()
        failed = [name for name, ok in RESULTS if not ok]
        if failed or os.environ.get("ZTV_KEEP_E2E"):
            for log in sorted(tmp.glob("*.log")):
                print(f"--- {log.name}\n" + log.read_text()[-3000:])
        if os.environ.get("ZTV_KEEP_E2E"):
            print(f"kept {tmp}")
        else:
            shutil.rmtree(tmp, ignore_errors=True)

    passed = sum(1 for _, ok in RESULTS if ok)
    print(f"{passed} passed, {len(RESULTS) - passed} failed")
    return 0 if RESULTS and passed == len(RESULTS) else 1


if __name__ == "__main__":
    sys.exit(main())
