"""A small HTTPS server for the shell's end-to-end tests.

It collects the reports that test pages post (POST /report, any origin) and, when given a folder,
also serves it as a static site where any path without a file answers the folder's index.html
(so /app?native=1 opens the test page). Reports are kept in order and handed to the test through
a queue, so the test waits on them instead of sleeping.
"""
import http.server
import json
import queue
import ssl
import threading
from pathlib import Path


class TlsServer:
    def __init__(self, cert, key, root=None, port=0):
        self.reports = queue.Queue()
        self.root = Path(root) if root else None
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _cors(self):
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")
                self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")

            def do_OPTIONS(self):
                self.send_response(204)
                self._cors()
                self.send_header("Content-Length", "0")
                self.end_headers()

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length)
                try:
                    server.reports.put(json.loads(body or b"null"))
                except ValueError:
                    server.reports.put({"unparsable": body.decode("utf-8", "replace")})
                self.send_response(204)
                self._cors()
                self.send_header("Content-Length", "0")
                self.end_headers()

            def do_GET(self):
                path = self.path.split("?", 1)[0].split("#", 1)[0]
                if server.root is None:
                    self.send_error(404)
                    return
                candidate = (server.root / path.lstrip("/")).resolve()
                if not str(candidate).startswith(str(server.root.resolve())) or not candidate.is_file():
                    candidate = server.root / "index.html"
                data = candidate.read_bytes()
                kind = {
                    ".html": "text/html; charset=utf-8",
                    ".js": "text/javascript",
                    ".json": "application/json",
                }.get(candidate.suffix, "application/octet-stream")
                self.send_response(200)
                self._cors()
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(data)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()

    def next_report(self, timeout, predicate=lambda r: True):
        """The next report that satisfies predicate; raises queue.Empty after timeout seconds."""
        import time

        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise queue.Empty()
            report = self.reports.get(timeout=remaining)
            if predicate(report):
                return report
