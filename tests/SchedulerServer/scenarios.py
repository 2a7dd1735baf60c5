"""Scenarios against a running scheduler server: python3 scenarios.py PORT NAME [ARGUMENTS...]

Each prints what it found as one line of JSON, last. The entity XML is written and read here with the standard
library alone, from the server's file format: an "Entities" document of entities with an "id" and their attributes.
"""

import functools
import json
import os
import socket
import struct
import sys
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "SolverQueue"))
import queue_client  # noqa: E402
from queue_client import frame  # noqa: E402

# The queue's frame client, naming this program in its Hello.
Client = functools.partial(queue_client.Client, program="scheduler-test")

PORT = int(sys.argv[1])


def entities(*xml):
    return '<?xml version="1.0" encoding="UTF-8"?>\n<Entities version="1">' + "".join(xml) + "</Entities>"


def task(task_id, name, token="", kind="Solve Model", extra=""):
    return (f'<Task id="{task_id}"><Name>{name}</Name><Task_Type>{kind}</Task_Type><User>ann</User>'
            f"<Token>{token}</Token>{extra}</Task>")


def template(template_id, name):
    return f'<Inventory_Template id="{template_id}"><Name>{name}</Name></Inventory_Template>'


def task_list(client):
    """The scheduler's ID and [(id, name, last run)] of its tasks, and the names of its templates."""
    name, payload = client.wait("TaskList")
    assert name == "TaskList", name
    root = ET.fromstring(payload[0])
    scheduler = root.find("Scheduler")
    tasks = [(t.get("id"), t.findtext("Name", ""), t.findtext("Last_Run", "")) for t in scheduler.iter("Task")]
    templates = [t.findtext("Name", "") for t in scheduler.iter("Inventory_Template")]
    return {"scheduler": scheduler.get("id"), "tasks": tasks, "templates": templates}


def edits():
    """Every change reaches every client as the same "TaskList"; the asker and a watcher compare."""
    asker, watcher = Client(PORT), Client(PORT, user="bob")
    for client in (asker, watcher):
        client.wait("ServerVersion")
    seen = {}

    def step(label, name, payload):
        asker.send(name, payload)
        mine, theirs = task_list(asker), task_list(watcher)
        seen[label] = {"same": mine == theirs, **mine}

    step("add", "AddNewHPCSolveTask", [entities(task("t1", "Nightly", token="tok-SECRET-4711"))])
    step("add taken id", "AddNewTaskEntity", [entities(task("t1", "Gateway", kind="OrvixGateway Synchronise"))])
    ids = [t[0] for t in seen["add taken id"]["tasks"]]
    step("duplicate", "DuplicateTasks", [ids[0]])
    step("duplicate none", "DuplicateTasks", [""])
    step("modify", "ModifiedEntities", [entities(task("t1", "Nightly renamed", token="tok-SECRET-4711"))])
    step("template", "AddNewInventoryTemplate", [entities(template("i1", "Racks"))])
    step("modify template", "ModifiedEntities", [entities(template("i1", "Racks and PDUs"))])
    step("move task to scheduler", "MovedEntity", [ids[1], seen["add"]["scheduler"]])
    step("delete", "DeleteTasks", [",".join(ids[:1])])
    step("delete template", "DeleteTasks", ["i1"])
    print(json.dumps(seen))


def hostile():
    """Requests that name what is not there, or the wrong thing, or carry no entity XML, change nothing."""
    client = Client(PORT)
    client.wait("ServerVersion")
    client.send("GetTaskList")
    before = task_list(client)
    tasks = before["tasks"]
    requests = {
        "modify unknown": ("ModifiedEntities", [entities(task("nobody", "X"))]),
        "modify as other type": ("ModifiedEntities", [entities(template(tasks[0][0], "X"))]),
        "modify half unknown": ("ModifiedEntities", [entities(task(tasks[0][0], "Y"), task("nobody", "Z"))]),
        "modify to no name": ("ModifiedEntities", [entities(task(tasks[0][0], "  "))]),
        "delete unknown": ("DeleteTasks", [tasks[0][0] + ",nobody"]),
        "delete scheduler": ("DeleteTasks", [before["scheduler"]]),
        "duplicate unknown": ("DuplicateTasks", ["nobody"]),
        "run unknown": ("RunTasks", ["nobody"]),
        "move into nothing": ("MovedEntity", [tasks[0][0], "nobody"]),
        "move scheduler": ("MovedEntity", [before["scheduler"], tasks[0][0]]),
        "add two": ("AddNewTaskEntity", [entities(task("n1", "A"), task("n2", "B"))]),
        "add template as task": ("AddNewTaskEntity", [entities(template("n3", "T"))]),
        "add malformed": ("AddNewHPCSolveTask", ["<Entities><Task id='x'>"]),
        "add unknown attribute": ("AddNewTaskEntity", [entities('<Task id="n4"><Colour>red</Colour></Task>')]),
        "add bad choice": ("AddNewTaskEntity", [entities(task("n5", "A", kind="Bake Cake"))]),
        "add random": ("AddNewTaskEntity", [bytes(range(256)) * 4]),
    }
    seen = {}
    for label, (name, payload) in requests.items():
        client.send(name, payload)
        seen[label] = task_list(client) == before
    # Random bytes as a frame: the connection closes, and the server still serves others.
    noise = socket.create_connection(("127.0.0.1", PORT), timeout=10)
    noise.sendall(frame("Hello", ["x", "y", "z", "2", "20230101"]) + b"\xff" * 64 + bytes(range(256)))
    try:
        while noise.recv(65536):
            pass
        seen["noise"] = "closed"
    except socket.timeout:
        seen["noise"] = "open"
    other = Client(PORT)
    other.wait("ServerVersion")
    other.send("GetTaskList")
    seen["serves on"] = task_list(other) == before
    print(json.dumps(seen))


