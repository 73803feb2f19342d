#!/usr/bin/env python3
"""A loopback web server for the updater's tests.

    update_server.py ROOT PORT_FILE [--tls CERT KEY]

Serves the files under ROOT on 127.0.0.1 at a free port, over TLS when a
certificate and key are given, and writes the port to PORT_FILE once it
listens. ROOT/redirects.json, when present, maps request paths to the
address a request is redirected to (302). Runs until it is killed.
"""
import http.server
import json
import os
import ssl
import sys


def main() -> int:
    root, port_file = sys.argv[1], sys.argv[2]
    tls = sys.argv[3:6] if len(sys.argv) >= 6 and sys.argv[3] == "--tls" else None

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def do_GET(self):
            redirects_file = os.path.join(root, "redirects.json")
            if os.path.exists(redirects_file):
                with open(redirects_file, encoding="utf-8") as f:
                    target = json.load(f).get(self.path)
                if target:
                    self.send_response(302)
                    self.send_header("Location", target)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
            super().do_GET()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(tls[1], tls[2])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    tmp = port_file + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, port_file)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
