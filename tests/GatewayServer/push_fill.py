"""Fills what a sending system keeps by pushes, from the push interface's description alone:
python3 push_fill.py PORT KEY PROJECT SYSTEM PROPERTIES LENGTH [LISTENERS FRAMED_PORT]

Connects as SYSTEM, adds the room "Hall", then devices of SYSTEM's own, each with PROPERTIES properties of LENGTH
characters, until one is refused or MOST are taken; then pushes its first device again as it was. With LISTENERS, that
many framed clients of the gateway ask for its device list first and never read. Prints one line of JSON: the devices taken, the
refusal, the slowest push, the status of the push again, and the characters that the project (read by the standard
library) holds of each sending system's devices and groups, as the description counts them.
"""

import http.client
import json
import os
import sys
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "SolverQueue"))
import queue_client  # noqa: E402
PORT, KEY, PROJECT, SYSTEM = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
PROPERTIES, LENGTH = int(sys.argv[5]), int(sys.argv[6])
LISTENERS = int(sys.argv[7]) if len(sys.argv) > 7 else 0
# Each device or group counts this beside its texts.
PER_ITEM = 256
MOST = 20


def post(operation, body):
    connection = http.client.HTTPConnection("127.0.0.1", PORT, timeout=60)
    try:
        connection.request("POST", "/" + operation, body=json.dumps(body).encode(),
                           headers={"Authorization": "Bearer " + KEY})
        response = connection.getresponse()
        return response.status, json.loads(response.read())
    finally:
        connection.close()


def characters():
    """{source label: characters} of the project's devices and groups: each PER_ITEM, the values of its texts, the
    names of its own properties, and its curves' names and units."""
    held = {}

    def count(item):
        total = PER_ITEM
        for child in item:
            if child.tag in ("Device", "Device_Group", "Devices", "Device_Groups"):
                continue
            if child.tag == "Measured_Curve":
                total += sum(len((child.findtext(tag) or "").encode()) for tag in ("Name", "Unit_Type", "Unit"))
            elif child.tag == "Custom_Attribute":
                total += len(child.get("name").encode()) + len((child.text or "").encode())
            elif len(child) == 0:
                total += len((child.text or "").encode())
        return total

    for item in ET.parse(PROJECT).getroot().iter():
        if item.tag in ("Device", "Device_Group"):
            label = item.findtext("Data_Source_Label", "")
            held[label] = held.get(label, 0) + count(item)
    return held


def main():
    listeners = []
    if LISTENERS:
        for _ in range(LISTENERS):
            listener = queue_client.Client(int(sys.argv[8]), program="gateway-test")
            listener.wait("ServerVersion")
            listener.send("GetDeviceList")
            listeners.append(listener)
    status, answer = post("connect", {"sendingSystemId": SYSTEM})
    assert status == 200, (status, answer)
    connection_id = answer["connectionId"]
    status, answer = post("addRoom", {"connectionId": connection_id, "name": "Hall"})
    assert status == 200, (status, answer)

    def device(number):
        properties = {"Unique ID": "%s-%d" % (SYSTEM, number), "Device Type": "Cabinet"}
        for index in range(PROPERTIES):
            properties["P%d" % index] = ("%s %d %d " % (SYSTEM, number, index)).ljust(LENGTH, "v")
        return {"connectionId": connection_id, "room": "Hall", "properties": properties}

    taken, slowest, refusal = 0, 0.0, None
    while refusal is None and taken < MOST:
        began = time.monotonic()
        status, answer = post("addDevice", device(taken + 1))
        slowest = max(slowest, time.monotonic() - began)
        if status == 200:
            taken += 1
        else:
            refusal = [status, answer.get("error", "")]
    again = post("addDevice", device(1))[0] if taken else 0
    print(json.dumps({"taken": taken, "refusal": refusal, "slowest": slowest, "again": again,
                      "characters": characters()}))


main()
