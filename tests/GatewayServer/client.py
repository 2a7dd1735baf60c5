"""A client of the gateway server, from the frame's description alone: python3 client.py PORT SCENARIO [ARGUMENTS...]

Each scenario prints what it found as one line of JSON, last. Entity XML is read with the standard library.
"""

import functools
import json
import os
import sys
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "SolverQueue"))
import queue_client  # noqa: E402

Client = functools.partial(queue_client.Client, program="gateway-test")
PORT = int(sys.argv[1])


def data_sources(client):
    """[(id, name, type, last outcome)] of the "DataSourceList" that comes next."""
    name, payload = client.wait("DataSourceList")
    assert name == "DataSourceList", (name, payload)
    root = ET.fromstring(payload[0])
    return [(s.get("id"), s.findtext("Name", ""), s.findtext("Data_Source_Type", ""),
             s.findtext("Synchronisation/Last_Outcome", "")) for s in root.iter("Data_Source")]


def samples(curve):
    """ "seconds,value;..." of a curve's text "x,y,x,y <h,>", x in hours (or in seconds) since 1970."""
    text, _, units = curve.partition("<")
    numbers = [float(n) for n in text.replace(",", " ").split()]
    scale = 3600 if units.startswith("h") else 1
    return ";".join(f"{round(x * scale)},{y:g}" for x, y in zip(numbers[0::2], numbers[1::2]))


def devices(client):
    """{unique ID or name: {tag: text}} of every device in the "DeviceList" that comes next, with its owner."""
    name, payload = client.wait("DeviceList")
    assert name == "DeviceList", (name, payload)
    root = ET.fromstring(payload[0])
    found = {}

    def visit(element, owner):
        for child in element:
            if child.tag in ("Device", "Device_Group"):
                key = child.findtext("Unique_ID") or child.findtext("Name", "")
                if child.tag == "Device":
                    values = {c.tag if c.tag != "Attribute" else c.get("name"): (c.text or "")
                              for c in child if c.tag not in ("Device", "Measured_Curve", "Devices", "Measured_Curves")}
                    values["owner"] = owner
                    values["samples"] = {c.findtext("Name", ""): samples(c.findtext("Value_Curve", ""))
                                         for c in child.iter("Measured_Curve")}
                    found[key] = values
                visit(child, key)
            elif child.tag in ("Devices", "Device_Groups"):
                visit(child, owner)

    visit(root, "")
    return found


def add(source_xml):
    """Adds the source and prints its ID and the list that every client was sent."""
    client = Client(PORT)
    client.wait("ServerVersion")
    client.send("AddNewDataSource", ['<Entities version="1">' + source_xml + "</Entities>"])
    listed = data_sources(client)
    status = client.wait("DataSourceStatus")[1]
    print(json.dumps({"sources": listed, "status": [item.decode() for item in status]}))


def run(source_id, kind):
    """Runs the source; prints its status and the devices that every client was then sent."""
    client = Client(PORT)
    client.wait("ServerVersion")
    client.send("RunDataSourceDiscover" if kind == "discover" else "RunDataSourceMonitor", [source_id])
    name, status = client.wait("DataSourceStatus")
    client.send("GetDeviceList")
    print(json.dumps({"status": [item.decode() for item in status], "devices": devices(client)}))


def delete(source_id):
    client = Client(PORT)
    client.wait("ServerVersion")
    client.send("DeleteDataSource", [source_id])
    print(json.dumps({"sources": data_sources(client)}))


def update(source_id, source_xml):
    """Replaces the source's options, as a configured source is sent; prints the list that every client was sent."""
    client = Client(PORT)
    client.wait("ServerVersion")
    client.send("UpdatedDataSource", [source_id, '<Entities version="1">' + source_xml + "</Entities>"])
    print(json.dumps({"sources": data_sources(client)}))


def listing():
    client = Client(PORT)
    client.wait("ServerVersion")
    client.send("GetDataSourceList")
    sources = data_sources(client)
    client.send("GetDeviceList")
    print(json.dumps({"sources": sources, "devices": devices(client)}))


def count():
    """The number of devices that the gateway holds, each copy counted: a listing keys them by name."""
    client = Client(PORT)
    client.wait("ServerVersion")
    client.send("GetDeviceList")
    name, payload = client.wait("DeviceList")
    assert name == "DeviceList", (name, payload)
    print(json.dumps({"devices": sum(1 for _ in ET.fromstring(payload[0]).iter("Device"))}))


def hostile():
    """Requests that carry no entity XML, the wrong entity or an unknown ID: each is refused, nothing changes."""
    client = Client(PORT)
    client.wait("ServerVersion")
    refusals = []
    for name, payload in [("AddNewDataSource", ["<Entities"]),
                          ("AddNewDataSource", ['<Entities version="1"><Device_Group/></Entities>']),
                          ("DeleteDataSource", ["no-such-source"]),
                          ("RunDataSourceDiscover", ["no-such-source"]),
                          ("UpdatedDataSource", ["no-such-source", "<Entities/>"])]:
        client.send(name, payload)
        refusals.append(client.wait("ServerError")[1])
    print(json.dumps({"refusals": refusals}))


