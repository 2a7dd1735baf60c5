"""Puts an HTTP server of the suite under the pressure of idle, slow and unauthenticated clients, and judges it from
outside: its resident memory and processor time from /proc, and how soon a legitimate request is answered.

    python3 http_pressure.py PORT PID SCENARIO [--cafile PEM] [--path P --body JSON --header H]...

The legitimate request is POST PATH with BODY (and the HEADERs) on a new connection from 127.0.0.1; it must answer
200, and it gives up on a connect, a write or a read that waits ANSWER_WITHIN seconds. Each scenario prints what it
found as one line of JSON, last.
"""

import argparse
import base64
import hashlib
import json
import os
import resource
import socket
import ssl
import sys
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("port", type=int)
parser.add_argument("pid", type=int)
parser.add_argument("scenario")
parser.add_argument("--cafile")
parser.add_argument("--path", default="/")
parser.add_argument("--body", default="{}")
parser.add_argument("--header", action="append", default=[])
parser.add_argument("--count", type=int, default=200)
parser.add_argument("--seconds", type=float, default=3.0)
parser.add_argument("--after", type=float, default=4.0)
parser.add_argument("--users", type=int, default=1)
parser.add_argument("--expect", type=int, default=0)
parser.add_argument("--login-path", default="/api/8/logIn")
parser.add_argument("--login", default="{}")
parser.add_argument("--push-mib", type=int, default=4)
parser.add_argument("--announce-mib", type=int, default=60)
parser.add_argument("--kib", type=int, default=256)
parser.add_argument("--every", type=float, default=5.0)
parser.add_argument("--unverified", action="store_true")
parser.add_argument("--hold", action="store_true")
# The server's address, the legitimate client's own, and those that the scenario's peers take in turn (slow-headers):
# a peer of another computer, in a network namespace of its own.
parser.add_argument("--host", default="127.0.0.1")
parser.add_argument("--source", default="127.0.0.1")
parser.add_argument("--sources", default="")
arguments = parser.parse_args()
HOST, PORT = arguments.host, arguments.port
# The legitimate client's own time-out. A scenario asks that it be answered within it while the pressure is held for
# clearly longer, so that a server that serves it only once the pressure has gone fails, however busy the machine.
ANSWER_WITHIN = 5.0

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

context = None
if arguments.cafile:
    context = ssl.create_default_context(cafile=arguments.cafile)
elif arguments.unverified:
    # An attacker of another account, who cannot read the server's certificate and has no need to.
    context = ssl._create_unverified_context()


def connect(source=arguments.source, tls=True, timeout=5.0):
    raw = socket.create_connection((HOST, PORT), timeout=timeout, source_address=(source, 0))
    if context and tls:
        return context.wrap_socket(raw, server_hostname=HOST)
    return raw


def request_bytes(path, body, headers=()):
    head = f"POST {path} HTTP/1.1\r\nHost: {HOST}\r\nContent-Type: application/json\r\n"
    head += "".join(h + "\r\n" for h in headers)
    return (head + f"Content-Length: {len(body)}\r\n\r\n").encode() + body


