"""Sends pushes with random texts in every field for a while, beside a second sending system whose small requests must
be answered throughout: python3 push_fuzz.py PORT KEY SECONDS [SEED]

Each text is random: bytes of every value, control characters, NUL, noncharacters and surrogates as JSON escapes and
raw, long runs, and plain words. Every push must be answered, none with a failure of the server's own (5xx), and the
other system's room list must be answered 200 each time. Prints one line of JSON: the pushes sent, their statuses,
those not answered or refused without a field, and the other system's slowest answer in seconds.
"""

import http.client
import json
import random
import sys
import threading
import time

PORT, KEY, SECONDS = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
SEED = int(sys.argv[4]) if len(sys.argv) > 4 else int(time.time())
MARK = "@@TEXT@@"


def post(operation, body, timeout=30):
    """(status, answer as JSON); status 0 when nothing answers."""
    connection = http.client.HTTPConnection("127.0.0.1", PORT, timeout=timeout)
    try:
        connection.request("POST", "/" + operation, body=body,
                           headers={"Authorization": "Bearer " + KEY, "Content-Type": "application/json"})
        response = connection.getresponse()
        data = response.read()
        try:
            return response.status, json.loads(data)
        except ValueError:
            return response.status, {"raw": data.decode("utf-8", "replace")}
    except OSError as failure:
        return 0, {"error": "no answer: %s" % failure}
    finally:
        connection.close()


def requests(connection_id):
    """Each operation with a body that its description takes."""
    return [
        ("addRoom", {"connectionId": connection_id, "name": "Hall", "uniqueId": "hall", "location": "Floor 2"}),
        ("addDeviceGroup", {"connectionId": connection_id, "room": "Hall", "ownerType": "Room", "ownerId": "Hall",
                            "properties": {"Group Name": "Row A", "Unique ID": "row-a", "Group Type": "Row",
                                           "Location": "North", "Note": "spare"}}),
        ("addDevice", {"connectionId": connection_id, "room": "Hall", "ownerType": "Row", "ownerId": "row-a",
                       "properties": {"Device Name": "Cabinet 1", "Unique ID": "cab-1", "Device Type": "Cabinet",
                                      "IP Address": "10.0.0.1", "Note": "spare"}}),
        ("addMonitoredValues", {"connectionId": connection_id, "room": "Hall", "deviceUniqueId": "cab-1",
                                "deviceType": "Cabinet", "valueName": "Power", "unitType": "Power", "unitValue": "kW",
                                "samples": [[3.5, 1767225600]]}),
        ("getRoomList", {"connectionId": connection_id}),
        ("getDeviceList", {"connectionId": connection_id, "room": "Hall", "deviceType": "Cabinet"}),
    ]


def random_text(rng):
    """Bytes as they stand in a JSON string."""
    kind = rng.randrange(6)
    if kind == 0:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(1, 40))).replace(b'"', b"'").replace(b"\\", b"/")
    if kind == 1:
        return b"".join(b"\\u%04x" % rng.choice([0, 1, 0x1f, 0x7f, 0xd800, 0xdc00, 0xfffe, 0xffff,
                                                   rng.randrange(0x10000)]) for _ in range(rng.randrange(1, 8)))
    if kind == 2:
        return bytes(rng.choice([0, 1, 2, 0x1b, 0x7f]) for _ in range(rng.randrange(1, 8)))
    if kind == 3:
        return rng.choice([b"\xc0\xaf", b"\xe0\x80\xaf", b"\xed\xa0\x80", b"\xe2\x82", b"\xf4\x90\x80\x80", b"\xef\xbf\xbe"])
    if kind == 4:
        return "".join(chr(rng.randrange(0x20, 0x3000)) for _ in range(rng.randrange(1, 300))).encode().replace(
            b'"', b"'").replace(b"\\", b"/")
    return rng.choice([b"", b" ", b"a.b", b"Hall", b"x" * rng.randrange(1, 5000)])


def mutated(rng, body):
    """The body with a MARK in one or more of its texts (values or property names) and the field chosen first."""
    body = json.loads(json.dumps(body))
    for _ in range(rng.randint(1, 3)):
        fields = [f for f in body if f != "connectionId"] or list(body)
        field = rng.choice(fields if rng.random() < 0.9 else list(body))
        value = body[field]
        if isinstance(value, dict):
            name = rng.choice(list(value))
            if rng.random() < 0.3:
                value["zq" + MARK + str(rng.random())] = value.pop(name)
            else:
                value[name] = "zq" + MARK + value[name]
        elif isinstance(value, str):
            body[field] = "zq" + MARK + value
    return json.dumps(body, ensure_ascii=False).encode()


def main():
    rng = random.Random(SEED)
    status, answer = post("connect", json.dumps({"sendingSystemId": "fuzzed"}).encode())
    assert status == 200, (status, answer)
    fuzzed = answer["connectionId"]
    status, answer = post("connect", json.dumps({"sendingSystemId": "other"}).encode())
    assert status == 200, (status, answer)
    other = answer["connectionId"]
    for operation, body in requests(fuzzed) + requests(other):
        status, answer = post(operation, json.dumps(body).encode())
        assert status == 200, (operation, status, answer)

    stop = threading.Event()
    other_seen = {"asked": 0, "wrong": [], "worst": 0.0}

    def other_system():
        while not stop.is_set():
            began = time.monotonic()
            status, answer = post("getRoomList", json.dumps({"connectionId": other}).encode(), timeout=10)
            other_seen["worst"] = max(other_seen["worst"], time.monotonic() - began)
            other_seen["asked"] += 1
            if status != 200:
                other_seen["wrong"].append([status, str(answer)[:200]])
            time.sleep(0.05)

    beside = threading.Thread(target=other_system, daemon=True)
    beside.start()
    statuses, wrong = {}, []
    end = time.monotonic() + SECONDS
    try:
        fuzz(rng, fuzzed, end, statuses, wrong)
    finally:
        stop.set()
        beside.join()
    print(json.dumps({"seed": SEED, "sent": sum(statuses.values()), "statuses": statuses, "wrong": wrong[:20],
                      "other": other_seen}))


def fuzz(rng, fuzzed, end, statuses, wrong):
    """Random pushes until the end, or until one is not answered."""
    while time.monotonic() < end:
        operation, body = rng.choice(requests(fuzzed))
        data = mutated(rng, body)
        while MARK.encode() in data:
            data = data.replace(MARK.encode(), random_text(rng), 1)
        status, answer = post(operation, data)
        statuses[str(status)] = statuses.get(str(status), 0) + 1
        if status == 0 or status >= 500:
            wrong.append([operation, repr(data[:300]), status, json.dumps(answer)[:300]])
            if status == 0:
                break


main()
