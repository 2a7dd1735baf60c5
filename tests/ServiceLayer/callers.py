"""One caller of a framed server, which makes every request of a list once; it knows only the frame's description.

    callers.py PORT HOST KEY MACHINE REQUESTS...

KEY is "account:secret" (with which it answers the server's "IdentityChallenge") or "-"; MACHINE is what the hello names,
so that the server's log tells the callers apart. A request is "name" or "name=text". A request named "addJob=PATH"
adds a manual job of the archive PATH first and sends the job's id with every later request that ends in "=JOB";
"setFileTransferPortRange=FIRST,LAST" goes as its two items.
Then "TablesProbe" goes out: a name that no server answers, which a server logging at its most detailed level
records once it has read every request before it. The last line printed is what was found, as JSON.
"""

import json
import os
import re
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "SolverQueue"))
import queue_client  # noqa: E402


def frame(name, fmt, payload):
    body = struct.pack(">H", len(name)) + name.encode() + bytes([fmt]) + payload
    return struct.pack(">I", len(body)) + body


def items(values):
    return struct.pack(">I", len(values)) + b"".join(struct.pack(">I", len(v)) + v for v in values)


class Reader:
    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def next(self, timeout):
        self.sock.settimeout(timeout)
        while True:
            if len(self.buffer) >= 4:
                (length,) = struct.unpack_from(">I", self.buffer)
                if len(self.buffer) >= 4 + length:
                    body, self.buffer = self.buffer[4:4 + length], self.buffer[4 + length:]
                    (size,) = struct.unpack(">H", body[:2])
                    name, fmt, payload = body[2:2 + size].decode(), body[2 + size], body[3 + size:]
                    if fmt == 1:
                        (count,), at, values = struct.unpack(">I", payload[:4]), 4, []
                        for _ in range(count):
                            (n,) = struct.unpack(">I", payload[at:at + 4])
                            values.append(payload[at + 4:at + 4 + n])
                            at += 4 + n
                        payload = values
                    return name, payload
            data = self.sock.recv(1 << 20)
            if not data:
                raise EOFError("closed")
            self.buffer += data


def main():
    port, host, key, machine = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    requests = sys.argv[5:]
    sock = socket.create_connection((host, port), timeout=10)
    reader = Reader(sock)
    sock.sendall(frame("Hello", 1, items([b"ann", machine.encode(), b"callers", b"2", b"20230101"])))
    seen = {"challenged": False, "proved": False}
    greeted, nonce = False, None
    # The server's proof of the key comes after its version.
    while not greeted or (nonce is not None and not seen["proved"]):
        name, payload = reader.next(10)
        if name == "IdentityChallenge":
            seen["challenged"] = True
            if key != "-":
                account, secret = key.rsplit(":", 1)
                challenge, nonce = payload[0], os.urandom(32).hex().encode()
                sock.sendall(frame("IdentityClaim", 1, items([account.encode(), nonce])))
        elif name == "ServerProof" and nonce is not None:
            answer = queue_client.proof(secret, "client to server", account, challenge, nonce)
            sock.sendall(frame("IdentityProof", 1, items([account.encode(), answer.encode()])))
            seen["proved"] = True
        elif name == "ServerVersion":
            greeted = True
    job = ""
    for request in requests:
        name, _, text = request.partition("=")
        if name == "addJob" and text:
            xml = ("<Job_Submit_Options><Original_File_Name>%s</Original_File_Name><Remote_File_Name>%s"
                   "</Remote_File_Name><Version_Folder>tables</Version_Folder><Manual_Submit>Yes</Manual_Submit>"
                   "</Job_Submit_Options>" % (text, text))
            sock.sendall(frame(name, 1, items([xml.encode()])))
            deadline = time.time() + 30
            while time.time() < deadline:
                got, payload = reader.next(30)
                if got in ("JobAdded", "JobNotAdded"):
                    found = re.search(rb"<JobId>([^<]*)</JobId>", payload[0] if payload else b"")
                    job = found.group(1).decode() if got == "JobAdded" and found else ""
                    break
            seen["job"] = job
            continue
        if text == "JOB":
            text = job
        if name == "setFileTransferPortRange" and text:  # its first and last port, two items
            sock.sendall(frame(name, 1, items([part.encode() for part in text.split(",")])))
            continue
        sock.sendall(frame(name, 0, text.encode()))
    sock.sendall(frame("TablesProbe", 0, b""))
    if os.environ.get("CALLERS_HANG_UP"):  # gone before any answer
        sock.close()
        print(json.dumps(seen))
        return
    # What comes back is read, so that the server is never held by a full socket, until it has been quiet a while.
    received = 0
    replies = []
    # With CALLERS_REPLIES, as many replies are waited for as long as a slow handler takes.
    expected = int(os.environ.get("CALLERS_REPLIES", "0"))
    try:
        while True:
            name, payload = reader.next(60.0 if received < expected else 2.0)
            received += 1
            if name.endswith("Result"):  # what a setting's change answers: 1 when it was made
                raw = payload if isinstance(payload, bytes) else b"".join(payload)
                text = raw.decode("latin-1").strip("\x00 ")
                name += "=" + (text if text.isdigit() else str(int.from_bytes(raw, "big")))
            replies.append(name)
    except (socket.timeout, EOFError, OSError):
        pass
    seen["received"] = received
    seen["replies"] = replies
    sock.close()
    print(json.dumps(seen))


main()
