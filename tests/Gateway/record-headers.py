"""Serves a folder over http and writes, for each GET, its path and its Authorization header ("-" without one):
python3 record-headers.py FOLDER PORT LOG."""
import functools
import http.server
import sys

folder, port, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        with open(log, "a", encoding="utf-8") as out:
            out.write(f"{self.path} {self.headers.get('Authorization', '-')}\n")
        super().do_GET()

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", port), functools.partial(Handler, directory=folder))
print("Serving", flush=True)
server.serve_forever()