def read_answer(stream, buffered=b""):
    """(status, body, what is left over) of one answer."""
    data = buffered
    while b"\r\n\r\n" not in data:
        piece = stream.recv(65536)
        if not piece:
            raise ConnectionError("closed before an answer: %r" % data)
        data += piece
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode().split("\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value)
    while len(rest) < length:
        piece = stream.recv(65536)
        if not piece:
            raise ConnectionError("closed within an answer")
        rest += piece
    return int(lines[0].split()[1]), rest[:length], rest[length:]


def legitimate(path=None, body=None):
    """Seconds that the legitimate request (or POST `path` with `body`) took; raises unless it is answered 200."""
    start = time.monotonic()
    with connect(timeout=ANSWER_WITHIN) as stream:
        if path is None:
            stream.sendall(request_bytes(arguments.path, arguments.body.encode(), arguments.header))
        else:
            stream.sendall(request_bytes(path, body.encode()))
        status, body, _ = read_answer(stream)
    if status != 200:
        raise RuntimeError("the legitimate request was answered %d %r" % (status, body))
    return time.monotonic() - start


def resident_megabytes():
    with open(f"/proc/{arguments.pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return -1


def processor_seconds():
    with open(f"/proc/{arguments.pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def waited(path=None, body=None):
    """Seconds that the legitimate request took, or that it waited until its own time-out cut it off."""
    start = time.monotonic()
    try:
        return legitimate(path, body)
    except TimeoutError:
        return time.monotonic() - start


def watch(seconds, keep_busy=None):
    """The slowest legitimate request and the most resident memory over `seconds`."""
    slowest, most = 0.0, 0.0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if keep_busy:
            keep_busy()
        slowest = max(slowest, waited())
        most = max(most, resident_megabytes())
        time.sleep(0.05)
    return slowest, most


class Watcher(threading.Thread):
    """The legitimate request made over and over from a thread of its own, while the scenario builds its pressure,
    until `stop`: the slowest and the most resident memory, as `watch` gives them."""

    def __init__(self):
        super().__init__(daemon=True)
        self.slowest, self.most, self.failure = 0.0, 0.0, None
        self.stopping = threading.Event()

    def run(self):
        try:
            while not self.stopping.is_set():
                self.slowest = max(self.slowest, waited())
                self.most = max(self.most, resident_megabytes())
                self.stopping.wait(0.05)
        except Exception as error:  # raised again by `stop`, on the scenario's thread
            self.failure = error

    def stop(self):
        self.stopping.set()
        self.join()
        if self.failure:
            raise self.failure
        return self.slowest, self.most


def source_of(i, per_address=200):
    """Spreads the connections over loopback addresses, 127.0.0.2 onwards, `per_address` on each."""
    return "127.0.0.%d" % (2 + i // per_address)


def is_closed(stream):
    """Whether the server has closed the connection, after what it answered before."""
    stream.setblocking(False)
    try:
        while stream.recv(65536):
            pass
        return True
    except (BlockingIOError, ssl.SSLWantReadError):
        return False
    except (ConnectionError, ssl.SSLError, OSError):
        return True


def half_bodies():
    """Half of the connections announce a small body and send half of it; the other half announce 60 MiB; none
    gives the HEADERs (a login), and the large ones send as much as the server takes."""
    held, pushing = [], []
    chunk = b"x" * 65536
    for i in range(arguments.count):
        stream = connect(source_of(i))
        if i % 2 == 0:
            stream.sendall(request_bytes(arguments.path, b"").replace(
                b"Content-Length: 0", b"Content-Length: 4000") + b'{"a": "' + b"y" * 2000)
            held.append(stream)
        else:
            stream.sendall(request_bytes(arguments.path, b"").replace(
                b"Content-Length: 0", b"Content-Length: 62914560"))
            stream.setblocking(False)
            pushing.append([stream, 0])

    def push():
        for entry in pushing:
            if entry[1] >= 4 * 1024 * 1024:
                continue
            try:
                entry[1] += entry[0].send(chunk)
            except (BlockingIOError, ssl.SSLWantWriteError, ssl.SSLWantReadError):
                pass
            except (ConnectionError, ssl.SSLError, OSError):
                entry[1] = 1 << 40

    slowest, most = watch(arguments.seconds, push)
    open_held = sum(not is_closed(s) for s in held)
    print(json.dumps({"slowest": slowest, "resident": most, "held_open": open_held, "held": len(held)}))


def whole_bodies():
    """The connections are opened, and then each sends its headers and a body of --push-mib MiB in one go, with no
    login, as fast as the server takes it, and reads nothing: the server is to answer, stop reading and close. How
    many of them the server had closed by the end, and how many bodies it took whole: one that it stops reading
    fills the buffers long before its end, and the rest is cut off by the close."""
    body = request_bytes(arguments.path, b"x" * (arguments.push_mib << 20))
    streams = [connect(source_of(i), timeout=arguments.seconds + 10) for i in range(arguments.count)]
    for stream in streams:
        # A fixed send buffer, far below the body (the system's own grows to megabytes), so that only a server that
        # reads on lets a body go out whole.
        stream.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 256 * 1024)
    closed, whole = [0], [0]
    lock = threading.Lock()

    def push(stream):
        # Sent whole or cut off by the server's close; then whatever answer came, and the close.
        try:
            stream.sendall(body)
            with lock:
                whole[0] += 1
            while stream.recv(65536):
                pass
        except socket.timeout:
            return  # still open
        except (ConnectionError, ssl.SSLError, OSError):
            pass
        with lock:
            closed[0] += 1

    for stream in streams:
        threading.Thread(target=push, args=(stream,), daemon=True).start()
    slowest, most = watch(arguments.seconds)
    print(json.dumps({"slowest": slowest, "resident": most, "closed": closed[0], "sent_whole": whole[0],
                      "opened": len(streams)}))


def status_of(stream, within=2.0):
    """The status of the answer that the server sent before it closed, 0 for none."""
    stream.setblocking(True)
    stream.settimeout(within)
    try:
        return read_answer(stream)[0]
    except (OSError, ConnectionError, ssl.SSLError, ValueError):
        return 0


def logged_bodies():
    """A user logs in (--login), or without one the HEADERs authenticate, and then each of the connections, from a
    loopback address of its own, announces a body of --announce-mib MiB with the user's token (or the HEADERs) and
    sends as much of it as the server takes, up to --push-mib MiB: the server is to hold no more than its budgets and
    refuse the rest. Prints "holding" once each body has been sent that far or cut off; then how many were refused,
    with which status (0 for no answer yet)."""
    if arguments.login != "{}":
        with connect() as stream:
            stream.sendall(request_bytes(arguments.login_path, arguments.login.encode()))
            status, answer, _ = read_answer(stream)
        assert status == 200, answer
        headers = ["Authorization: Bearer " + json.loads(answer)["token"]]
    else:
        headers = arguments.header
    pushing, chunk = [], b"x" * 65536
    for i in range(arguments.count):
        stream = connect(source_of(i, 1))  # an address of its own each
        stream.sendall(request_bytes(arguments.path, b"", headers).replace(
            b"Content-Length: 0", b"Content-Length: %d" % (arguments.announce_mib << 20)))
        stream.setblocking(False)
        pushing.append([stream, 0])

    def push():
        for entry in pushing:
            if entry[1] >= arguments.push_mib << 20:
                continue
            try:
                entry[1] += entry[0].send(chunk[:(arguments.push_mib << 20) - entry[1]])
            except (BlockingIOError, ssl.SSLWantWriteError, ssl.SSLWantReadError):
                pass
            except (ConnectionError, ssl.SSLError, OSError):
                entry[1] = 1 << 40

    if arguments.push_mib < arguments.announce_mib:
        # Held unfinished: sent as far as it goes before the others are asked to be served beside it.
        end = time.monotonic() + 30
        while time.monotonic() < end and any(entry[1] < arguments.push_mib << 20 for entry in pushing):
            push()
            time.sleep(0.001)
    print("holding", flush=True)
    slowest, most = watch(arguments.seconds, push)
    statuses = [status_of(entry[0], 0.5) for entry in pushing]
    print(json.dumps({"slowest": slowest, "resident": most, "statuses": statuses}))


def json_bodies():
    """A user logs in (--login) and sends, on each of --count connections of its own, JSON bodies of --kib KiB (an
    array of numbers, which the server reads whole) to PATH, one after another for --seconds, reading each answer;
    meanwhile the legitimate request is made over and over. Prints the slowest legitimate request, the most resident
    memory, and how many bodies were answered, by status."""
    with connect() as stream:
        stream.sendall(request_bytes(arguments.login_path, arguments.login.encode()))
        status, answer, _ = read_answer(stream)
    assert status == 200, answer
    headers = ["Authorization: Bearer " + json.loads(answer)["token"]]
    numbers = b"0," * ((arguments.kib << 10) // 2 - 32)
    body = b'{"api": 8, "numbers": [' + numbers + b'0]}'
    request = request_bytes(arguments.path, body, headers)
    statuses, lock = {}, threading.Lock()
    end = time.monotonic() + arguments.seconds

    def send():
        try:
            with connect(timeout=60) as stream:
                left = b""
                while time.monotonic() < end:
                    stream.sendall(request)
                    status, _, left = read_answer(stream, left)
                    with lock:
                        statuses[status] = statuses.get(status, 0) + 1
        except (OSError, ConnectionError, ssl.SSLError) as error:
            with lock:
                statuses[type(error).__name__] = statuses.get(type(error).__name__, 0) + 1

    senders = [threading.Thread(target=send, daemon=True) for _ in range(arguments.count)]
    for sender in senders:
        sender.start()
    time.sleep(0.5)
    slowest, most = watch(arguments.seconds - 1.0)
    for sender in senders:
        sender.join()
    print(json.dumps({"slowest": slowest, "resident": most, "statuses": {str(k): v for k, v in statuses.items()}}))


def trickle():
    """A logged-in user's body of --kib KiB, sent 16 KiB a second (enough for the window of each time-out): the status
    that the server answered, and the seconds that it took."""
    with connect() as stream:
        stream.sendall(request_bytes(arguments.login_path, arguments.login.encode()))
        status, answer, _ = read_answer(stream)
    assert status == 200, answer
    token = json.loads(answer)["token"]
    length = arguments.kib * 1024
    stream = connect(timeout=1.0)
    stream.sendall(request_bytes(arguments.path, b"", ["Authorization: Bearer " + token]).replace(
        b"Content-Length: 0", b"Content-Length: %d" % length))
    start, sent, got = time.monotonic(), 0, b""
    while not got and time.monotonic() - start < 120:
        if sent < length:
            try:
                stream.sendall(b"x" * min(16384, length - sent))
                sent += min(16384, length - sent)
            except (ConnectionError, ssl.SSLError, OSError):
                pass  # closed: its answer is read next
        try:
            got = stream.recv(65536)
            if not got:
                break
        except (socket.timeout, ssl.SSLWantReadError):
            pass
        except (ConnectionError, ssl.SSLError, OSError):
            break
    took = time.monotonic() - start
    status = read_answer(stream, got)[0] if got else 0
    print(json.dumps({"status": status, "took": took, "sent": sent}))


def login_timing():
    """Wrong logins, one at a time, each from an address of its own: of the known users user0, user1, ... (`users`
    of them, `count` logins in all) and of as many names that no user has. The median seconds of each kind, and
    their statuses."""
    def timed(i, user):
        start = time.monotonic()
        with connect(source_of(i, 1), timeout=30) as stream:
            stream.sendall(request_bytes(arguments.login_path,
                                         json.dumps({"user": user, "password": "wrong"}).encode()))
            status = read_answer(stream)[0]
        return time.monotonic() - start, status

    known, unknown, statuses = [], [], set()
    for i in range(arguments.count):
        took, status = timed(2 * i, "user%d" % (i % arguments.users))
        known.append(took)
        statuses.add(status)
        took, status = timed(2 * i + 1, "nobody%d" % i)
        unknown.append(took)
        statuses.add(status)
    median = lambda values: sorted(values)[len(values) // 2]
    print(json.dumps({"known": median(known), "unknown": median(unknown), "statuses": sorted(statuses)}))


def conflicting_lengths():
    """A request with two Content-Lengths that disagree, the first as large as a whole upload, the second the
    body's, and the body: its status, how soon it came, and whether the server closed the connection after it."""
    body = arguments.body.encode()
    head = (f"POST {arguments.path} HTTP/1.1\r\nHost: {HOST}\r\nContent-Length: 62914560\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode()
    start = time.monotonic()
    with connect(timeout=10) as stream:
        stream.sendall(head + body)
        try:
            status, answer, _ = read_answer(stream)
        except TimeoutError:  # no answer within the client's ten seconds
            status, answer = 0, b"{}"
        took = time.monotonic() - start
        deadline = time.monotonic() + 5
        closed = is_closed(stream)
        while not closed and time.monotonic() < deadline:
            time.sleep(0.05)
            closed = is_closed(stream)
    print(json.dumps({"status": status, "answer": json.loads(answer), "seconds": took, "closed": closed}))


def idle_and_slow():
    """The connections come at an even pace over `seconds` (or as fast as they can be made): half of them send
    nothing, the other half a header line every half second, so that the server holds some of them all the while,
    however short its time-outs. Each half comes from a thread of its own, so that the idle ones keep coming while a
    slow one waits for its handshake; those that cannot be made within three times the `seconds` and the legitimate
    client's time-out are not made. The legitimate request is made over and over meanwhile. How many were opened, and how
    many are still open `--after` seconds after the last came."""
    idle, slow = [], []
    watcher = Watcher()
    watcher.start()

    def keep_sending():
        for stream in slow:
            try:
                stream.sendall(b"X-Slow: 1\r\n")
            except (ConnectionError, ssl.SSLError, OSError):
                pass

    failures = []

    def come(half):
        try:
            last_line = time.monotonic()
            for n, i in enumerate(range(half, arguments.count, 2)):
                while time.monotonic() < start + 2 * n * arguments.seconds / arguments.count:
                    time.sleep(0.005)
                if time.monotonic() > give_up:
                    return  # a server that takes them this slowly holds up everyone; `opened` tells
                if half == 0:
                    idle.append(connect(source_of(i), tls=False))
                    continue
                if time.monotonic() - last_line >= 0.5:
                    keep_sending()
                    last_line = time.monotonic()
                stream = connect(source_of(i))
                stream.sendall(f"POST {arguments.path} HTTP/1.1\r\nHost: {HOST}\r\n".encode())
                slow.append(stream)
        except Exception as error:  # raised again on the scenario's thread
            failures.append(error)

    start = time.monotonic()
    give_up = start + 3 * arguments.seconds + ANSWER_WITHIN
    comers = [threading.Thread(target=come, args=(half,)) for half in (0, 1)]
    for comer in comers:
        comer.start()
    for comer in comers:
        comer.join()
    if failures:
        raise failures[0]
    flood = time.monotonic() - start
    end = time.monotonic() + arguments.after
    while time.monotonic() < end:
        keep_sending()
        time.sleep(0.5)
    slowest, most = watcher.stop()
    still = sum(not is_closed(s) for s in idle + slow)
    print(json.dumps({"still_open": still, "opened": len(idle) + len(slow), "slowest": slowest,
                      "resident": most, "flood": flood}))


def exchange(stream, method, path, body=b"", headers=()):
    """One request on a kept connection: (status, body)."""
    head = f"{method} {path} HTTP/1.1\r\nHost: {HOST}\r\n" + "".join(h + "\r\n" for h in headers)
    stream.sendall((head + f"Content-Length: {len(body)}\r\n\r\n").encode() + body)
    status, answer, _ = read_answer(stream)
    return status, answer


def descriptor_limit():
    """More connections than the server has descriptors, held for `seconds` while its processor time is measured;
    then they close, and the legitimate request must be answered again. With LOGIN, a user who had logged in on a
    connection of its own before they came sends a file to the store while they are held and reads it back: the
    statuses of newFile, the upload and the download, and whether the same bytes came back."""
    user, token = None, None
    if arguments.login != "{}":
        user = connect(timeout=10)
        status, answer = exchange(user, "POST", arguments.login_path, arguments.login.encode())
        token = json.loads(answer).get("token") if status == 200 else None
    streams = []
    deadline = time.monotonic() + 5  # a server whose backlog stays full lets each connect wait its time-out
    for i in range(arguments.count):
        if time.monotonic() > deadline:
            break
        try:
            streams.append(connect(source_of(i), tls=False, timeout=1))
        except OSError:
            pass
    time.sleep(0.5)
    before, start = processor_seconds(), time.monotonic()
    time.sleep(arguments.seconds)
    share = (processor_seconds() - before) / (time.monotonic() - start)
    held = {}
    if user is not None:
        auth = [f"Authorization: Bearer {token}"]
        content = os.urandom(200 * 1024)
        try:
            status, answer = exchange(user, "POST", "/api/8/newFile",
                                      json.dumps({"bucket": "ModelFiles", "name": "held.bin"}).encode(), auth)
            held["new_file"] = status
            path = "/api/8/files/ModelFiles/" + json.loads(answer).get("id", "none")
            held["upload"] = exchange(user, "PUT", path, content, auth)[0]
            status, back = exchange(user, "GET", path, b"", auth)
            held["download"] = status
            held["same"] = back == content
        except (OSError, ConnectionError, ValueError) as error:
            held["error"] = str(error)
        user.close()
    for stream in streams:
        stream.close()
    resumed = None
    end = time.monotonic() + 10
    while resumed is None and time.monotonic() < end:
        try:
            resumed = legitimate()
        except (OSError, ConnectionError, RuntimeError):
            time.sleep(0.2)
    print(json.dumps({"share": share, "resumed": resumed is not None, "held": len(streams), "user": held}))


def per_address():
    """`count` connections from 127.0.0.2 and 127.0.0.3 in turn that send nothing: how many the server has closed once
    `expect` of them are (or after ten seconds), and a moment later, while the legitimate request from 127.0.0.1 is
    still answered; or, with --hold, "holding" while they stay open for `seconds`, then the count closed, and no
    legitimate request (another account makes it)."""
    streams = [connect("127.0.0.%d" % (2 + i % 2), tls=False) for i in range(arguments.count)]
    deadline = time.monotonic() + 10
    while sum(is_closed(s) for s in streams) < arguments.expect and time.monotonic() < deadline:
        time.sleep(0.05)
    if arguments.hold:
        closed = sum(is_closed(s) for s in streams)
        print("holding", flush=True)
        time.sleep(arguments.seconds)
        print(json.dumps({"closed": closed}))
        return
    took = legitimate()
    print(json.dumps({"closed": sum(is_closed(s) for s in streams), "slowest": took}))


def slow_headers():
    """`count` connections from nine loopback addresses (or `sources`), each sending its request's headers one byte
    every `every` seconds and opened again once it is found closed, for `seconds`; prints "holding" once each has been
    opened (or refused) once. How many were open at the end, and how many openings the server took and refused."""
    streams = [None] * arguments.count
    opened, refused = [0], [0]
    sources = arguments.sources.split(",") if arguments.sources else ["127.0.6.%d" % (i + 1) for i in range(9)]

    def reopen(i):
        try:
            stream = connect(sources[i % len(sources)], timeout=5.0)
            stream.sendall(b"POST / HTTP/1.1\r\nX-Slow: ")
            opened[0] += 1
            streams[i] = stream
        except (ConnectionError, ssl.SSLError, OSError):
            refused[0] += 1
            streams[i] = None

    for i in range(arguments.count):
        reopen(i)
    print("holding", flush=True)
    end = time.monotonic() + arguments.seconds
    while time.monotonic() < end:
        # What the server closed is opened again, up to 512 a round: more than its header time-out frees meanwhile.
        closed = []
        for i, stream in enumerate(streams):
            if stream is not None:
                try:
                    stream.sendall(b"s")
                    continue
                except (ConnectionError, ssl.SSLError, OSError):
                    stream.close()
                    streams[i] = None
            closed.append(i)
        for i in closed[:512]:
            reopen(i)
        time.sleep(arguments.every)
    still = sum(stream is not None and not is_closed(stream) for stream in streams)
    print(json.dumps({"open": still, "opened": opened[0], "refused": refused[0]}))


def idle_user():
    """A user logs in with LOGIN on a connection from `source`, prints "holding" and keeps the connection idle for
    `seconds`, then sends the legitimate request on it with the session's token: its status, or why none came. With
    --hold, the login's connection closes, and the connection kept is a new one whose first request is the legitimate
    one with the token."""
    stream = connect(timeout=10)
    status, answer = exchange(stream, "POST", arguments.login_path, arguments.login.encode())
    if status != 200:
        print(json.dumps({"login": status, "answer": answer.decode(errors="replace")}))
        return
    token = json.loads(answer)["token"]
    if arguments.hold:
        stream.close()
        stream = connect(timeout=10)
        first = exchange(stream, "POST", arguments.path, arguments.body.encode(), [f"Authorization: Bearer {token}"])
        if first[0] != 200:
            print(json.dumps({"login": status, "first": first[0]}))
            return
    print("holding", flush=True)
    time.sleep(arguments.seconds)
    result = {"login": status}
    try:
        result["status"] = exchange(stream, "POST", arguments.path, arguments.body.encode(),
                                    [f"Authorization: Bearer {token}"])[0]
    except (ConnectionError, ssl.SSLError, OSError) as error:
        result["error"] = str(error) or type(error).__name__
    print(json.dumps(result))


def long_headers():
    """`count` connections from nine loopback addresses, each sending 60 KiB of a request's headers and never their end;
    prints "holding" once they are sent, and after `seconds` how many are still open and how many were answered 503."""
    streams, statuses, made = [], [], 0
    for i in range(arguments.count):
        try:
            stream = connect("127.0.6.%d" % (i % 9 + 1), timeout=5.0)
            made += 1
        except (ConnectionError, ssl.SSLError, OSError):
            continue
        try:
            stream.sendall(b"POST / HTTP/1.1\r\n" + b"X-Long: " + b"h" * (60 * 1024) + b"\r\n")
        except (ConnectionError, ssl.SSLError, OSError):
            pass  # refused before all was sent: its answer may still be read
        streams.append(stream)
    print("holding", flush=True)
    time.sleep(arguments.seconds)
    for stream in streams:
        # What the server answered is here by now; a TLS socket may also hold the server's tickets, so what has come
        # is read rather than looked for.
        stream.settimeout(0.05)
        try:
            statuses.append(read_answer(stream)[0])
        except socket.timeout:
            statuses.append(None)  # still waits for the rest of its headers
        except (ConnectionError, ssl.SSLError, OSError, ValueError):
            statuses.append(0)
    print(json.dumps({"open": statuses.count(None), "refused": statuses.count(503), "closed": statuses.count(0),
                      "made": made, "others": [status for status in statuses if status not in (None, 503, 0)]}))


def answered():
    """The slowest legitimate request over `seconds`, and the most resident memory."""
    slowest, most = watch(arguments.seconds)
    print(json.dumps({"slowest": slowest, "resident": most}))


def pipelined():
    """Three requests in one write: BODY, then a body that is no JSON object, then BODY again; the statuses in
    the order of the answers."""
    good = arguments.body.encode()
    with connect() as stream:
        stream.sendall(request_bytes(arguments.path, good, arguments.header) +
                       request_bytes(arguments.path, b"[1]", arguments.header) +
                       request_bytes(arguments.path, good, arguments.header))
        statuses, rest = [], b""
        for _ in range(3):
            status, body, rest = read_answer(stream, rest)
            statuses.append([status, json.loads(body)])
    print(json.dumps({"answers": statuses}))


def wrong_logins():
    """`count` logins with wrong passwords, of the users user0, user1, ... (`users` of them) in turn, each from an
    address of its own and all sent at once. Until every one is answered, the legitimate request and a right login
    (POST LOGIN_PATH with LOGIN, from 127.0.0.1) are made over and over: the slowest of each, and the statuses of the
    wrong ones. The right login is timed once alone before, as what one password check takes on this machine now."""
    alone_login = legitimate(arguments.login_path, arguments.login)
    streams = [connect(source_of(i, 1), timeout=60) for i in range(arguments.count)]
    for i, stream in enumerate(streams):
        body = json.dumps({"user": "user%d" % (i % arguments.users), "password": "wrong"}).encode()
        stream.sendall(request_bytes(arguments.login_path, body))
    statuses = []

    def collect():
        for stream in streams:
            try:
                statuses.append(read_answer(stream)[0])
            except (OSError, ConnectionError):
                statuses.append(0)

    collector = threading.Thread(target=collect)
    collector.start()
    slowest, slowest_login, most, rounds = 0.0, 0.0, 0.0, 0
    while collector.is_alive():
        slowest = max(slowest, waited())
        slowest_login = max(slowest_login, waited(arguments.login_path, arguments.login))
        most = max(most, resident_megabytes())
        rounds += 1
    collector.join()
    print(json.dumps({"slowest": slowest, "slowest_login": slowest_login, "alone_login": alone_login,
                      "resident": most, "rounds": rounds, "statuses": statuses}))


def unread_answers():
    """`count` connections from nine loopback addresses, each with a receive buffer of a page, send the legitimate
    request over and over as fast as the server takes them and read nothing, for `seconds`; prints "holding" once
    each has sent its first mebibyte, and at the end how many are still open."""
    one = request_bytes(arguments.path, arguments.body.encode(), arguments.header)
    many = one * ((1 << 20) // len(one) + 1)
    streams = []
    for i in range(arguments.count):
        raw = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        raw.settimeout(5.0)
        raw.bind(("127.0.4.%d" % (i % 9 + 1), 0))
        try:
            raw.connect((HOST, PORT))
            stream = context.wrap_socket(raw, server_hostname=HOST) if context else raw
            stream.settimeout(0.5)
            try:
                stream.sendall(many)
            except socket.timeout:
                pass
            streams.append(stream)
        except (ConnectionError, ssl.SSLError, OSError):
            raw.close()
    print("holding", flush=True)
    end = time.monotonic() + arguments.seconds
    while time.monotonic() < end:
        for stream in streams:
            stream.settimeout(0.001)
            try:
                stream.send(many[:65536])
            except (socket.timeout, ssl.SSLError, OSError):
                pass
        time.sleep(0.2)
    print(json.dumps({"made": len(streams), "open": sum(not is_closed(s) for s in streams)}))


def unread_downloads():
    """A user logs in (--login) and stores a file of --push-mib MiB; then `count` connections from nine loopback
    addresses each ask for it with the user's token and, with a receive buffer of a page, read none of it. Prints
    "holding" once all have asked, and after `seconds` how many are still open."""
    def exchange_once(method, path, body=b"", headers=()):
        with connect() as stream:
            head = f"{method} {path} HTTP/1.1\r\nHost: {HOST}\r\n" + "".join(h + "\r\n" for h in headers)
            stream.sendall((head + f"Content-Length: {len(body)}\r\n\r\n").encode() + body)
            status, answer, _ = read_answer(stream)
        assert status == 200, (path, status, answer)
        return json.loads(answer)

    token = exchange_once("POST", arguments.login_path, arguments.login.encode())["token"]
    authorization = "Authorization: Bearer " + token
    made = exchange_once("POST", "/api/8/newFile", json.dumps({"bucket": "ResultFiles", "name": "big"}).encode(),
                         [authorization])
    blob = os.urandom(arguments.push_mib << 20)
    digest = base64.b64encode(hashlib.sha256(blob).digest()).decode()
    path = "/api/8/files/ResultFiles/" + made["id"]
    exchange_once("PUT", path, blob, [authorization, "Content-Digest: sha-256=:%s:" % digest])
    request = f"GET {path} HTTP/1.1\r\nHost: {HOST}\r\n{authorization}\r\n\r\n".encode()
    streams = []
    for i in range(arguments.count):
        raw = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        raw.settimeout(5.0)
        raw.bind(("127.0.3.%d" % (i % 9 + 1), 0))
        raw.connect((HOST, PORT))
        stream = context.wrap_socket(raw, server_hostname=HOST) if context else raw
        stream.sendall(request)
        streams.append(stream)
    print("holding", flush=True)
    time.sleep(arguments.seconds)
    print(json.dumps({"made": len(streams), "open": sum(not is_closed(s) for s in streams)}))


def name_spray():
    """`count` connections, each from a loopback address of its own, each sending wrong logins, for `seconds`: of
    names that no user has, a new one each time, or with --users of the users user0, user1, ... in turn; and, once
    the store closes a connection, from a new address. Every attempt is a password check unless the store counts
    them for the account that makes them. Prints "holding" once each has sent its first, and at the end the statuses
    that came, by their number."""
    statuses, lock = {}, threading.Lock()
    end = time.monotonic() + arguments.seconds
    started = threading.Barrier(arguments.count + 1)

    def spray(i):
        address, attempt, first = 0, 0, True
        while time.monotonic() < end:
            address += 1
            try:
                stream = connect("127.%d.%d.%d" % (8 + i // 250, i % 250 + 1, address % 250 + 1), timeout=60)
            except (ConnectionError, ssl.SSLError, OSError):
                time.sleep(0.05)
                continue
            try:
                while time.monotonic() < end:
                    attempt += 1
                    user = ("user%d" % ((i + attempt) % arguments.users) if arguments.users > 1
                            else "nobody-%d-%d" % (i, attempt))
                    body = json.dumps({"user": user, "password": "wrong"}).encode()
                    stream.sendall(request_bytes(arguments.login_path, body))
                    if first:
                        first = False
                        started.wait()
                    status = read_answer(stream)[0]
                    with lock:
                        statuses[status] = statuses.get(status, 0) + 1
            except (ConnectionError, ssl.SSLError, OSError, ValueError):
                pass
            finally:
                stream.close()
        if first:
            started.wait()

    threads = [threading.Thread(target=spray, args=(i,), daemon=True) for i in range(arguments.count)]
    for thread in threads:
        thread.start()
    started.wait()
    print("holding", flush=True)
    for thread in threads:
        thread.join()
    print(json.dumps({"statuses": {str(status): count for status, count in sorted(statuses.items())}}))


def long_paths():
    """`count` kept-alive connections from 127.0.0.1, each asking GET / and `kib` KiB of "A" over and over, one
    request at a time, for `seconds`: how many were answered, and with which statuses."""
    streams = [connect(timeout=10.0) for _ in range(arguments.count)]
    request = b"GET /" + b"A" * (arguments.kib * 1000) + b" HTTP/1.1\r\nHost: " + HOST.encode() + b"\r\n\r\n"
    answered, statuses = 0, {}
    end = time.monotonic() + arguments.seconds
    while time.monotonic() < end:
        for stream in streams:
            stream.sendall(request)
        for stream in streams:
            status = read_answer(stream)[0]
            statuses[str(status)] = statuses.get(str(status), 0) + 1
            answered += 1
    print(json.dumps({"answered": answered, "statuses": statuses}))


def refused_while_sending():
    """--count clients, one after another, each announce a body of 8 MiB with no login, send a piece of it and, once
    the refusal has come, send two more pieces 20 ms apart, as a client does that has not yet looked for an answer
    (curl sends on until its write fails). A server that closes such a connection at once resets it, and the peer's
    system may drop the answer unread; one that holds it, unread, for a moment lets the pieces go. Each client's
    status, whether its pieces went, and whether they were sent later than --seconds after the answer."""
    results = []
    for _ in range(arguments.count):
        with connect(timeout=5.0) as stream:
            head = (f"POST {arguments.path} HTTP/1.1\r\nHost: {HOST}\r\nContent-Type: application/json\r\n"
                    f"Content-Length: {8 << 20}\r\n\r\n").encode()
            stream.sendall(head + b"x" * 32768)
            try:
                status = read_answer(stream)[0]
            except (ConnectionError, ssl.SSLError, OSError, ValueError):
                status = 0
            answered = time.monotonic()
            went = True
            try:
                for _ in range(2):
                    time.sleep(0.02)
                    stream.sendall(b"x" * 16384)
            except (ConnectionError, ssl.SSLError, OSError):
                went = False
            results.append({"status": status, "went": went,
                            "late": time.monotonic() - answered > arguments.seconds})
    print(json.dumps({"results": results}))


{"half-bodies": half_bodies, "logged-bodies": logged_bodies, "json-bodies": json_bodies, "trickle": trickle, "whole-bodies": whole_bodies, "login-timing": login_timing,
 "conflicting-lengths": conflicting_lengths, "wrong-logins": wrong_logins, "idle-and-slow": idle_and_slow, "descriptor-limit": descriptor_limit,
 "per-address": per_address, "pipelined": pipelined, "slow-headers": slow_headers,
 "long-headers": long_headers, "idle-user": idle_user, "answered": answered, "name-spray": name_spray, "unread-answers": unread_answers, "unread-downloads": unread_downloads,
 "refused-while-sending": refused_while_sending, "long-paths": long_paths}[arguments.scenario]()