def tree(xml):
    """{unique ID or name: {"id", "type", "owner", "name", "model", "source", "curves"}} of every group and device in a
    device list's XML, "owner" the key of the group or device that holds it ("" at the top), "curves" {name: [id, unit,
    samples]}."""
    found = {}

    def visit(element, owner):
        for child in element:
            if child.tag in ("Device", "Device_Group"):
                key = child.findtext("Unique_ID") or child.findtext("Name", "")
                found[key] = {"id": child.get("id"), "type": child.tag, "owner": owner,
                              "name": child.findtext("Name", ""), "model": child.findtext("Model", ""),
                              "source": child.findtext("Data_Source_ID", ""),
                              "curves": {c.findtext("Name", ""): [c.get("id"), c.findtext("Unit", ""),
                                                                  samples(c.findtext("Value_Curve", ""))]
                                         for c in child.iter("Measured_Curve")}}
                visit(child, key)
            elif child.tag in ("Devices", "Device_Groups"):
                visit(child, owner)

    visit(ET.fromstring(xml), "")
    return found


def request(name, *items):
    """Sends one request; prints the refusal ("" for none) and the groups and devices of the "DeviceList" that
    answers it."""
    client = Client(PORT)
    client.wait("ServerVersion")
    client.send(name, list(items))
    refusal = ""
    kind, payload = client.wait(("DeviceList", "ServerError"))
    if kind == "ServerError":
        refusal = payload
        kind, payload = client.wait("DeviceList")
    print(json.dumps({"refused": refusal, "items": tree(payload[0])}))


def burst(count):
    """Sends "CreateTemperatureSensor" for the loggers S1 to S<count> at once, then waits for each answer; prints the
    refusals."""
    client = Client(PORT)
    client.wait("ServerVersion")
    for n in range(1, int(count) + 1):
        client.send("CreateTemperatureSensor", [f"S{n}", f"Logger {n}", f"{n},20 <m,C>", "", ""])
    refusals = []
    for _ in range(int(count)):
        kind, payload = client.wait(("DeviceList", "ServerError"))
        if kind == "ServerError":
            refusals.append(payload)
            client.wait("DeviceList")
    print(json.dumps({"refused": refusals}))


def sensor_texts():
    """Sends "CreateTemperatureSensor" with each of its texts holding a control character, NUL, a byte that begins no
    UTF-8 sequence or an overlong form, then a sensor whose texts are plain; prints the refusals and the devices of the
    list that answers the last."""
    client = Client(PORT)
    client.wait("ServerVersion")
    plain = [b"S1", b"Logger 1", b"1,20 <m,C>", b"Acme", b"T1"]
    refusals = []
    for index in (0, 1, 3, 4):
        for text in (b"\x01", b"\x00", b"\xff", b"\xc0\xaf"):
            items = list(plain)
            items[index] = b"zq" + text
            client.send("CreateTemperatureSensor", items)
            kind, payload = client.wait(("DeviceList", "ServerError"))
            refusals.append(payload if kind == "ServerError" else "")
            if kind == "ServerError":
                client.wait("DeviceList")
    client.send("CreateTemperatureSensor", plain)
    kind, payload = client.wait(("DeviceList", "ServerError"))
    print(json.dumps({"refused": refusals, "devices": devices(client) if kind == "ServerError" else
                      sorted(e.findtext("Unique_ID", "") for e in ET.fromstring(payload[0]).iter("Device"))}))


def timed_list():
    """Asks for the device list; prints how many seconds its answer took and how many bytes it held."""
    client = Client(PORT)
    client.wait("ServerVersion")
    began = time.monotonic()
    client.send("GetDeviceList")
    name, payload = client.wait("DeviceList")
    assert name == "DeviceList", (name, payload)
    print(json.dumps({"seconds": time.monotonic() - began, "bytes": len(payload[0])}))


OPTIONS = {"templates": ("SNMPTemplates", "UpdatedSNMPTemplates", "GetSNMPTemplates"),
           "web": ("WebServiceOptions", "UpdatedWebServiceOptions", "GetWebServiceOptions"),
           "storage": ("StorageOptions", "UpdatedStorageOptions", "GetStorageOptions")}


def options(kind, xml=None):
    """Sends the SNMP templates, the web-service or the storage options when given, then asks for them; prints the
    names and values of the entities that came back, as the standard library reads them."""
    client = Client(PORT)
    client.wait("ServerVersion")
    answer, update, get = OPTIONS[kind]
    if xml is not None:
        client.send(update, ['<Entities version="1">' + xml + "</Entities>"])
        reply = client.wait((answer, "ServerError"))
        if reply[0] in ("ServerError", "Error:"):
            print(json.dumps({"refused": reply[1]}))
            return
    client.send(get)
    name, payload = client.wait(answer)
    if name == "Error:":
        print(json.dumps({"refused": payload}))
        return
    root = ET.fromstring(payload[0])
    print(json.dumps({"entities": [{c.tag: (c.text or "") for c in entity if len(c) == 0} for entity in root]}))


{"add": add, "run": run, "update": update, "delete": delete, "listing": listing, "count": count, "hostile": hostile,
 "options": options, "request": request, "burst": burst, "sensor-texts": sensor_texts,
 "timed-list": timed_list}[sys.argv[2]](*sys.argv[3:])
