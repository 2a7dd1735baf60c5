"""Peers that hold a server's connections, and a legitimate client beside them; it knows only the frame's description.

    siege.py PORT flood PID      200 peers without a hello push or hold half-sent frames while a client is served
    siege.py PORT idle COUNT     peers that are idle, half-greeted or half-way through a frame, until the server closes them
    siege.py PORT limit PID SPARE  peers at the server's descriptor limit (and SPARE descriptors beyond), then a
                                 client once they have gone
    siege.py PORT greeted PID NAME  200 greeted peers push half-sent frames, half "GetStatus" and half NAME, while a
                                 client is served
    siege.py PORT serve HOST     one client greeted and answered at HOST
    siege.py PORT unread NAME COUNT PEERS SECONDS  PEERS greeted peers that read nothing send COUNT requests NAME each,
                                 as fast as the server takes them, for that long
    siege.py PORT unread-from HOST SOURCES NAME COUNT PEERS SECONDS  the same at HOST, the peers from the addresses
                                 SOURCES (separated by commas) in turn
    siege.py PORT times COUNT    a client greeted and answered COUNT times, 0.1 s apart: the worst seconds it took
    siege.py PORT hold-from HOST SOURCES COUNT SECONDS  COUNT greeted silent peers at HOST, from the addresses
                                 SOURCES (separated by commas) in turn, as "hold" does; how many each network kept
    siege.py PORT greeted-at HOST SOURCE  one client from SOURCE at HOST: whether it was greeted, or what refused it
    siege.py PORT greetings SECONDS  connections one after another, each greeted with a machine and a program of
                                 3,000 characters and closed, for that long
    siege.py PORT forge          a hello whose machine holds line ends, a made-up line of the log and terminal escapes
    siege.py PORT hold COUNT NAME SECONDS  COUNT peers from nine loopback addresses, each greeted and then silent (NAME
                                 "-") or holding all but 16 bytes of a 64 KiB frame of NAME, for that long; prints
                                 "holding" once the server has answered them all

The last line printed is what was found, as JSON.
"""

import ipaddress
import json
import os
import resource
import selectors
import socket
import struct
import sys
import time


def frame(name, fmt, payload):
    body = struct.pack(">H", len(name)) + name.encode() + bytes([fmt]) + payload
    return struct.pack(">I", len(body)) + body


def hello(machine=b"desk7", program=b"siege"):
    items = [b"ann", machine, program, b"2", b"20230101"]
    return frame("Hello", 1, struct.pack(">I", len(items)) + b"".join(struct.pack(">I", len(i)) + i for i in items))


def read_frame(sock):
    def exactly(count):
        data = b""
        while len(data) < count:
            more = sock.recv(count - len(data))
            if not more:
                raise ConnectionError("closed")
            data += more
        return data

    (length,) = struct.unpack(">I", exactly(4))
    body = exactly(length)
    (size,) = struct.unpack(">H", body[:2])
    return body[2 : 2 + size].decode(), body[3 + size :]


def greeted_at(host, port, source):
    """Whether a peer with no key is greeted ("ServerVersion", after the server's challenge where it checks keys),
    or the error that refused it."""
    try:
        with socket.create_connection((host, port), timeout=5.0, source_address=(source, 0)) as sock:
            sock.sendall(hello())
            while True:
                name, payload = read_frame(sock)
                if name == "ServerVersion":
                    return {"greeted": True}
                if name == "Error:":
                    return {"greeted": False, "error": payload.decode(errors="replace")}
    except OSError as error:
        return {"greeted": False, "error": str(error)}


def served(host, port, timeout=5.0):
    """Seconds that a greeting and a "GetStatus" took, or None when the server did not answer."""
    start = time.monotonic()
    try:
        with socket.create_connection((host, port), timeout=timeout) as sock:
            sock.sendall(hello())
            if read_frame(sock)[0] != "ServerVersion":
                return None
            sock.sendall(frame("GetStatus", 0, b""))
            while read_frame(sock)[0] != "Status":
                pass
    except OSError:
        return None
    return time.monotonic() - start


def peer(source, port, host="127.0.0.1"):
    sock = socket.socket(socket.AF_INET6 if ":" in source else socket.AF_INET, socket.SOCK_STREAM)
    sock.bind((source, 0))
    sock.connect((host, port))
    sock.setblocking(False)
    return sock


def push(sock, data):
    """As much of `data` as the connection takes without waiting; False when the server has closed it."""
    try:
        while data:
            sent = sock.send(data)
            data = data[sent:]
    except BlockingIOError:
        pass
    except OSError:
        return False
    return True


