#!/usr/bin/env python3
"""Times the updater's download + verification of a large signed installer served by the local
service against curl + minisign -V, alternating the two so drift affects both alike."""
import argparse
import json
import os
import shutil
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
from pathlib import Path


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def timed(cmd):
    start = time.monotonic()
    result = subprocess.run(cmd, capture_output=True, text=True)
    elapsed = time.monotonic() - start
    if result.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed: {result.stderr.strip()}")
    return elapsed, result.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repo", required=True, type=Path)
    parser.add_argument("--driver", required=True, type=Path)
    parser.add_argument("--size-mb", type=int, default=100)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--port", type=int, default=18310)
    args = parser.parse_args()

    tmp = Path(tempfile.mkdtemp(prefix="ztv-updater-bench-"))
    service = None
    try:
        sh(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
            "-keyout", str(tmp / "key.pem"), "-out", str(tmp / "cert.pem")])
        installer = tmp / "Zentrova-1.3.0.AppImage"
        with open(installer, "wb") as f:
            f.write(os.urandom(args.size_mb * 1024 * 1024))
        size = installer.stat().st_size
        releases = tmp / "releases"
        sh([str(args.repo / "scripts/release"), "--version", "1.3.0", "--releases", str(releases),
            "--origin", f"https://localhost:{args.port}", "--key-dir", str(tmp / "release-key"), str(installer)])
        pub = (tmp / "release-key/zentrova.pub").read_bytes()
        import base64
        (tmp / "pub.b64").write_text(base64.b64encode(pub).decode())
        pub_line = pub.decode().splitlines()[1]

        (tmp / "data").mkdir()
        service = subprocess.Popen(
            [str(args.repo / "build/service/zentrova-service"), "--listen", f"127.0.0.1:{args.port}",
             "--tls-cert", str(tmp / "cert.pem"), "--tls-key", str(tmp / "key.pem"), "--data", str(tmp / "data"),
             "--releases", str(releases), "--quiet"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        context = ssl.create_default_context(cafile=str(tmp / "cert.pem"))
        deadline = time.monotonic() + 30
        while True:
            try:
                urllib.request.urlopen(f"https://localhost:{args.port}/downloads/latest.json", context=context,
                                       timeout=2).read()
                break
            except (OSError, urllib.error.URLError):
                if time.monotonic() > deadline or service.poll() is not None:
                    raise RuntimeError("the local service did not start")
                time.sleep(0.2)

        url = f"https://localhost:{args.port}/downloads/{installer.name}"
        fetched = tmp / "fetched"
        ours = [str(args.driver), f"https://localhost:{args.port}/downloads/latest.json", str(tmp / "pub.b64"),
                str(tmp / "cert.pem")]
        peer = ["sh", "-c",
                f"curl -sf --cacert '{tmp}/cert.pem' -o '{fetched}' '{url}' && "
                f"minisign -Vq -P '{pub_line}' -m '{fetched}' -x '{releases}/{installer.name}.minisig'"]

        timed(ours)  # warm-up: page cache, TLS session set-up paths
        timed(peer)
        ours_times, peer_times, ratios, growths = [], [], [], []
        for _ in range(args.runs):
            t_ours, out = timed(ours)
            t_peer, _ = timed(peer)
            fetched.unlink(missing_ok=True)
            report = json.loads(out)
            if report["bytes"] != size:
                raise RuntimeError("the updater answered a different number of bytes")
            ours_times.append(t_ours)
            peer_times.append(t_peer)
            ratios.append(t_ours / t_peer)
            growths.append(report["growth"] / size)

        ratio = statistics.median(ratios)
        growth = max(growths)
        mb = size / 1_048_576
        print(f"updater download + verify of a {mb:.0f} MB signed installer over TLS from the local service "
              f"({args.runs} paired runs, medians):")
        print(f"  shell updater      {statistics.median(ours_times):.3f} s")
        print(f"  curl + minisign -V {statistics.median(peer_times):.3f} s")
        print(f"  ratio              {ratio:.2f}x  (target <= 1.25x)  {'ok' if ratio <= 1.25 else 'MISSED'}")
        print(f"  peak memory growth {growth:.2f}x the file size, worst run  (target <= 1.2x)  "
              f"{'ok' if growth <= 1.2 else 'MISSED'}")
        return 0 if ratio <= 1.25 and growth <= 1.2 else 1
    finally:
        if service is not None:
            service.terminate()
            try:
                service.wait(10)
            except subprocess.TimeoutExpired:
                service.kill()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
