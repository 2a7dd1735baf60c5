"""What a client of the queue does, step by step; each scenario prints one JSON line of what it saw."""

import json
import os
import re
import sys
import time
from xml.sax.saxutils import escape

import queue_client

CHUNK = 1 << 20


def options(**values):
    """A "Job Submit Options" entity in the entity XML."""
    body = "".join("<%s>%s</%s>" % (name, escape(str(value)), name) for name, value in values.items())
    return "<Job_Submit_Options>%s</Job_Submit_Options>" % body


def job_id(entity_xml):
    found = re.search(rb"<JobId>([^<]*)</JobId>", entity_xml)
    return found.group(1).decode() if found else ""


def add(client, **values):
    client.send("addJob", [options(**values)])
    name, payload = client.wait("JobAdded") if True else None
    if name == "JobAdded":
        return job_id(payload[0]) if payload else ""
    raise RuntimeError("%s %r" % (name, payload))


def upload(client, path, remote):
    size = os.path.getsize(path)
    client.send("FileStart", [remote, str(size)])
    name, payload = client.wait("FileAccepted")
    if name != "FileAccepted":
        return "refused: %r" % (payload,)
    with open(path, "rb") as source:
        while True:
            chunk = source.read(CHUNK)
            if not chunk:
                break
            client.send("FileChunk", [remote.encode(), chunk])
    client.send("FileEnd", [remote])
    return "sent"


def follow(client, job, timeout=300):
    """The job's states and receive states until it ends."""
    states, receive = [], []
    deadline = time.time() + timeout
    while time.time() < deadline:
        for name, payload in list(client.kept):
            pass
        name, payload = next_message(client, deadline)
        if name == "JobState":
            fields = payload.split("|")
            if fields[0] == job:
                states.append([fields[1], int(fields[3])])
                if fields[1] in ("Finished", "Failed", "Cancelled"):
                    return states, receive
        elif name == "JobReceiveState":
            fields = payload.split("|")
            if fields[0] == job:
                receive.append(fields[1])
    raise TimeoutError("the job did not end")


def next_message(client, deadline):
    if client.kept:
        return client.kept.pop(0)
    client.sock.settimeout(max(0.1, deadline - time.time()))
    return client._read()


def progress_cache(client, job, piece=65536):
    joined = b""
    while True:
        client.send("requestProgressCache", "%s|%d|%d" % (job, len(joined), piece))
        name, payload = client.wait("ProgressCache")
        data = payload[0]
        header = data.split(b"|", 4)
        first, length, total = int(header[1]), int(header[2]), int(header[3])
        state_and_bytes = header[4]
        digits = re.match(rb"\d+", state_and_bytes).group(0)
        chunk = state_and_bytes[len(digits):]
        assert len(chunk) == length and first == len(joined)
        joined += chunk
        if length == 0 or len(joined) >= total:
            return joined


def retrieve(client, job, target):
    client.send("retreiveJob", job)
    name, result = client.wait("retreiveRequestResult")
    if result != 1:
        return result
    name, start = client.wait("FileStart")
    remote = start[0]
    client.send("FileAccepted", [remote])
    with open(target, "wb") as out:
        while True:
            name, payload = next_message(client, time.time() + 120)
            if name == "FileChunk" and payload[0] == remote:
                out.write(payload[1])
            elif name == "FileEnd" and payload[0] == remote:
                return 1
            elif name == "FileError":
                return "error %r" % (payload,)
            else:
                client.kept.append((name, payload))


def copied(port, archive, out):
    client = queue_client.Client(port)
    client.send("setProjectFlags", 1)
    job = add(client, Original_File_Name="/home/ann/models/duct.zip", Remote_File_Name="duct.zip",
              Version_Folder="v1", Version_Name="First", Copy_To_Server="Yes", Number_Of_Cores=1, Job_Name="duct")
    sent = upload(client, archive, "/ann@desk7/duct.zip/v1/duct.zip")
    states, receive = follow(client, job)
    fetched = retrieve(client, job, os.path.join(out, "retrieved.zip"))
    with open(os.path.join(out, "cache.bin"), "wb") as cache:
        cache.write(progress_cache(client, job))
    print(json.dumps({"job": job, "sent": sent, "states": states, "receive": receive, "retrieved": fetched}))


def shared(port, archive):
    client = queue_client.Client(port)
    job = add(client, Original_File_Name=archive, Remote_File_Name=archive, Version_Folder="shared",
              Copy_To_Server="No", Number_Of_Cores=1)
    states, receive = follow(client, job)
    print(json.dumps({"job": job, "states": states}))


if __name__ == "__main__":
    port = int(sys.argv[1])
    scenario = sys.argv[2]
    globals()[scenario](port, *sys.argv[3:])
