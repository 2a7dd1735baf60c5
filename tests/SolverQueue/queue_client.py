"""A client of the suite's servers, written from the frame's description alone.

A frame: u32 length of what follows; u16 length of the name and the name in UTF-8; a format byte (0 text, 1 list of
byte strings: u32 count, then u32 length and bytes of each, 2 a signed 64-bit integer); the payload. Big-endian.
"""

import hashlib
import hmac
import os
import pwd
import socket
import struct
import time

# The account that the queue sees on this computer; a hello that claims another proves nothing.
ME = pwd.getpwuid(os.geteuid()).pw_name


def frame(name, payload):
    """payload: str (text), list of bytes (list), int (integer)."""
    name_bytes = name.encode()
    if isinstance(payload, str):
        body = b"\x00" + payload.encode()
    elif isinstance(payload, int):
        body = b"\x02" + struct.pack(">q", payload)
    else:
        body = b"\x01" + struct.pack(">I", len(payload))
        for item in payload:
            item = item if isinstance(item, bytes) else item.encode()
            body += struct.pack(">I", len(item)) + item
    rest = struct.pack(">H", len(name_bytes)) + name_bytes + body
    return struct.pack(">I", len(rest)) + rest


def parse(body):
    (name_length,) = struct.unpack_from(">H", body, 0)
    name = body[2:2 + name_length].decode()
    kind = body[2 + name_length]
    at = 3 + name_length
    if kind == 0:
        return name, body[at:].decode()
    if kind == 2:
        return name, struct.unpack_from(">q", body, at)[0]
    (count,) = struct.unpack_from(">I", body, at)
    at += 4
    items = []
    for _ in range(count):
        (length,) = struct.unpack_from(">I", body, at)
        at += 4
        items.append(body[at:at + length])
        at += length
    return name, items


def proof(secret, direction, account, server_nonce, client_nonce):
    """A proof of the key's secret for one connection: the HMAC-SHA256, under the secret, of the direction ("server to
    client" or "client to server"), the server's nonce, the client's and the account, a line each."""
    text = b"\n".join([direction.encode(), server_nonce, client_nonce, account.encode()])
    return hmac.new(secret.encode(), text, hashlib.sha256).hexdigest()


def claim(send, receive, key, challenge):
    """Answers a server's challenge with the key: claims the account with a nonce of its own, checks the server's
    proof, and proves the account, even where the server proved nothing (a forged key is the server's to refuse).
    Whether the server proved that it holds the key."""
    account, secret = key.rsplit(":", 1)
    nonce = os.urandom(32).hex().encode()
    send("IdentityClaim", [account.encode(), nonce])
    name, payload = receive("ServerProof")
    proved = name == "ServerProof" and payload[0].decode() == proof(secret, "server to client", account, challenge,
                                                                    nonce)
    send("IdentityProof", [account.encode(), proof(secret, "client to server", account, challenge, nonce).encode()])
    return proved


class Client:
    def __init__(self, port, host="127.0.0.1", user=None, machine="desk7", system=2, timeout=30, source=None,
                 program="queue-test", uid=None, key=None):
        """uid: the account that owns the socket (this process runs as root); key: "account:secret", with which the
        client answers a queue's "IdentityChallenge" (`claim`)."""
        if uid is not None:
            os.seteuid(uid)
        try:
            self.sock = socket.create_connection((host, port), timeout=timeout, source_address=source)
        finally:
            if uid is not None:
                os.seteuid(0)
        self.buffer = b""
        self.kept = []
        owner = pwd.getpwuid(uid).pw_name if uid is not None else ME
        self.send("Hello", [user or owner, machine, program, str(system), "20230101"])
        self.server_proved = False
        if key:
            name, payload = self.wait("IdentityChallenge")
            if name == "IdentityChallenge":
                self.server_proved = claim(self.send, self.wait, key, payload[0])

    def send(self, name, payload=""):
        self.sock.sendall(frame(name, payload))

    def _read(self):
        while True:
            if len(self.buffer) >= 4:
                (length,) = struct.unpack_from(">I", self.buffer, 0)
                if len(self.buffer) >= 4 + length:
                    body = self.buffer[4:4 + length]
                    self.buffer = self.buffer[4 + length:]
                    return parse(body)
            data = self.sock.recv(1 << 20)
            if not data:
                raise EOFError("closed")
            self.buffer += data

    def wait(self, name, timeout=60):
        """The first message of that name (or of one of those names), or an "Error:"."""
        names = (name,) if isinstance(name, str) else tuple(name)
        for index, (kept_name, payload) in enumerate(self.kept):
            if kept_name in names + ("Error:",):
                del self.kept[index]
                return kept_name, payload
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.sock.settimeout(max(0.1, deadline - time.time()))
            try:
                got = self._read()
            except socket.timeout:
                break
            if got[0] in names + ("Error:",):
                return got
            self.kept.append(got)
        raise TimeoutError(name)

    def close(self):
        self.sock.close()