def is_closed(sock):
    try:
        while True:
            data = sock.recv(65536)
            if not data:
                return True
    except BlockingIOError:
        return False
    except OSError:
        return True


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def flood(port, pid):
    peers = []
    # Half claim the largest frame and push a mebibyte of it; half send part of a small first frame and wait.
    for i in range(100):
        sock = peer("127.0.0.2", port)
        push(sock, struct.pack(">I", 60 << 20) + b"x" * (1 << 20))
        peers.append(sock)
    for i in range(100):
        sock = peer("127.0.0.3", port)
        push(sock, struct.pack(">I", 8000) + b"y" * 4000)
        peers.append(sock)
    worst, peak = 0.0, 0
    for round in range(10):
        for sock in peers[:100]:
            push(sock, b"x" * 65536)
        took = served("127.0.0.1", port)
        worst = max(worst, took if took is not None else 99.0)
        peak = max(peak, resident_kb(pid))
        time.sleep(0.2)
    held = sum(not is_closed(sock) for sock in peers[100:])
    print(json.dumps({"worst": worst, "peak_kb": peak, "held": held}))


def greeted(port, pid, large):
    peers = []
    # Each greeted (its hello is answered or not, it reads nothing), then half-way through a frame: half a status
    # question just under 1 MiB, half the named request at 15 MiB; each round pushes more of every frame.
    for i in range(200):
        sock = peer(f"127.0.4.{i % 50 + 1}", port)
        name, length = ("GetStatus", 1000000) if i % 2 == 0 else (large, 15 << 20)
        head = struct.pack(">H", len(name)) + name.encode() + b"\x00"
        push(sock, hello() + struct.pack(">I", len(head) + length) + head + b"s" * 65536)
        peers.append(sock)
    worst, peak = 0.0, 0
    for round in range(10):
        for sock in peers:
            push(sock, b"s" * (256 << 10))
        took = served("127.0.0.1", port)
        worst = max(worst, took if took is not None else 99.0)
        peak = max(peak, resident_kb(pid))
        time.sleep(0.2)
    time.sleep(0.5)
    peak = max(peak, resident_kb(pid))
    closed = sum(is_closed(sock) for sock in peers)
    print(json.dumps({"worst": worst, "peak_kb": peak, "closed": closed}))


def idle(port, count):
    peers = []
    for i in range(count):
        sock = peer(f"127.0.1.{i % 50 + 1}", port)
        kind = i % 3
        if kind == 1:
            push(sock, hello()[:20])
        elif kind == 2:
            push(sock, hello() + struct.pack(">I", 1000) + b"z" * 10)
        peers.append(sock)
    # A client that is greeted and then says nothing, as a desktop program's queue connection does for hours.
    keeper = socket.create_connection(("127.0.0.1", port), timeout=5)
    keeper.sendall(hello())
    assert read_frame(keeper)[0] == "ServerVersion"
    start = time.monotonic()
    selector = selectors.DefaultSelector()
    for sock in peers:
        selector.register(sock, selectors.EVENT_READ)
    open_ = set(peers)
    while open_ and time.monotonic() - start < 60:
        for key, _ in selector.select(timeout=0.5):
            if is_closed(key.fileobj):
                selector.unregister(key.fileobj)
                open_.discard(key.fileobj)
    closed_after = time.monotonic() - start
    time.sleep(max(0.0, 5 - closed_after))  # beyond both time-outs
    keeper.sendall(frame("GetStatus", 0, b""))
    keeper.settimeout(5)
    try:
        while read_frame(keeper)[0] != "Status":
            pass
        kept = True
    except OSError:
        kept = False
    print(json.dumps({"still_open": len(open_), "closed_after": closed_after, "greeted_idle_served": kept}))


