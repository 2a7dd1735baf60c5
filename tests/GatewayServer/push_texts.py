"""Sends every text field of every push request with each text that the gateway's project cannot hold, from the push
interface's description alone: python3 push_texts.py PORT KEY PROJECT

Each must be answered 400 with an error that names its field, and the gateway must answer the next request; at the end
the requests as they are described are taken, and the project file (read by the standard library) holds nothing of the
refused ones. Prints one line of JSON: the cases sent, those answered otherwise, and what the project kept of them.
"""

import http.client
import json
import sys
import xml.etree.ElementTree as ET

PORT, KEY, PROJECT = int(sys.argv[1]), sys.argv[2], sys.argv[3]
MARK = "@@TEXT@@"
# As they stand in a body: the JSON escapes of a control character, NUL, the last control character, a noncharacter
# and a lone surrogate; a control character and NUL raw; a byte that begins no UTF-8 sequence, overlong forms of "/"
# in two and three bytes, the encoding of a surrogate, and a sequence cut short.
TEXTS = [b"\\u0001", b"\\u0000", b"\\u001f", b"\\uffff", b"\\ud800", b"\x01", b"\x00", b"\xff", b"\xc0\xaf",
         b"\xe0\x80\xaf", b"\xed\xa0\x80", b"\xe2\x82"]


def post(operation, body):
    """(status, answer as JSON); status 0 when nothing answers."""
    connection = http.client.HTTPConnection("127.0.0.1", PORT, timeout=30)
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
        ("connect", {"sendingSystemId": "fuzzed", "sendingSystemVersion": "1", "dataSourceName": "Fuzzed"}),
        ("addRoom", {"connectionId": connection_id, "name": "Hall", "uniqueId": "hall", "location": "Floor 2"}),
        ("addDeviceGroup", {"connectionId": connection_id, "room": "Hall", "ownerType": "Room", "ownerId": "Hall",
                            "properties": {"Group Name": "Row A", "Unique ID": "row-a", "Group Type": "Row",
                                           "Location": "North", "Orientation": "East", "Manufacturer": "Acme",
                                           "Model": "R1", "Note": "spare"}}),
        ("addDevice", {"connectionId": connection_id, "room": "Hall", "ownerType": "Row", "ownerId": "row-a",
                       "properties": {"Device Name": "Cabinet 1", "Unique ID": "cab-1", "Device Type": "Cabinet",
                                      "IP Address": "10.0.0.1", "Note": "spare"}}),
        ("addMonitoredValues", {"connectionId": connection_id, "room": "Hall", "deviceUniqueId": "cab-1",
                                "deviceType": "Cabinet", "valueName": "Power", "unitType": "Power", "unitValue": "kW",
                                "samples": [[3.5, 1767225600]]}),
        ("getRoomList", {"connectionId": connection_id}),
        ("getDeviceList", {"connectionId": connection_id, "room": "Hall", "deviceType": "Cabinet"}),
    ]


def cases(connection_id):
    """(operation, body with MARK in one text, what the refusal names) for each text of each request."""
    for operation, body in requests(connection_id):
        for field, value in body.items():
            if isinstance(value, str):
                changed = dict(body, **{field: "zq" + MARK + value})
                yield operation, changed, '\\"%s\\"' % field
            elif field == "properties":
                for name, text in value.items():
                    changed = dict(body, properties=dict(value, **{name: "zq" + MARK + text}))
                    yield operation, changed, '\\"properties/%s\\"' % name
                changed = dict(body, properties=dict(value, **{"zq" + MARK: "v"}))
                yield operation, changed, 'a property in the field \\"properties\\"'


def main():
    status, answer = post("connect", json.dumps({"sendingSystemId": "fuzzed"}).encode())
    assert status == 200, (status, answer)
    connection_id = answer["connectionId"]
    for operation, body in requests(connection_id):
        status, answer = post(operation, json.dumps(body).encode())
        assert status == 200, (operation, status, answer)

    sent, wrong = 0, []
    for operation, body, named in cases(connection_id):
        for text in TEXTS:
            sent += 1
            status, answer = post(operation, json.dumps(body, ensure_ascii=False).encode().replace(MARK.encode(), text))
            # The answer as its bytes stand, escapes and all, so that the field's name is matched as sent.
            written = json.dumps(answer.get("error", answer))
            if status != 400 or named not in written:
                wrong.append([operation, named, repr(text), status, written[:300]])
    # Names that no property may have: blank, or with a ".".
    for operation, body in requests(connection_id):
        if "properties" in body:
            for name in ("", "  ", "Firmware 1.2"):
                sent += 1
                named = dict(body, properties=dict(body["properties"], **{name: "v"}))
                status, answer = post(operation, json.dumps(named).encode())
                written = json.dumps(answer.get("error", answer))
                if status != 400 or 'a property in the field \\"properties\\" is blank' not in written:
                    wrong.append([operation, "properties", repr(name), status, written[:300]])
    alive = [operation for operation, body in requests(connection_id)
             if post(operation, json.dumps(body).encode())[0] == 200]

    kept = []
    for element in ET.parse(PROJECT).getroot().iter():
        for text in [element.text or ""] + list(element.attrib.values()):
            if "zq" in text:
                kept.append(text[:100])
    print(json.dumps({"sent": sent, "wrong": wrong, "alive": alive, "kept": kept}))


main()
