#!/usr/bin/env python3
"""Serves the built web page on this machine as a web host would: each file
brotli-compressed where the build put a NAME.br beside it, else
gzip-compressed, for a browser that takes it; with its type (WebAssembly as
application/wasm); checked again by the browser on each load, and answered
"not modified" when the browser's copy is the file's.

Usage: serve_web.py SITE_DIR [PORT [HOW]]   (port 8080 by default; 0: any free
one, printed on the first line; HOW: what the user types for another port,
said in the one line when the port is taken)"""
import errno
import gzip
import http.server
import os
import sys

TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
         ".wasm": "application/wasm", ".png": "image/png"}


class Handler(http.server.BaseHTTPRequestHandler):
    site = "."
    compressed = {}  # path -> (mtime, gzip bytes)

    def do_GET(self):
        self.answer(True)

    def do_HEAD(self):
        self.answer(False)

    def answer(self, with_body):
        name = self.path.split("?", 1)[0]
        name = "index.html" if name == "/" else name.lstrip("/")
        path = os.path.realpath(os.path.join(self.site, name))
        if not path.startswith(self.site + os.sep) or not os.path.isfile(path):
            self.send_error(404)
            return
        stat = os.stat(path)
        accepted = self.headers.get("Accept-Encoding", "")
        brotli = path + ".br"
        encoding = None
        if "br" in accepted and os.path.isfile(brotli) and os.stat(brotli).st_mtime >= stat.st_mtime:
            encoding = "br"
            with open(brotli, "rb") as f:
                body = f.read()
        else:
            with open(path, "rb") as f:
                body = f.read()
            if "gzip" in accepted:
                encoding = "gzip"
                kept = self.compressed.get(path)
                if not kept or kept[0] != stat.st_mtime:
                    kept = (stat.st_mtime, gzip.compress(body, 9, mtime=0))
                    self.compressed[path] = kept
                body = kept[1]
        tag = f'"{stat.st_mtime_ns:x}-{stat.st_size:x}-{encoding or "identity"}"'
        fresh = tag in self.headers.get("If-None-Match", "")
        self.send_response(304 if fresh else 200)
        self.send_header("ETag", tag)
        self.send_header("Last-Modified", self.date_time_string(int(stat.st_mtime)))
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Vary", "Accept-Encoding")
        if fresh:
            self.end_headers()
            return
        self.send_header("Content-Type", TYPES.get(os.path.splitext(path)[1], "application/octet-stream"))
        self.send_header("Content-Length", str(len(body)))
        if encoding:
            self.send_header("Content-Encoding", encoding)
        self.end_headers()
        if with_body:
            self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    Handler.site = os.path.realpath(sys.argv[1])
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 8080
    how = sys.argv[3] if len(sys.argv) > 3 else "serve_web.py SITE_DIR PORT"
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    except OSError as e:
        if e.errno != errno.EADDRINUSE:
            raise
        print(f"port {port} of 127.0.0.1 is taken by another program: {how} serves on another", file=sys.stderr)
        sys.exit(1)
    print(f"http://127.0.0.1:{server.server_address[1]}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