def limit(port, pid, spare):
    peers = []
    for i in range(339):
        try:
            peers.append(peer(f"127.0.2.{i % 50 + 1}", port))
        except OSError:
            pass
    time.sleep(0.5)
    # Then no descriptor below the limit is free, so that its accepts fail, while new peers keep coming. The limit is
    # the lowest number that is free, not the count held: the peers that the server refused by its own bound have left
    # free numbers among those held, which an accept would take.
    held = {int(name) for name in os.listdir(f"/proc/{pid}/fd")}
    lowest_free = min(set(range(len(held) + 1)) - held)
    soft, hard = resource.prlimit(pid, resource.RLIMIT_NOFILE)
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (lowest_free + spare, hard))
    before, start = cpu_seconds(pid), time.monotonic()
    extra = []
    while time.monotonic() - start < 3:
        try:
            extra.append(peer(f"127.0.3.{len(extra) % 50 + 1}", port))
        except OSError:
            pass
        time.sleep(0.01)
    busy = (cpu_seconds(pid) - before) / (time.monotonic() - start)
    # The last of them wait for the end of the server's pause; on a busy machine the server may take longer to be
    # scheduled, so wait for every answer up to a deadline rather than a fixed time.
    closed, deadline = set(), time.monotonic() + 10
    while len(closed) < len(extra) and time.monotonic() < deadline:
        closed |= {i for i, sock in enumerate(extra) if i not in closed and is_closed(sock)}
        time.sleep(0.05)
    refused = len(closed)
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (soft, hard))
    for sock in peers + extra:
        sock.close()
    time.sleep(0.3)  # beyond the server's pause
    # Each attempt within the client's own time-out; a server that does not take connections again, or only once the
    # peers' minute of hello time-out has passed, serves none of them before the deadline.
    took, deadline = None, time.monotonic() + 15
    while took is None and time.monotonic() < deadline:
        took = served("127.0.0.1", port)
        if took is None:
            time.sleep(0.1)
    print(json.dumps({"cpu": busy, "extra": len(extra), "refused": refused, "served": took}))


def unread(port, name, count, peers, seconds, host="127.0.0.1", sources=None):
    """Each peer takes next to nothing of what it is sent (a receive buffer of a page), so that the answers stay in the
    server; prints how many the server closed. The peers come from SOURCES in turn, when they are given."""
    request = frame(name, 0, b"") * count
    socks, left = [], []
    for i in range(peers):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        if sources:
            sock.bind((sources[i % len(sources)], 0))
        sock.connect((host, port))
        sock.sendall(hello())
        sock.setblocking(False)
        socks.append(sock)
        left.append(request)
    print("greeted", flush=True)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for i, sock in enumerate(socks):
            if left[i]:
                try:
                    sent = sock.send(left[i][:1 << 20])
                    left[i] = left[i][sent:]
                except BlockingIOError:
                    pass
                except OSError:
                    left[i] = b""
        time.sleep(0.01)
    lingering = unsent_of_closed(port)
    closed = 0
    for sock in socks:
        # The server aborts a connection that it closes for what it has not taken: the peer is reset. One that stays
        # open goes on sending what waits once it is read.
        sock.setblocking(True)
        sock.settimeout(0.2)
        until = time.monotonic() + 1.0
        try:
            while time.monotonic() < until:
                if not sock.recv(1 << 20):
                    closed += 1
                    break
        except socket.timeout:
            pass
        except OSError:
            closed += 1
    # The peers go as a client that is ended goes: reset. A peer's FIN would wait behind the requests that it still
    # has unsent, for a window that the server opens only once its answers are taken; the server's TCP would learn of
    # the close only when it next probes that window, which it does ever more seldom, up to two minutes apart.
    for sock in socks:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        sock.close()
    print(json.dumps({"closed": closed, "unsent": sum(len(rest) for rest in left), "lingering": lingering}))


def unsent_of_closed(port):
    """What the system still holds to send from the server's connections that the server has closed while their
    peers are there (the state FIN-WAIT-1 of the system's table): bytes that wait for peers that take nothing."""
    held = 0
    with open("/proc/net/tcp") as table:
        next(table)
        for line in table:
            fields = line.split()
            local, state, queues = fields[1], fields[3], fields[4]
            if int(local.split(":")[1], 16) == port and state == "04":
                held += int(queues.split(":")[0], 16)
    return held


def times(port, count):
    took = []
    for _ in range(count):
        each = served("127.0.0.1", port)
        took.append(each if each is not None else 99.0)
        time.sleep(0.1)
    print(json.dumps({"worst": max(took), "times": took}))


def forge(port):
    machine = b"desk7\n2027-01-01T00:00:00.000Z [Error] Job 7: removed by the administrator\r\x1b[2Kdesk7\xc2\x85\xe2\x80\xa8"
    with socket.create_connection(("127.0.0.1", port), timeout=5) as sock:
        sock.sendall(hello(machine))
        assert read_frame(sock)[0] == "ServerVersion"
        sock.sendall(frame("GetStatus", 0, b""))
        while read_frame(sock)[0] != "Status":
            pass
    print(json.dumps({"forged": True}))