def intrude(owner):
    """Every request of the scheduler from this process's account, whose hello claims the owner's: what came back,
    and whether any of it shows a task, a template or a token."""
    client = Client(PORT, user=owner)
    client.wait("ServerVersion")
    requests = [
        ("GetTaskList", ""),
        ("GetHPCQueueInfo", ""),
        ("AddNewHPCSolveTask", [entities(task("x1", "Planted", token="tok-PLANTED"))]),
        ("AddNewTaskEntity", [entities(task("x2", "Planted", kind="OrvixGateway Synchronise"))]),
        ("AddNewInventoryTemplate", [entities(template("x3", "Planted"))]),
        ("ModifiedEntities", [entities(task("t1", "Stolen", token="tok-PLANTED"))]),
        ("MovedEntity", ["t1", "t1"]),
        ("DuplicateTasks", ["t1"]),
        ("RunTasks", ["t1"]),
        ("DeleteTasks", ["t1"]),
        ("GetStatus", ""),
        ("GetServerLog", ""),
        ("GetServerDiagnostics", ""),
        ("GetServerTopology", ""),
        ("setFileReceiveLocation", "/tmp"),
    ]
    for name, payload in requests:
        client.send(name, payload)
    received, shown = [], False
    client.sock.settimeout(3)
    try:
        while True:
            name, payload = client._read()
            received.append(f"{name}={payload}" if isinstance(payload, int) else name)
            parts = payload if isinstance(payload, list) else [payload]
            text = b"".join(p if isinstance(p, bytes) else str(p).encode() for p in parts)
            shown = shown or any(word in text for word in (b"Nightly", b"tok-", b"enciphered", b"<Task"))
    except (socket.timeout, EOFError, OSError):
        pass
    print(json.dumps({"requests": len(requests), "received": received, "shown": shown}))


def hoard():
    """Begins a frame of entity XML that the scheduler would take from its owner (2 MiB), sends 128 KiB of it and
    waits: whether the server closed the connection, and what it said."""
    client = Client(PORT)
    client.wait("ServerVersion")
    name = b"ModifiedEntities"
    size = 2 << 20
    client.sock.sendall(struct.pack(">I", size) + struct.pack(">H", len(name)) + name + b"\x00" + b"x" * (128 << 10))
    said = ""
    try:
        got, payload = client.wait("Error:", timeout=10)
        said = payload if got == "Error:" else ""
        client.sock.settimeout(5)
        closed = client.sock.recv(1) == b""
    except (EOFError, ConnectionResetError):
        closed = True
    except socket.timeout:
        closed = False
    print(json.dumps({"said": said, "closed": closed}))


def tasks():
    """The task list, as the owner sees it."""
    client = Client(PORT)
    client.wait("ServerVersion")
    client.send("GetTaskList")
    print(json.dumps(task_list(client)))


def add(task_id, name, kind, *rest):
    """Adds one task; rest: its token, then further attribute XML."""
    client = Client(PORT)
    client.wait("ServerVersion")
    token = rest[0] if rest else ""
    extra = rest[1] if len(rest) > 1 else ""
    client.send("AddNewHPCSolveTask", [entities(task(task_id, name, token=token, kind=kind, extra=extra))])
    listed = task_list(client)
    # What the asker was told of a change that the server did not take (it comes before the list).
    listed["said"] = [p if isinstance(p, str) else b"".join(p).decode() for n, p in client.kept if n == "ServerError"]
    print(json.dumps(listed))


def add_template(template_id, name):
    """Adds one inventory template."""
    client = Client(PORT)
    client.wait("ServerVersion")
    client.send("AddNewInventoryTemplate", [entities(template(template_id, name))])
    print(json.dumps(task_list(client)))


def modify_scheduler(xml):
    """Replaces the scheduler with the given entity XML of it (its ID is filled in)."""
    client = Client(PORT)
    client.wait("ServerVersion")
    client.send("GetTaskList")
    scheduler = task_list(client)["scheduler"]
    client.send("ModifiedEntities", [entities(xml.replace("SCHEDULER", scheduler))])
    print(json.dumps(task_list(client)))


def run(*ids):
    """Runs the tasks and waits until none is waiting or running; prints the last runs by task name."""
    client = Client(PORT)
    client.wait("ServerVersion")
    client.send("RunTasks", [",".join(ids)])
    deadline = time.time() + 120
    while time.time() < deadline:
        state = task_list(client)
        runs = {t[0]: t[2] for t in state["tasks"] if t[0] in ids}
        if len(runs) != len(ids):
            raise KeyError("not every task is there")
        if runs and all(r.startswith(("Succeeded", "Failed")) for r in runs.values()):
            print(json.dumps(runs))
            return
    raise TimeoutError("the runs did not end")


def queues():
    """The queue list with each queue's name, error and cores."""
    client = Client(PORT)
    client.wait("ServerVersion")
    started = time.time()
    client.send("GetHPCQueueInfo")
    name, payload = client.wait("HPCQueueList", timeout=60)
    root = ET.fromstring(payload[0])
    found = {q.findtext("Name"): {"error": q.findtext("Error", ""),
                                  "cores": q.findtext("CurrentServerData/Number_Of_Cores", "")}
             for q in root.iter("HPC_Queue")}
    found["seconds"] = time.time() - started
    print(json.dumps(found))


globals()[sys.argv[2]](*sys.argv[3:])
