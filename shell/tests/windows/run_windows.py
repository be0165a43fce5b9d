#!/usr/bin/env python3
"""The Windows build's checks under Wine (which has no WebView2 runtime), in one Wine prefix made
for the run and one Xvfb display for the windows Wine opens:

  1. the cross-compiled unit tests, run as Windows programs;
  2. Zentrova.exe started without the runtime: its message names the download page, answering it
     ends the program with status 101 and the fatal text on standard error;
  3. the installer: quiet install, then a passive update over it that starts the new release
     with the arguments after /ARGS, then the uninstaller removes it all;
  4. the updater's hand-over against the local service: check, download over WinHTTP, verify,
     start the offered (stand-in) NSIS installer with /P /R /UPDATE /ARGS, end with status 0.

scripts/test-windows builds everything and runs this.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import ssl
from pathlib import Path

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"
results = []


def check(name, ok, detail=""):
    results.append(bool(ok))
    print(("ok   " if ok else "FAIL ") + name + ("" if ok or not detail else "\n       " + detail.replace("\n", "\n       ")))
    sys.stdout.flush()


def wait_for(predicate, seconds, step=0.2):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def free_display():
    for n in range(61, 70):
        if not Path(f"/tmp/.X11-unix/X{n}").exists() and not Path(f"/tmp/.X{n}-lock").exists():
            return n
    raise RuntimeError("no free X display among :61-:69")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Wine:
    """One prefix and one display for the whole run."""

    def __init__(self, prefix):
        self.prefix = Path(prefix)
        shutil.rmtree(self.prefix, ignore_errors=True)
        self.display = free_display()
        self.xvfb = subprocess.Popen(["Xvfb", f":{self.display}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: Path(f"/tmp/.X11-unix/X{self.display}").exists(), 10):
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEDEBUG="-all", DISPLAY=f":{self.display}",
                        # no prompts to fetch Mono or Gecko, which nothing here needs
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        started = time.monotonic()
        subprocess.run([WINE, "wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300)
        # One server for every program of the run, kept up between them.
        subprocess.run([WINESERVER, "-p"], env=self.env)
        print(f"wine prefix ready in {time.monotonic() - started:.1f}s")
        users = [p for p in (self.prefix / "drive_c/users").iterdir() if p.name != "Public"]
        self.home = users[0]

    def run(self, args, timeout=120, **kw):
        return subprocess.run([WINE] + [str(a) for a in args], env=self.env, capture_output=True, text=True,
                              timeout=timeout, **kw)

    def start(self, args, **kw):
        return subprocess.Popen([WINE] + [str(a) for a in args], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, **kw)

    def registry_value(self, key, name):
        r = self.run(["reg", "query", key, "/v", name])
        for line in r.stdout.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0] == name:
                return parts[2].strip()
        return None

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env)
        self.xvfb.terminate()
        self.xvfb.wait(10)


def unit_tests(wine, build):
    for name in ("shell_unit_tests", "updater_unit_tests"):
        started = time.monotonic()
        r = wine.run([build / "release/tests/windows" / f"{name}.exe", "--gtest_brief=1"], timeout=600)
        took = time.monotonic() - started
        summary = [l for l in r.stdout.splitlines() if l.startswith("[  PASSED  ]") or l.startswith("[  FAILED  ]")]
        check(f"{name}.exe under Wine ({took:.1f}s): {' '.join(summary[:1])}", r.returncode == 0,
              (r.stdout + r.stderr)[-4000:])


def probe(wine, build, button="7", seconds=90):
    return wine.run([build / "release/tests/windows/dialog_probe.exe", "Zentrova", button, str(seconds)],
                    timeout=seconds + 30)


def missing_runtime(wine, build):
    program = wine.start([build / "Zentrova.exe"])
    answered = probe(wine, build)
    check("without the runtime a message names the download page",
          "developer.microsoft.com/microsoft-edge/webview2" in answered.stdout and "WebView2 Runtime" in answered.stdout,
          answered.stdout)
    try:
        _, stderr = program.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        program.kill()
        _, stderr = program.communicate()
    check("answering it ends the program with status 101", program.returncode == 101, f"status {program.returncode}")
    check("and the fatal text on standard error",
          "error while running Zentrova: the Microsoft Edge WebView2 Runtime is not installed" in stderr, stderr[-2000:])


def program_command_lines():
    out = subprocess.run(["ps", "-eo", "args"], capture_output=True, text=True).stdout
    return [l for l in out.splitlines() if "Programs\\Zentrova\\Zentrova.exe" in l]


def installer_round_trip(wine, build, first, update):
    install_dir = wine.home / "AppData/Local/Programs/Zentrova"
    shortcut = wine.home / "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Zentrova.lnk"
    key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zentrova"

    r = wine.run([first, "/S"], timeout=180)
    check("quiet install (/S) ends with status 0", r.returncode == 0, r.stderr[-2000:])
    check("it installs per user into %LOCALAPPDATA%\\Programs\\Zentrova",
          (install_dir / "Zentrova.exe").is_file() and (install_dir / "Uninstall.exe").is_file(),
          str(list(install_dir.glob("*")) if install_dir.exists() else "no folder"))
    check("with a Start-menu entry", shortcut.is_file())
    check("and registers its uninstaller for this user", wine.registry_value(key, "DisplayVersion") == "1.2.2",
          str(wine.registry_value(key, "DisplayVersion")))

    # The update, as the updater starts it: passive, starting the new release with its arguments.
    installer = wine.start([update, "/P", "/R", "/UPDATE", "/ARGS", "--from-update", '"two words"'])
    relaunched = wait_for(program_command_lines, 120)
    check("the passive update starts the new release", relaunched, "no Zentrova.exe from the install folder")
    check("with the arguments given after /ARGS", any("--from-update" in l and "two words" in l for l in relaunched or []),
          "\n".join(relaunched or []))
    answered = probe(wine, build)
    check("the new release runs (its missing-runtime message is up)", answered.returncode == 0, answered.stdout)
    try:
        installer.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        installer.kill()
    check("the update ends with status 0", installer.returncode == 0, f"status {installer.returncode}")
    check("the update replaced the release", wine.registry_value(key, "DisplayVersion") == "1.2.3",
          str(wine.registry_value(key, "DisplayVersion")))
    check("in the same folder", (install_dir / "Zentrova.exe").is_file())
    wait_for(lambda: not program_command_lines(), 60)

    # The uninstaller copies itself aside and returns at once; its copy does the work.
    r = wine.run([install_dir / "Uninstall.exe", "/S"], timeout=180)
    gone = wait_for(lambda: not install_dir.exists(), 120)
    check("the uninstaller removes the program folder", gone,
          str(list(install_dir.glob("*")) if install_dir.exists() else ""))
    check("and the Start-menu entry", not shortcut.exists())
    check("and its registration", wine.registry_value(key, "DisplayVersion") is None)


def service_binary(repo):
    """The service the suite was given (the test run's sanitizer build), else the release build."""
    return os.environ.get("ZTV_SERVICE_BIN") or str(repo / "build/service/zentrova-service")


def serve(repo, tmp, port, cert, key, releases):
    log = open(tmp / "service.log", "w")
    data = tmp / "service-data"
    data.mkdir(exist_ok=True)
    proc = subprocess.Popen([service_binary(repo), "--listen", f"127.0.0.1:{port}",
                             "--tls-cert", str(cert), "--tls-key", str(key), "--data", str(data),
                             "--releases", str(releases)], stdout=log, stderr=subprocess.STDOUT)
    context = ssl.create_default_context(cafile=str(cert))

    def answers():
        if proc.poll() is not None:
            return True
        try:
            with urllib.request.urlopen(f"https://localhost:{port}/downloads/latest.json", context=context, timeout=2):
                return True
        except urllib.error.HTTPError:
            return True
        except OSError:
            return False

    wait_for(answers, 60)
    if proc.poll() is not None:
        raise RuntimeError("the local service did not start:\n" + (tmp / "service.log").read_text()[-2000:])
    return proc


def handover(wine, repo, build, args):
    # The user's temporary folder: AppData\Local\Temp on Windows, Temp in Wine's own layout.
    records = [wine.home / "AppData/Local/Temp/ztv-handover-record.txt", wine.home / "Temp/ztv-handover-record.txt"]
    for stale in records:
        stale.unlink(missing_ok=True)
    with tempfile.TemporaryDirectory(prefix="ztv-windows-") as tmp_name:
        tmp = Path(tmp_name)
        releases = tmp / "releases"
        port = free_port()
        staged = tmp / "Zentrova-1.3.0-setup.exe"
        shutil.copy(args.test_installer, staged)
        subprocess.run([str(repo / "scripts/release"), "--version", "1.3.0", "--releases", str(releases),
                        "--origin", f"https://localhost:{port}", "--key-dir", str(args.key_dir), str(staged)],
                       check=True, stdout=subprocess.DEVNULL)
        service = serve(repo, tmp, port, args.cert, args.key, releases)
        try:
            r = wine.run([build / "release/tests/windows/updater_handover.exe", f"https://localhost:{port}",
                          windows_path(args.key_dir / "zentrova.pub"), windows_path(args.cert),
                          f"https://127.0.0.1:{port}"], timeout=300)
            print("       " + r.stdout.strip().replace("\n", "\n       "))
            check("the updater checks, downloads and verifies over WinHTTP, then ends with status 0",
                  r.returncode == 0 and "handed over: exit 0" in r.stdout, (r.stdout + r.stderr)[-3000:])
            check("a name the local certificate is not trusted for is refused", "untrusted name refused" in r.stdout)
            check("the download reported its start and end",
                  '"Started"' in r.stdout and '"Finished"' in r.stdout, r.stdout)
            recorded = wait_for(lambda: next((r.read_text(encoding="utf-8", errors="replace")
                                              for r in records if r.exists()), None), 60)
            check("the offered installer was started with /P /R /UPDATE /ARGS and the program's arguments",
                  recorded and '/P /R /UPDATE /ARGS --from-update "two words"' in recorded, str(recorded))
            log = (tmp / "service.log").read_text()
            check("from the file the service offered", "GET /downloads/Zentrova-1.3.0-setup.exe 200" in log, log[-2000:])
        finally:
            service.terminate()
            service.wait(10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repo", required=True, type=Path)
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--installer", required=True, type=Path)
    parser.add_argument("--update-installer", required=True, type=Path)
    parser.add_argument("--test-installer", required=True, type=Path)
    parser.add_argument("--cert", required=True, type=Path)
    parser.add_argument("--key", required=True, type=Path)
    parser.add_argument("--key-dir", required=True, type=Path)
    args = parser.parse_args()
    build = args.build.resolve()

    wine = Wine(build / "wine-prefix")
    try:
        unit_tests(wine, build)
        missing_runtime(wine, build)
        installer_round_trip(wine, build, args.installer.resolve(), args.update_installer.resolve())
        if Path(service_binary(args.repo)).exists():
            handover(wine, args.repo.resolve(), build, args)
        else:
            check("the local service is built for the hand-over", False, "no build/service/zentrova-service")
    finally:
        wine.close()
    passed = sum(results)
    print(f"windows: {passed} passed, {len(results) - passed} failed")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