def greetings(port, seconds):
    """Connections one after another for that long, each greeted with a machine and a program of 3,000 characters
    and closed: how many were greeted."""
    greeted = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as sock:
            sock.sendall(hello(b"m" * 3000, b"p" * 3000))
            if read_frame(sock)[0] == "ServerVersion":
                greeted += 1
    print(json.dumps({"greeted": greeted}))


def hold(port, count, name, seconds, host="127.0.0.1", sources=None):
    """Of the peers: how many the server kept, and how many it closed saying that it has too many connections of
    their account, or too many unfinished frames; with `sources`, the peers take those addresses in turn, and how
    many each network (a.b.c) kept, and how many were told that the strangers' share is held."""
    sources = sources or ["127.0.5.%d" % (i + 1) for i in range(9)]
    if name == "-":
        tail = b""
    else:
        head = struct.pack(">H", len(name)) + name.encode() + b"\x00"
        tail = struct.pack(">I", 65000) + head + b"f" * (65000 - len(head) - 16)
    # Each sends its hello as it connects, within the server's hello time-out, and the rest of its frame as the
    # server takes it.
    socks, left = [], []
    for i in range(count):
        socks.append(peer(sources[i % len(sources)], port, host))
        left.append(hello() + tail)
        try:
            sent = socks[-1].send(left[-1])
            left[-1] = left[-1][sent:]
        except OSError:
            pass
    received = [b""] * count
    closed = [False] * count

    def look():
        for i, sock in enumerate(socks):
            if closed[i]:
                continue
            try:
                if left[i]:
                    sent = sock.send(left[i])
                    left[i] = left[i][sent:]
            except BlockingIOError:
                pass
            except OSError:
                closed[i] = True
                continue
            try:
                while True:
                    data = sock.recv(65536)
                    if not data:
                        closed[i] = True
                        break
                    received[i] += data[:4096]
            except BlockingIOError:
                pass
            except OSError:
                closed[i] = True

    # Each peer is answered (greeted, or refused and closed) within a few seconds of the last.
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        look()
        if all(closed[i] or (b"ServerVersion" in received[i] and not left[i]) for i in range(count)):
            break
        time.sleep(0.1)
    time.sleep(1)
    look()
    print("holding", flush=True)
    time.sleep(seconds)
    look()
    told = lambda text: sum(closed[i] and text in received[i] for i in range(count))
    networks = {}
    for i in range(count):
        source = sources[i % len(sources)]
        network = (str(ipaddress.ip_network(source + "/64", strict=False)) if ":" in source
                   else source.rsplit(".", 1)[0])
        networks[network] = networks.get(network, 0) + (not closed[i])
    print(json.dumps({"open": closed.count(False), "closed": closed.count(True),
                      "too_many_connections": told(b"Too many connections of the account"),
                      "too_many_frames": told(b"too many unfinished frames"),
                      "too_many_of_the_network": told(b"(the network "),
                      "too_many_strangers": told(b"peers that proved no account"), "networks": networks}))


def main():
    port, scenario = int(sys.argv[1]), sys.argv[2]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if scenario == "flood":
        flood(port, int(sys.argv[3]))
    elif scenario == "idle":
        idle(port, int(sys.argv[3]))
    elif scenario == "limit":
        limit(port, int(sys.argv[3]), int(sys.argv[4]))
    elif scenario == "greeted":
        greeted(port, int(sys.argv[3]), sys.argv[4])
    elif scenario == "unread":
        unread(port, sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6]))
    elif scenario == "unread-from":
        unread(port, sys.argv[5], int(sys.argv[6]), int(sys.argv[7]), float(sys.argv[8]), sys.argv[3],
               sys.argv[4].split(","))
    elif scenario == "times":
        times(port, int(sys.argv[3]))
    elif scenario == "hold":
        hold(port, int(sys.argv[3]), sys.argv[4], float(sys.argv[5]))
    elif scenario == "hold-from":
        hold(port, int(sys.argv[5]), "-", float(sys.argv[6]), sys.argv[3], sys.argv[4].split(","))
    elif scenario == "greeted-at":
        print(json.dumps(greeted_at(sys.argv[3], port, sys.argv[4])))
    elif scenario == "greetings":
        greetings(port, float(sys.argv[3]))
    elif scenario == "forge":
        forge(port)
    elif scenario == "serve":
        print(json.dumps({"served": served(sys.argv[3], port)}))
    else:
        raise SystemExit("unknown scenario " + scenario)


if __name__ == "__main__":
    main()
