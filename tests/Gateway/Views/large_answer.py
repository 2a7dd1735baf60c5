"""An HTTP server whose every answer announces, and then sends, more bytes than a client should hold: 300 MiB of a
JSON text. Prints "ready" once it listens on 127.0.0.1 at the port of its argument, and "sent N" for each answer once
the client has gone or all was sent."""
import socket
import sys

port = int(sys.argv[1])
total = 300 << 20
listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(8)
print("ready", flush=True)
while True:
    connection, _ = listener.accept()
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = connection.recv(65536)
        if not chunk:
            break
        request += chunk
    if not request:
        connection.close()
        continue
    sent = 0
    try:
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % total)
        connection.sendall(b'{"connectionId":"')
        sent = 17
        block = b"x" * (1 << 20)
        while sent < total:
            part = block[:total - sent]
            connection.sendall(part)
            sent += len(part)
    except OSError:
        pass
    connection.close()
    print("sent %d" % sent, flush=True)
