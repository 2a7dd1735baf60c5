"""A stand-in server of the suite: python3 gateway_peer.py LOG [SERVER [REQUEST ANSWER TEXT [DELAY]]]

Listens on a free loopback port, which it prints, greets each client as the suite's servers do, as SERVER
("GatewayServer" when not given), prints each client's hello items as a JSON line, and writes every request it receives to LOG, one JSON line each: its name and its
text items. To REQUEST it answers ANSWER with the one item TEXT, as it stands, DELAY seconds later (0 when not given),
and then logs {"answered": REQUEST}; it answers nothing else.
"""

import json
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "SolverQueue"))
from queue_client import frame, parse  # noqa: E402

server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(4)
print(server.getsockname()[1], flush=True)
log = open(sys.argv[1], "a")
server_name = sys.argv[2] if len(sys.argv) > 2 else "GatewayServer"
answers = {sys.argv[3]: (sys.argv[4], sys.argv[5])} if len(sys.argv) > 5 else {}
delay = float(sys.argv[6]) if len(sys.argv) > 6 else 0
while True:
    connection, _ = server.accept()
    buffer = b""
    greeted = False
    while True:
        data = connection.recv(1 << 20)
        if not data:
            break
        buffer += data
        while len(buffer) >= 4 and len(buffer) >= 4 + struct.unpack_from(">I", buffer)[0]:
            length = struct.unpack_from(">I", buffer)[0]
            name, payload = parse(buffer[4:4 + length])
            buffer = buffer[4 + length:]
            if not greeted:
                greeted = True
                print(json.dumps([item.decode(errors="replace") for item in payload]), flush=True)
                connection.sendall(frame("ServerVersion", [server_name, "20230101", "test"]))
                continue
            items = [item.decode(errors="replace") for item in payload] if isinstance(payload, list) else ([str(payload)] if payload != "" else [])
            log.write(json.dumps({"name": name, "items": items}) + "\n")
            log.flush()
            if name in answers:
                time.sleep(delay)
                connection.sendall(frame(answers[name][0], [answers[name][1]]))
                if delay:
                    log.write(json.dumps({"answered": name}) + "\n")
                    log.flush()
