"""Serves a folder over http and writes, for each GET, its path and its Authorization header ("-" without one):
python3 record-headers.py FOLDER PORT LOG [SECOND_PORT [CERTIFICATE KEY]]. Both ports serve the folder, the second
by https with the certificate when one is given, and a few paths do more:
/to/PORT/REST redirects to REST on the port of this computer; /huge claims a length of 1 GiB and sends a little of it;
/endless sends chunks until the client goes."""
import functools
import http.server
import sys
import threading

folder, port, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with open(log, "a", encoding="utf-8") as out:
            out.write(f"{self.path} {self.headers.get('Authorization', '-')}\n")
        if self.path.startswith("/to/"):
            target_port, _, rest = self.path[len("/to/"):].partition("/")
            self.send_response(302)
            self.send_header("Location", f"http://127.0.0.1:{target_port}/{rest}")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif self.path == "/huge":
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 30))
            self.end_headers()
            self.wfile.write(b"Name,Unique ID\n")
            self.wfile.flush()
            threading.Event().wait(60)
        elif self.path == "/endless":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"x" * 65536
            try:
                while True:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            except OSError:
                pass
        else:
            super().do_GET()

    def log_message(self, *args):
        pass


ports = [port] + [int(p) for p in sys.argv[4:5]]
servers = [http.server.ThreadingHTTPServer(("127.0.0.1", p), functools.partial(Handler, directory=folder))
           for p in ports]
if len(sys.argv) > 6:
    import ssl
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[5], sys.argv[6])
    servers[1].socket = context.wrap_socket(servers[1].socket, server_side=True)
for server in servers[1:]:
    threading.Thread(target=server.serve_forever, daemon=True).start()
print("Serving", flush=True)
servers[0].serve_forever()
