"""What a client of the queue does, step by step; each scenario prints one JSON line of what it saw."""

import hashlib
import hmac
import json
import os
import pwd
import re
import shutil
import socket
import sys
import threading
import time
from xml.sax.saxutils import escape

import queue_client

CHUNK = 1 << 20


def options(**values):
    """A "Job Submit Options" entity in the entity XML."""
    def element(name, value):
        return "<%s>%s</%s>" % (name, escape(str(value)), name)
    copy = values.pop("Copy_to_Server", None)
    body = "".join(element(name, value) for name, value in values.items())
    if copy is not None:
        body += "<File_Transfer_Options>%s</File_Transfer_Options>" % element("Copy_to_Server", copy)
    return "<Job_Submit_Options>%s</Job_Submit_Options>" % body


def job_id(entity_xml):
    found = re.search(rb"<JobId>([^<]*)</JobId>", entity_xml)
    return found.group(1).decode() if found else ""


def add(client, **values):
    client.send("addJob", [options(**values)])
    name, payload = client.wait(("JobAdded", "JobNotAdded"))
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


def follow(client, job, timeout=300, told=None):
    """The job's states and receive states until it ends; `told`, when given, gathers its states and the counts of
    running jobs in the order in which they came."""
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
                if told is not None:
                    told.append([fields[1], int(fields[3])])
                if fields[1] in ("Finished", "Failed", "Cancelled"):
                    return states, receive
        elif name == "updateRunningJobs" and told is not None:
            told.append(["running jobs", payload])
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
        # The state and then the bytes, which are the payload's last `length`: a chunk may begin with a digit.
        state_and_bytes = header[4]
        chunk = state_and_bytes[len(state_and_bytes) - length:] if length else b""
        assert re.fullmatch(rb"\d+", state_and_bytes[:len(state_and_bytes) - length]) and first == len(joined)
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


def copied(port, archive, out, name="duct"):
    client = queue_client.Client(port)
    client.send("setProjectFlags", 1)
    job = add(client, Original_File_Name="/home/ann/models/%s.zip" % name, Remote_File_Name="%s.zip" % name,
              Version_Folder="v1", Version_Name="First", Copy_to_Server="Yes", Number_Of_Cores=1, Job_Name=name)
    sent = upload(client, archive, "/%s@desk7/%s.zip/v1/%s.zip" % (queue_client.ME, name, name))
    states, receive = follow(client, job)
    fetched = retrieve(client, job, os.path.join(out, "retrieved.zip"))
    with open(os.path.join(out, "cache.bin"), "wb") as cache:
        cache.write(progress_cache(client, job))
    print(json.dumps({"job": job, "sent": sent, "states": states, "receive": receive, "retrieved": fetched}))


def cache_answer(port, job, first, maximum):
    """The header of one answer to a request for a slice of a job's progress cache, whose bytes it checks."""
    client = queue_client.Client(port)
    client.send("requestProgressCache", "%s|%s|%s" % (job, first, maximum))
    name, payload = client.wait("ProgressCache")
    fields = payload[0].split(b"|", 4)
    first, length, total = int(fields[1]), int(fields[2]), int(fields[3])
    # The state, then exactly `length` bytes.
    assert re.fullmatch(rb"\d+", fields[4][:len(fields[4]) - length]), fields[4][:40]
    print(json.dumps({"first": first, "length": length, "total": total}))


def remove_running(port, archive):
    """A running job that is asked to go: it is stopped, and goes once its last state has been told."""
    client = queue_client.Client(port)
    watch = Watch(client)
    job = add(client, Original_File_Name=archive, Remote_File_Name=archive, Version_Folder="v", Solve_Options=ENDLESS)
    watch.pump(watch.running(job))
    client.send("removeJob", job)
    told = []
    deadline = time.time() + 120
    while not told or told[-1] != "removed":
        name, payload = next_message(client, deadline)
        if name == "JobState" and payload.split("|")[0] == job:
            told.append(payload.split("|")[1])
        elif name == "JobRemoved" and payload == job:
            told.append("removed")
    print(json.dumps({"job": job, "told": told}))


def failed_transfers(port, archive):
    """An upload that ends short and is then sent whole; the solved model's retrieval refused by the client."""
    client = queue_client.Client(port)
    client.send("setProjectFlags", 1)
    job = add(client, Original_File_Name="/home/ann/models/duct.zip", Remote_File_Name="duct.zip",
              Version_Folder="v1", Version_Name="First", Copy_to_Server="Yes", Number_Of_Cores=1, Job_Name="duct")
    remote = "/%s@desk7/duct.zip/v1/duct.zip" % queue_client.ME
    client.send("FileStart", [remote, "1000"])
    client.wait("FileAccepted")
    client.send("FileChunk", [remote.encode(), b"x" * 10])
    client.send("FileEnd", [remote])
    short = [part.decode() if isinstance(part, bytes) else part for part in client.wait("FileError")[1]]
    sent = upload(client, archive, remote)
    states, receive = follow(client, job)
    client.send("retreiveJob", job)
    retrieved = client.wait("retreiveRequestResult")[1]
    start = client.wait("FileStart")[1]
    client.send("FileError", [start[0], "No room for it here"])
    client.send("Q_isAdmin", "")
    client.wait("A_isAdmin")
    print(json.dumps({"job": job, "short": short, "sent": sent, "states": states, "retrieved": retrieved}))


def shared(port, archive):
    client = queue_client.Client(port)
    job = add(client, Original_File_Name=archive, Remote_File_Name=archive, Version_Folder="shared",
              Copy_to_Server="No", Number_Of_Cores=1)
    told = []
    states, receive = follow(client, job, told=told)
    print(json.dumps({"job": job, "states": states, "told": told}))



def ended(port, archive, end, solve_options, next_options):
    """A shared job of the archive that ends by itself ("-"), or that its owner stops or kills once it has run for a
    while, or stops after another program wrote the archive ("edit", with `<archive>.edit.zip`); then a job of the same
    archive that goes on from what the first one left."""
    client = queue_client.Client(port)
    first = add(client, Original_File_Name=archive, Remote_File_Name=archive, Version_Folder="end",
                Copy_to_Server="No", Number_Of_Cores=1, Solve_Options=solve_options)
    if end != "-":
        watch = Watch(client)
        watch.pump(watch.running(first))
        time.sleep(3)
        if end == "edit":
            # Another program writes the archive by a rename, as editors do, and the owner then stops the job.
            os.replace(archive[:-len(".zip")] + ".edit.zip", archive)
            end = "stop"
        client.send(end + "Job", first)
    states, receive = follow(client, first)
    left = sorted(os.listdir(os.path.dirname(archive)))
    shutil.copyfile(archive, archive[:-len(".zip")] + ".after.zip")
    then = add(client, Original_File_Name=archive, Remote_File_Name=archive, Version_Folder="next",
               Copy_to_Server="No", Number_Of_Cores=1, Solve_Options=next_options)
    next_states, receive = follow(client, then)
    print(json.dumps({"first": states[-1], "left": left, "next": next_states[-1]}))


def hello(port):
    client = queue_client.Client(port)
    _, version = client.wait("ServerVersion")
    _, running = client.wait("updateRunningJobs")
    client.send("Q_isAdmin", "")
    _, admin = client.wait("A_isAdmin")
    print(json.dumps({"version": [item.decode() for item in version], "running": running, "admin": admin}))


def status(port, archive, out):
    client = queue_client.Client(port)
    job = add(client, Original_File_Name=archive, Remote_File_Name=archive, Version_Folder="x", Copy_to_Server="No",
              Manual_Submit="Yes", Job_Name="<script>alert('queue')</script>", Number_Of_Cores=2)
    client.send("GetStatus", "")
    _, text = client.wait("Status")
    with open(os.path.join(out, "status.html"), "w") as page:
        page.write(text)
    client.send("requestCurrentServerData", "")
    _, details = client.wait("CurrentServerData")
    cores = re.search(rb"<Number_Of_Cores>(\d+)</Number_Of_Cores>", details[0]).group(1).decode()
    print(json.dumps({"job": job, "cores": int(cores)}))



def unnamed(port, archive):
    """A manual job of the archive with no name of its own, told how to solve and where to start."""
    client = queue_client.Client(port)
    job = add(client, Original_File_Name=archive, Remote_File_Name=archive, Version_Name="Second layout",
              Version_Folder="x", Copy_to_Server="No", Manual_Submit="Yes", Number_Of_Cores=1, Priority="High",
              Job_Hold_Until="2026-01-01T00:00:00Z", Initialize_From_File=archive + ".start",
              Solve_Options="-solutionControlModifications\nNumber of Iterations=7")
    print(json.dumps({"job": job}))


def shown(port, model=None):
    """What the queue's list and its status show of every job: each record's fields by their tags, and the status;
    with MODEL, what "Q_hasJob" answers of the model in the version folder "x"."""
    client = queue_client.Client(port)
    client.send("setProjectFlags", 0xFF)
    client.wait("setProjectFlagsFinished")
    client.send("requestCurrentQueueData", "")
    name, records = client.wait("CurrentQueueData")
    listed = {}
    for record in records if name == "CurrentQueueData" else []:
        fields = dict((tag.decode(), text.decode()) for tag, text in re.findall(rb"<(\w+)>([^<]*)</\1>", record))
        listed[fields.get("JobId", "")] = fields
    client.send("GetStatus", "")
    _, status = client.wait("Status")
    has = None
    if model is not None:
        client.send("Q_hasJob", [model, "", "x", "0"])
        has = text_of(client.wait("A_hasJob")[1])
    print(json.dumps({"listed": listed, "status": status, "hasJob": has}))


def try_add(port, copy, path):
    """A manual job of the model at PATH in the version folder "x", copied to the queue when COPY is "Yes": its id,
    or the refusal."""
    client = queue_client.Client(port)
    try:
        job = add(client, Original_File_Name=path, Remote_File_Name=os.path.basename(path) if copy == "Yes" else path,
                  Version_Folder="x", Copy_to_Server=copy, Manual_Submit="Yes", Number_Of_Cores=1)
        print(json.dumps({"added": job}))
    except RuntimeError as failure:
        print(json.dumps({"refused": str(failure)}))


# For an archive of a model whose solve only a stop ends.
ENDLESS = "\n".join(["-solutionControlModifications", "Number of Iterations=100000000"])


class Watch:
    """Every job's states as they are broadcast, in order."""

    def __init__(self, client):
        self.client = client
        self.states = {}
        self.order = []

    def pump(self, condition, timeout=120):
        deadline = time.time() + timeout
        while not condition():
            if time.time() > deadline:
                raise TimeoutError(json.dumps({"states": self.states, "order": self.order}))
            try:
                name, payload = next_message(self.client, min(deadline, time.time() + 0.2))
            except (socket.timeout, TimeoutError):
                continue
            if name == "JobState":
                job, state = payload.split("|")[:2]
                self.states.setdefault(job, []).append(state)
                self.order.append([job, state])

    def last(self, job):
        return self.states.get(job, [""])[-1]

    def ended(self, *jobs):
        return lambda: all(self.last(job) in ("Finished", "Failed", "Cancelled") for job in jobs)

    def running(self, *jobs):
        return lambda: all(self.last(job) == "Running" for job in jobs)

    def idle(self, seconds):
        until = time.time() + seconds
        self.pump(lambda: time.time() > until, seconds + 5)


def cores(port, folder):
    client = queue_client.Client(port)
    watch = Watch(client)
    client.send("setMaxConcurrentJobs", 2)
    client.wait("setMaxConcurrentJobsFinished")

    def job(name, cores, endless=False, **values):
        path = os.path.join(folder, name + ".zip")
        return add(client, Original_File_Name=path, Remote_File_Name=path, Version_Folder="v", Copy_to_Server="No",
                   Number_Of_Cores=cores, Solve_Options=ENDLESS if endless else "", **values)

    seen = {}
    a = job("a", 3, endless=True)
    b = job("b", 3)
    watch.pump(watch.running(a))
    watch.idle(2)
    seen["three_while_three"] = watch.last(b)
    client.send("stopJob", a)
    watch.pump(watch.ended(a, b))
    seen["three_and_three"] = [watch.states[a], watch.states[b]]

    c = job("c", 2, endless=True)
    d = job("d", 2, endless=True)
    watch.pump(watch.running(c, d))
    seen["two_and_two"] = [watch.last(c), watch.last(d)]
    client.send("killJob", c)
    client.send("stopJob", d)
    watch.pump(watch.ended(c, d))
    seen["two_and_two_end"] = [watch.last(c), watch.last(d)]

    e = job("e", 5)
    watch.pump(watch.ended(e))
    seen["five"] = watch.states[e]
    seen["five_cache"] = progress_cache(client, e).decode(errors="replace")

    client.send("setMaxConcurrentJobs", 1)
    client.wait("setMaxConcurrentJobsFinished")
    f = job("f", 1, endless=True)
    watch.pump(watch.running(f))
    g = job("g", 1, Priority="Low")
    h = job("h", 1, Priority="High")
    i = job("i", 1, Priority="High")
    held = job("held", 1, Priority="Highest", Hold_Job_Until_Active="Yes", Job_Hold_Until="2199-01-01T00:00:00Z")
    client.send("stopJob", f)
    watch.pump(watch.ended(f, g, h, i))
    names = {g: "g", h: "h", i: "i", f: "f", held: "held"}
    seen["running_order"] = [names[j] for j, state in watch.order if state == "Running" and j in (g, h, i)]
    seen["held"] = watch.states.get(held, [])
    print(json.dumps(seen))



def refused(client, **values):
    client.send("addJob", [options(**values)])
    name, payload = client.wait(("JobAdded", "JobNotAdded"))
    return name


def closed_after(port, raw):
    client = queue_client.Client(port)
    client.wait("ServerVersion")
    client.sock.sendall(raw)
    deadline = time.time() + 10
    try:
        while time.time() < deadline:
            client.sock.settimeout(1)
            try:
                client._read()  # an "Error:" may come first
            except socket.timeout:
                pass
    except (EOFError, ConnectionResetError, BrokenPipeError):
        return "closed"
    return "open"


def hostile(port, archive):
    seen = {}
    client = queue_client.Client(port)
    copied = dict(Original_File_Name="/home/ann/duct.zip", Remote_File_Name="duct.zip", Copy_to_Server="Yes")
    for folder in ["..", "a/b", "", ".", "a\\b"]:
        seen["version " + folder] = refused(client, Version_Folder=folder, **copied)
    seen["model .."] = refused(client, Original_File_Name="/home/..", Remote_File_Name="duct.zip",
                               Copy_to_Server="Yes", Version_Folder="v")
    seen["archive .."] = refused(client, Original_File_Name="/home/ann/duct.zip", Remote_File_Name="..",
                                 Copy_to_Server="Yes", Version_Folder="v")
    evil = queue_client.Client(port, machine="../x")  # the user is the account, but the machine is as claimed
    seen["machine ../x"] = refused(evil, Version_Folder="v", **copied)
    evil.close()
    # An upload that no job awaits, under a plain name and under one that leaves the store.
    for remote in ["/%s@desk7/nobody/v/x.zip" % queue_client.ME, "/../../escape.zip",
                   "/%s@desk7/duct.zip/../../../escape.zip" % queue_client.ME]:
        client.send("FileStart", [remote, "5"])
        name, payload = client.wait("FileAccepted")
        seen["upload " + remote] = name
        client.send("FileChunk", [remote, "12345"])
        client.send("FileEnd", [remote])
    seen["oversized"] = closed_after(port, b"\x04\x00\x00\x01" + b"x" * 4096)
    noise = bytes((n * 7919 + 13) % 256 for n in range(4096))
    seen["noise"] = closed_after(port, b"\x00\x00\x00\x40" + noise)
    seen["bad list"] = closed_after(port, queue_client.struct.pack(">IH", 8, 1) + b"x\x01" + b"\xff\xff\xff\xff")
    fresh = queue_client.Client(port)
    fresh.send("Q_isAdmin", "")
    seen["serves on"] = fresh.wait("A_isAdmin")[1]
    print(json.dumps(seen))


def before_kill(port, folder):
    """A running job, a waiting one and one half uploaded; then it waits to be killed."""
    client = queue_client.Client(port)
    watch = Watch(client)
    running = add(client, Original_File_Name=os.path.join(folder, "run.zip"), Remote_File_Name=os.path.join(folder, "run.zip"),
                  Version_Folder="v", Solve_Options=ENDLESS)
    waiting = add(client, Original_File_Name=os.path.join(folder, "wait.zip"), Remote_File_Name=os.path.join(folder, "wait.zip"),
                  Version_Folder="v")
    uploading = add(client, Original_File_Name="/home/ann/up.zip", Remote_File_Name="up.zip", Version_Folder="v",
                    Copy_to_Server="Yes")
    watch.pump(watch.running(running))
    deadline = time.time() + 60
    # Until it has solved an iteration (a line of kind 259), so that what it packs when stopped is a solve.
    while not re.search(rb"(?m)^\d+ 259 \d+ ", progress_cache(client, running)) and time.time() < deadline:
        time.sleep(0.2)
    before = progress_cache(client, running)
    with open(os.path.join(folder, "running-before.cfdprogress"), "wb") as out:
        out.write(before)
    remote = "/%s@desk7/up.zip/v/up.zip" % queue_client.ME
    client.send("FileStart", [remote, "100000"])
    client.wait("FileAccepted")
    client.send("FileChunk", [remote.encode(), b"x" * 1000])
    client.send("Q_isAdmin", "")
    client.wait("A_isAdmin")
    print(json.dumps({"waiting": waiting, "uploading": uploading, "running": running}))
    print("READY", flush=True)
    time.sleep(120)


def queued(client, *tags):
    """Each job of the queue, by its id: the texts of the given elements of its record."""
    client.send("setProjectFlags", 1)
    client.send("requestCurrentQueueData", "")
    _, records = client.wait("CurrentQueueData")
    jobs = {}
    for record in records:
        found = [re.search(rb"<%s>([^<]*)</%s>" % (tag, tag), record) for tag in tags]
        jobs[job_id(record)] = [each.group(1).decode() if each else "" for each in found]
    return jobs


def after_restart(port, folder):
    client = queue_client.Client(port)
    jobs = {job: fields[0] for job, fields in queued(client, b"State").items()}
    fresh = add(client, Original_File_Name=os.path.join(folder, "new.zip"), Remote_File_Name=os.path.join(folder, "new.zip"),
                Version_Folder="v", Manual_Submit="Yes")
    print(json.dumps({"jobs": jobs, "fresh": fresh}))



def admin(port, host, key="-"):
    """Whatever the hello claims (Windows, this very machine, an administrator), the account decides."""
    try:
        client = queue_client.Client(port, host=host, user="Administrator", machine=socket.gethostname(), system=1,
                                     key=None if key == "-" else key)
        client.send("Q_isAdmin", "")
        name, payload = client.wait("A_isAdmin")
    except (EOFError, OSError) as failure:
        name, payload = "closed", repr(failure)
    print(json.dumps({"admin": payload if name == "A_isAdmin" else name}))



def text_of(payload):
    return payload if isinstance(payload, str) else b"\n".join(payload).decode()


def commands(port, archive):
    """Two clients steer manual jobs: locks, submission, changes, questions and removal. Ann is this account (root, an
    administrator); bob is the account "nobody", whatever his hello says."""
    seen = {}
    ann = queue_client.Client(port, machine="desk7")
    bob = queue_client.Client(port, user="bob", machine="desk9", uid=pwd.getpwnam("nobody").pw_uid)
    for client in (ann, bob):
        client.send("setProjectFlags", 1)
        client.wait("setProjectFlagsFinished")

    def manual(client, folder, **values):
        return add(client, Original_File_Name=archive, Remote_File_Name=archive, Version_Folder=folder,
                   Manual_Submit="Yes", **values)

    job = manual(ann, "a", Priority="Normal")
    bob.send("addJob", [options(Original_File_Name=archive, Remote_File_Name=archive, Version_Folder="a")])
    seen["same again"], payload = bob.wait(("JobAdded", "JobNotAdded"))
    seen["same again why"] = text_of(payload).split("\n")[2:]
    # Its state went to both as it was added: both are told that it is gone.
    seen["refused copy gone"] = [text_of(client.wait("JobRemoved")[1]) for client in (ann, bob)]
    seen["first job"] = job
    bob.send("lockJob", job)
    seen["bob locks"] = bob.wait("lockJobResult")[1]
    ann.send("lockJob", job)
    seen["ann locks"] = ann.wait("lockJobResult")[1]
    ann.send("lockJob", job)
    seen["ann locks again"] = ann.wait("lockJobResult")[1]
    ann.send("Q_isJobLockedByMe", job)
    seen["ann holds"] = ann.wait("A_isJobLockedByMe")[1]
    ann.send("Q_lockInfo", job)
    seen["lock info"] = text_of(ann.wait("A_lockInfo")[1])
    bob.send("Q_lockInfo", job)
    seen["lock info to bob"] = text_of(bob.wait("A_lockInfo")[1])
    ann.send("Q_lockInfo", "999")
    seen["unknown lock info"] = text_of(ann.wait("A_LockInfo")[1])
    bob.send("unlockJob", job)
    seen["bob unlocks"] = bob.wait("unlockJobResult")[1]
    bob.send("breakJobLock", job)
    seen["bob breaks"] = bob.wait("breakLockResult")[1]
    ann.send("breakJobLock", job)
    seen["ann breaks"] = ann.wait("breakLockResult")[1]
    ann.send("Q_isJobLocked", job)
    seen["locked after break"] = ann.wait("A_isJobLocked")[1]

    # A change of priority, then a submission by hand.
    entity = options(JobId=job, Original_File_Name=archive, Remote_File_Name=archive, Version_Folder="a",
                     Manual_Submit="Yes", Priority="High")
    ann.send("modifyJob", [entity])
    name, modified = ann.wait(("JobModified", "JobNotModified"))
    seen["modified"] = [name, bool(re.search(rb"<Priority>High</Priority>", modified[0]))]
    ann.send("Q_hasJob", [archive, "", "a", "0"])
    seen["has job"] = text_of(ann.wait("A_hasJob")[1])
    ann.send("Q_hasJob", [archive, "", "a"])
    seen["has job, three fields"] = text_of(ann.wait("A_hasJob")[1])
    ann.send("requestProgressCache", job + "|0")
    ann.send("Q_JobResultSize", job)
    name, size = ann.wait("A_JobResultSize")
    seen["result size"] = text_of(size)
    ann.send("setMaxConcurrentJobs", 0)
    seen["limit"] = ann.wait("setMaxConcurrentJobsFinished")[1]
    seen["limit told to bob"] = bob.wait("updateMaxCurrentJobs")[1]
    ann.send("submitJob", job)
    seen["submitted"] = ann.wait(("JobSubmitted", "JobNotSubmitted"))[0]
    ann.send("submitJob", job)
    seen["submitted twice"] = ann.wait(("JobSubmitted", "JobNotSubmitted"))[0]
    ann.send("configureJob", job)
    seen["configured"] = ann.wait(("JobConfigured", "JobNotConfigured"))[0]

    # Clearing one's own jobs leaves the others'.
    bobs = manual(bob, "b")
    ann.send("ClearMyJobsFromQueue", "")
    name, removed = ann.wait("JobRemoved")
    seen["removed"] = removed
    seen["bob sees it"] = bob.wait("JobRemoved")[1]
    bob.send("requestCurrentQueueData", "")
    seen["left"] = [job_id(record) for record in bob.wait("CurrentQueueData")[1]]
    bob.send("findJob", bobs)
    seen["owner"] = bool(re.search(rb"<Connected_User_Is_Owner>true<", bob.wait("FoundJob")[1][0]))
    bob.send("AddJob", "")
    bob.send("Q_isAdmin", "")
    seen["after a misspelt name"] = bob.wait("A_isAdmin")[0]
    # Clearing the whole queue is an administrator's: bob's request changes nothing, ann's takes bob's job too.
    bob.send("ClearQueue", "")
    seen["bob clears"] = list(bob.wait("Error:"))
    bob.send("requestCurrentQueueData", "")
    seen["left after bob clears"] = [job_id(record) for record in bob.wait("CurrentQueueData")[1]]
    ann.send("ClearQueue", "")
    seen["cleared"] = text_of(ann.wait("JobRemoved")[1])
    ann.send("requestCurrentQueueData", "")
    seen["left after ann clears"] = [job_id(record) for record in ann.wait("CurrentQueueData")[1]]
    print(json.dumps(seen))



def try_shared(port, archive, swap_to="-", *solve_options):
    """A shared job of this account on the path, with the solve options: "JobNotAdded" and why, or the states it went
    through. With `swap_to`, the job is added for manual submission, the archive is then replaced by a link to that
    path, and the job is submitted."""
    client = queue_client.Client(port)
    values = dict(Original_File_Name=archive, Remote_File_Name=archive, Version_Folder="v%d" % os.getpid(),
                  Copy_to_Server="No", Number_Of_Cores=1)
    if swap_to != "-":
        values["Manual_Submit"] = "Yes"
    if solve_options:
        values["Solve_Options"] = "\n".join(solve_options)
    client.send("addJob", [options(**values)])
    name, payload = client.wait(("JobAdded", "JobNotAdded"))
    if name == "JobNotAdded":
        print(json.dumps({"added": False, "why": text_of(payload)}))
        return
    job = job_id(payload[0])
    if swap_to != "-":
        os.remove(archive)
        os.symlink(swap_to, archive)
        client.send("submitJob", job)
    states, _ = follow(client, job)
    print(json.dumps({"added": True, "job": job, "version": values["Version_Folder"], "states": states}))


def at_once(port, *models):
    """Shared jobs of this account on the models, added together: "starting" once each has been told to start; then
    the states each went through, those that run stopped once none is still to start."""
    client = queue_client.Client(port)
    jobs = [add(client, Original_File_Name=model, Remote_File_Name=model, Version_Folder="v%d-%d" % (os.getpid(), index),
                Copy_to_Server="No", Number_Of_Cores=1) for index, model in enumerate(models)]
    states = {job: [] for job in jobs}
    ended = ("Finished", "Failed", "Cancelled")
    stopped = False
    deadline = time.time() + 600
    while time.time() < deadline and not all(states[job] and states[job][-1] in ended for job in jobs):
        name, payload = next_message(client, deadline)
        if name != "JobState" or payload.split("|")[0] not in jobs:
            continue
        job, state = payload.split("|")[:2]
        states[job].append(state)
        if state == "Starting" and all("Starting" in states[each] for each in jobs):
            print("starting", flush=True)
        if not stopped and all(states[each] and states[each][-1] in ("Running",) + ended for each in jobs):
            stopped = True
            for each in jobs:
                if states[each][-1] == "Running":
                    client.send("stopJob", each)
    print(json.dumps({"jobs": jobs, "states": [states[job] for job in jobs]}))


def swap_entries(port, archive, to_file, to_folder, entries, *solve_options):
    """A shared job of this account on the archive, with the solve options, during whose run each of the entries
    ("F:<path>" or "D:<path>", joined by commas) is replaced, again and again, by a link to another account's file
    (F) or folder (D): what was there is moved aside, so that a folder can be replaced too. The job's states, and how
    many links were put."""
    stem = os.path.splitext(archive)[0]
    targets = [(entry[2:], to_file if entry.startswith("F:") else to_folder) for entry in entries.split(",")]
    log = stem + ".nestrel.log"
    client = queue_client.Client(port)
    values = dict(Original_File_Name=archive, Remote_File_Name=archive, Version_Folder="v%d" % os.getpid(),
                  Copy_to_Server="No", Number_Of_Cores=1)
    if solve_options:
        values["Solve_Options"] = "\n".join(solve_options)
    client.send("addJob", [options(**values)])
    name, payload = client.wait(("JobAdded", "JobNotAdded"))
    if name == "JobNotAdded":
        print(json.dumps({"added": False, "why": text_of(payload)}))
        return
    job = job_id(payload[0])
    done = threading.Event()
    links = [0]

    def swap(entry, target):
        if os.path.islink(entry) and os.readlink(entry) == target:
            return
        if os.path.lexists(entry):
            try:
                os.rename(entry, "%s.moved%d" % (entry, links[0]))
            except OSError:
                return
        try:
            os.symlink(target, entry)
            links[0] += 1
        except FileExistsError:
            pass

    def keep_swapping():
        # From the moment the queue has made the job's log, which it does once the start's checks are through.
        while not done.is_set() and not (os.path.isfile(log) and not os.path.islink(log)):
            time.sleep(0.001)
        while not done.is_set():
            for entry, target in targets:
                swap(entry, target)
            time.sleep(0.001)

    swapper = threading.Thread(target=keep_swapping)
    swapper.start()
    try:
        states, _ = follow(client, job, 120)
    except TimeoutError:
        states = [["Still running after 120 s", 0]]
    finally:
        done.set()
        swapper.join()
    print(json.dumps({"added": True, "job": job, "states": states, "links": links[0]}))


def swap_start(port, archive, start, link_to):
    """A shared job of this account on the archive that starts from the folder `start`, which, once the queue has
    made the job's log (its start's checks are through), is replaced by a link to `link_to` ("-": left alone). The
    job and the states it went through."""
    log = os.path.splitext(archive)[0] + ".nestrel.log"
    if os.path.lexists(log):
        os.remove(log)  # that of an earlier run
    client = queue_client.Client(port)
    client.send("addJob", [options(Original_File_Name=archive, Remote_File_Name=archive,
                                   Version_Folder="v%d" % os.getpid(), Copy_to_Server="No", Number_Of_Cores=1,
                                   Initialize_From_File=start)])
    name, payload = client.wait(("JobAdded", "JobNotAdded"))
    if name == "JobNotAdded":
        print(json.dumps({"added": False, "why": text_of(payload)}))
        return
    job = job_id(payload[0])
    if link_to != "-":
        deadline = time.time() + 120
        while not os.path.isfile(log) and time.time() < deadline:
            time.sleep(0.001)
        os.rename(start, start + ".moved")
        os.symlink(link_to, start)
    states, _ = follow(client, job)
    print(json.dumps({"added": True, "job": job, "states": states}))


def set_max_jobs(port, count):
    client = queue_client.Client(port)
    client.send("setMaxConcurrentJobs", int(count))
    client.wait("setMaxConcurrentJobsFinished")


def two_at_once(port, archive):
    """Two shared jobs of this account on the one archive, added together: how each ended, and whether the second
    started only once the first had ended."""
    client = queue_client.Client(port)
    jobs = []
    for version in ("first", "second"):
        client.send("addJob", [options(Original_File_Name=archive, Remote_File_Name=archive,
                                       Version_Folder="%s%d" % (version, os.getpid()), Copy_to_Server="No",
                                       Number_Of_Cores=1)])
        name, payload = client.wait(("JobAdded", "JobNotAdded"))
        if name == "JobNotAdded":
            print(json.dumps({"added": False, "why": text_of(payload)}))
            return
        jobs.append(job_id(payload[0]))
    events = []
    deadline = time.time() + 300
    ended = {}
    while len(ended) < 2 and time.time() < deadline:
        name, payload = next_message(client, deadline)
        if name == "JobState":
            fields = payload.split("|")
            if fields[0] in jobs:
                events.append([fields[0], fields[1]])
                if fields[1] in ("Finished", "Failed", "Cancelled"):
                    ended[fields[0]] = fields[1]
    first_end = next(i for i, e in enumerate(events) if e[0] == jobs[0] and e[1] in ("Finished", "Failed", "Cancelled"))
    second_run = next((i for i, e in enumerate(events) if e[0] == jobs[1] and e[1] == "Running"), -1)
    print(json.dumps({"added": True, "jobs": jobs, "ended": [ended.get(j, "") for j in jobs],
                      "one_after_the_other": second_run > first_end, "events": events}))


def continue_job(port, job, archive, version):
    """Asks to continue the job (its id, archive and version folder) as a new one: "JobAdded" or the refusal."""
    client = queue_client.Client(port)
    client.send("addJob", [options(JobId=job, Original_File_Name=archive, Remote_File_Name=archive,
                                   Version_Folder=version, Copy_to_Server="No", Number_Of_Cores=1, Manual_Submit="Yes")])
    name, payload = client.wait(("JobAdded", "JobNotAdded"))
    print(json.dumps({"answer": name, "why": text_of(payload) if name == "JobNotAdded" else "",
                      "job": job_id(payload[0]) if name == "JobAdded" and payload else ""}))


def modify_job(port, job, archive, version, priority, manual):
    """Asks to change the job's priority, submitting it unless `manual` is "Yes": "JobModified" or the refusal."""
    client = queue_client.Client(port)
    client.send("modifyJob", [options(JobId=job, Original_File_Name=archive, Remote_File_Name=archive,
                                      Version_Folder=version, Copy_to_Server="No", Number_Of_Cores=1,
                                      Manual_Submit=manual, Priority=priority)])
    name, payload = client.wait(("JobModified", "JobNotModified"))
    print(json.dumps({"answer": name, "why": text_of(payload) if name == "JobNotModified" else ""}))


def watched_add(port, path, job=""):
    """Another client, connected before, follows the notices while a job on `path` (a continue of `job`, if given) is
    added: the answer, the jobs that the watcher lists by the notices, and the queue's own list after them."""
    watcher = queue_client.Client(port, user="bob")
    seen = set(queued(watcher, b"State"))
    client = queue_client.Client(port)
    if not os.path.exists(path):
        open(path, "wb").close()
    values = dict(Original_File_Name=path, Remote_File_Name=path, Version_Folder="v", Copy_to_Server="No",
                  Number_Of_Cores=1, Manual_Submit="Yes")
    if job:
        values["JobId"] = job
    client.send("addJob", [options(**values)])
    name, payload = client.wait(("JobAdded", "JobNotAdded"))
    # Answered after every notice that it sent before, so the watcher has them all.
    watcher.send("Q_isAdmin", "")
    watcher.wait("A_isAdmin")
    notices = []
    for kept_name, kept in watcher.kept:
        if kept_name not in ("JobState", "JobRemoved"):
            continue
        text = text_of(kept)
        if kept_name == "JobState":
            seen.add(text.split("|")[0])
        else:
            seen.discard(text)
        notices.append("%s %s" % (kept_name, "|".join(text.split("|")[:2])))
    watcher.kept = []
    print(json.dumps({"answer": name, "why": text_of(payload) if name == "JobNotAdded" else "",
                      "seen": sorted(seen), "listed": sorted(queued(watcher, b"State")), "notices": notices}))


def owned(port, folder):
    """This account's jobs for others to try: a manual one, two that run on and one copied to the queue and solved."""
    client = queue_client.Client(port)
    watch = Watch(client)
    shared = os.path.join(folder, "shared.zip")
    jobs = {"manual": add(client, Original_File_Name=shared, Remote_File_Name=shared, Version_Folder="manual",
                          Manual_Submit="Yes", Priority="Low")}
    for name in ("first", "second"):
        path = os.path.join(folder, name + ".zip")
        jobs[name] = add(client, Original_File_Name=path, Remote_File_Name=path, Version_Folder="v",
                         Solve_Options=ENDLESS, Number_Of_Cores=1)
    jobs["copied"] = add(client, Original_File_Name="/home/me/duct.zip", Remote_File_Name="duct.zip",
                         Version_Folder="v1", Copy_to_Server="Yes", Number_Of_Cores=1)
    upload(client, os.path.join(folder, "copied.zip"), "/%s@desk7/duct.zip/v1/duct.zip" % queue_client.ME)
    watch.pump(lambda: watch.last(jobs["copied"]) == "Finished" and watch.running(jobs["first"], jobs["second"])(),
               timeout=240)
    print(json.dumps(jobs))


def answered_without_error(client):
    """Whether the requests sent so far drew no "Error:": a question sent after them is answered in order."""
    client.send("getMaxConcurrentJobs", 2)
    error = False
    while True:
        name, _ = client.wait("updateMaxCurrentJobs")
        if name != "Error:":
            return not error
        error = True


def bound(port, host, key):
    """A proof of the key answers the one connection that it was made for: the queue proves first that it holds the
    key; the client's proof of one connection, the queue's own proof handed back, and the answer that an older release
    gave (the HMAC of the challenge alone) prove nothing on another. Whether each connection is served on."""
    account, secret = key.rsplit(":", 1)

    def served(client):
        try:
            return answered_without_error(client)
        except (EOFError, OSError):
            return False

    def claimed(nonce):
        client = queue_client.Client(port, host=host, user=account)
        challenge = client.wait("IdentityChallenge")[1][0]
        client.send("IdentityClaim", [account.encode(), nonce])
        return client, challenge, client.wait("ServerProof")[1][0].decode()

    seen = {}
    nonce = os.urandom(32).hex().encode()
    first, challenge, server = claimed(nonce)
    seen["server proved"] = server == queue_client.proof(secret, "server to client", account, challenge, nonce)
    mine = queue_client.proof(secret, "client to server", account, challenge, nonce)
    first.send("IdentityProof", [account.encode(), mine.encode()])
    seen["first"] = served(first)
    second, _, _ = claimed(nonce)
    second.send("IdentityProof", [account.encode(), mine.encode()])
    seen["replayed"] = served(second)
    third, _, server = claimed(os.urandom(32).hex().encode())
    third.send("IdentityProof", [account.encode(), server.encode()])
    seen["reflected"] = served(third)
    older = queue_client.Client(port, host=host, user=account)
    challenge = older.wait("IdentityChallenge")[1][0]
    older.send("IdentityProof", [account.encode(), hmac.new(secret.encode(), challenge, hashlib.sha256).hexdigest()])
    seen["unclaimed"] = served(older)
    print(json.dumps(seen))


def recount(port, host, key):
    """Under a bound of four connections a caller, a peer of another computer is counted for its address until it
    proves an account, and for that account from then on. Four plain peers fill the address and a fifth is refused;
    two of them go, and four peers with the key come, each counted for the address and then for the account; a
    fifth with the key finds the address with room and the account full. Whether each was served."""
    def served(prove):
        try:
            client = queue_client.Client(port, host=host, key=key if prove else None)
            return client, answered_without_error(client)
        except (EOFError, OSError, TimeoutError):
            return None, False

    seen = {}
    plain = [served(False) for _ in range(4)]
    seen["plain"] = sum(ok for _, ok in plain)
    seen["fifth plain"] = served(False)[1]
    for client, _ in plain[:2]:
        client.close()
    time.sleep(0.5)
    proved = [served(True) for _ in range(4)]
    seen["proved"] = sum(ok for _, ok in proved)
    seen["fifth proved"] = served(True)[1]
    time.sleep(0.5)
    seen["plain again"] = served(False)[1]
    print(json.dumps(seen))


def attempt(port, host, claimed, key, folder, *requests):
    """Each "request:job" from this account (with its key when not "-") on the jobs of `owned`; what came back, or
    "refused". The hello claims to be the account `claimed`, the owner."""
    seen = {}
    try:
        client = queue_client.Client(port, host=host, user=claimed, key=None if key == "-" else key)
        if not answered_without_error(client):
            raise EOFError("refused")
    except (EOFError, OSError) as failure:
        print(json.dumps({"connected": False, "why": repr(failure)}))
        return
    for request in requests:
        name, job = request.split(":")
        client.kept.clear()  # what came before (the greeting, broadcasts) is not an answer
        if name == "modifyJob":
            shared = os.path.join(folder, "shared.zip")
            client.send(name, [options(JobId=job, Original_File_Name=shared, Remote_File_Name=shared,
                                       Version_Folder="manual", Manual_Submit="Yes", Priority="Highest")])
            seen[name] = client.wait(("JobModified", "JobNotModified"))[0]
        elif name == "lockJob":
            client.send(name, job)
            seen[name] = client.wait("lockJobResult")[1]
        elif name == "retreiveJob":
            seen[name] = retrieve(client, job, os.devnull)
        elif name == "submitJob":
            client.send(name, job)
            seen[name] = client.wait(("JobSubmitted", "JobNotSubmitted"))[0]
        elif name == "addJob":
            shared = os.path.join(folder, "shared.zip")
            client.send(name, [options(Original_File_Name=shared, Remote_File_Name=shared,
                                       Version_Folder="v%d" % os.getpid(), Manual_Submit="Yes")])
            seen[name] = client.wait(("JobAdded", "JobNotAdded"))[0]
        else:
            # No answer but an "Error:" for a refusal.
            client.send(name, job)
            seen[name] = "sent" if answered_without_error(client) else "refused"
    seen["connected"] = True
    print(json.dumps(seen))


def crowd(port, folder, count):
    """That many endless jobs, the first two on two cores each (Nestrel starts their ranks through mpiexec); once as
    many run as the cores allow, it prints which, and waits to be killed."""
    client = queue_client.Client(port)
    watch = Watch(client)
    client.send("setMaxConcurrentJobs", int(count))
    client.wait("setMaxConcurrentJobsFinished")
    jobs = []
    for index in range(int(count)):
        path = os.path.join(folder, "crowd%d.zip" % index)
        jobs.append(add(client, Original_File_Name=path, Remote_File_Name=path, Version_Folder="v",
                        Solve_Options=ENDLESS, Number_Of_Cores=2 if index < 2 else 1))
    watch.pump(lambda: any(watch.last(job) == "Running" for job in jobs))
    watch.idle(3)  # until the cores are all granted and the solvers started
    print(json.dumps({"running": [job for job in jobs if watch.last(job) == "Running"]}))
    print("READY", flush=True)
    time.sleep(300)


def limit(port, count):
    client = queue_client.Client(port)
    client.send("setMaxConcurrentJobs", int(count))
    print(json.dumps({"limit": client.wait("setMaxConcurrentJobsFinished")[1]}))


def ask(port, request, job):
    """Sends the job's Stop or Kill, which has no answer, and a question after it, whose answer says that the queue
    has read both."""
    client = queue_client.Client(port)
    client.send(request, job)
    client.send("Q_isAdmin", "")
    client.wait("A_isAdmin")
    print(json.dumps({"sent": request}))


def states(port):
    print(json.dumps(queued(queue_client.Client(port), b"State", b"Priority")))


def many(port, folder, count):
    """Jobs beyond the service's number of open files, and a client who comes after them."""
    client = queue_client.Client(port)
    jobs = []
    for index in range(int(count)):
        path = os.path.join(folder, "m%d.zip" % index)
        open(path, "wb").close()
        jobs.append(add(client, Original_File_Name=path, Remote_File_Name=path, Version_Folder="v",
                        Copy_to_Server="No", Manual_Submit="Yes"))
    late = queue_client.Client(port, user="bob", timeout=10)
    print(json.dumps({"jobs": jobs, "late": late.wait("ServerVersion", timeout=10)[0]}))


def running(port, archive, iterations=None):
    """An endless job, or one that ends at the given iteration, that has solved an iteration (a line of kind 259); it
    is left running."""
    client = queue_client.Client(port)
    watch = Watch(client)
    limit = ENDLESS if iterations is None else ENDLESS.replace("100000000", iterations)
    job = add(client, Original_File_Name=archive, Remote_File_Name=archive, Version_Folder="v", Solve_Options=limit)
    watch.pump(watch.running(job))
    deadline = time.time() + 60
    while not re.search(rb"(?m)^\d+ 259 \d+ ", progress_cache(client, job)) and time.time() < deadline:
        time.sleep(0.2)
    print(json.dumps({"job": job}))


def remove(port, job):
    client = queue_client.Client(port)
    client.send("removeJob", job)
    print(json.dumps({"removed": client.wait("JobRemoved")[1]}))


def settings(port, folder):
    """This account asks for the queue's log and topology and moves its receive folder."""
    client = queue_client.Client(port)
    seen = {}
    client.send("GetServerLog", "")
    seen["log"] = client.wait("ServerLog")[0]
    client.send("GetServerTopology", "")
    seen["topology"] = client.wait("ServerTopology", timeout=120)[0]
    client.send("setFileReceiveLocation", folder)
    seen["location"] = client.wait("setFileReceiveLocationResult")[1]
    print(json.dumps(seen))


def store_move(port, folder):
    """A held job that copies its model to the server, then a move of the receive folder; then the job removed and the
    move asked again."""
    client = queue_client.Client(port)
    client.send("setProjectFlags", 1)
    job = add(client, Original_File_Name="/home/ann/models/duct.zip", Remote_File_Name="duct.zip", Version_Folder="v1",
              Copy_to_Server="Yes", Number_Of_Cores=1, Hold_Job_Until_Active="Yes",
              Job_Hold_Until="2199-01-01T00:00:00Z")
    seen = {}
    client.send("setFileReceiveLocation", folder)
    seen["while_queued"] = client.wait("setFileReceiveLocationResult")[1]
    client.send("removeJob", job)
    client.wait("JobRemoved", timeout=60)
    client.send("setFileReceiveLocation", folder)
    seen["after"] = client.wait("setFileReceiveLocationResult")[1]
    print(json.dumps(seen))


def project_flags(port, archive):
    """The answer to "setProjectFlags", and the jobs that a client who set none, and then one, is shown."""
    seen = {}
    ann = queue_client.Client(port)
    ann.send("setProjectFlags", 6)
    seen["answer"] = ann.wait("setProjectFlagsFinished")[1]
    ann.send("setProjectFlags", 1)
    ann.wait("setProjectFlagsFinished")
    job = add(ann, Original_File_Name=archive, Remote_File_Name=archive, Version_Folder="flags", Manual_Submit="Yes")
    carl = queue_client.Client(port, machine="desk8")
    carl.send("requestCurrentQueueData", "")
    seen["without flags"] = [job_id(record) for record in carl.wait("CurrentQueueData")[1]]
    carl.send("setProjectFlags", 1)
    carl.wait("setProjectFlagsFinished")
    carl.send("requestCurrentQueueData", "")
    seen["with flags"] = [job_id(record) for record in carl.wait("CurrentQueueData")[1]]
    seen["job"] = job
    print(json.dumps(seen))


def access(port, *asked):
    """Each "model|version" asked as "Q_canAccessLocalFolder" of a local model: what came back, by what was asked."""
    client = queue_client.Client(port)
    answers = {}
    for each in asked:
        model, version = each.split("|")
        client.send("Q_canAccessLocalFolder", [model, "", version, "0"])
        answers[each] = client.wait("A_canAccessLocalFolder")[1]
    print(json.dumps(answers))


def busy(port, seconds):
    """Keeps the queue's one thread busy: entity XML of 15 MiB that does not load, again and again."""
    client = queue_client.Client(port)
    junk = b"<Job_Submit_Options>" + b"<a>x</a>" * (15 * 1024 * 1024 // 8) + b"</Job_Submit_Option>"
    sent, end = 0, time.time() + float(seconds)
    while time.time() < end:
        client.send("addJob", [junk])
        client.wait(("JobAdded", "JobNotAdded"))
        sent += 1
    print(json.dumps({"sent": sent}))


def flood(port, seconds, largest, request="addJob", shape="elements", depth="1"):
    """Sends "addJob" (or "modifyJob") frames of exactly `largest` bytes (the frame's announced length, as its row
    bounds it), `depth` at a time, the next as each is answered, for that long: entity XML that names no job, of
    elements that the loader reads through before it fails ("elements"), of one element with attributes as many as the
    frame holds ("attributes"), or of empty elements as many ("empty"). Prints the frames answered, and the first line
    of the last refusal."""
    client = queue_client.Client(port)
    client.wait("ServerVersion")
    head, tail = {"elements": (b"<Job_Submit_Options>", b"</Job_Submit_Option>"),
                  "attributes": (b"<Job_Submit_Options", b"/>"),
                  "empty": (b"<Job_Submit_Options>", b"</Job_Submit_Options>")}[shape]
    # The frame's length: the name's length and name, the format, the count, the item's length, the item.
    room = int(largest) - (2 + len(request) + 1 + 4 + 4) - len(head) - len(tail)
    if shape == "attributes":
        # " a1234567=''": twelve bytes an attribute, every name another.
        body = b"".join(b" a%07d=''" % i for i in range(room // 12))
    else:
        piece = b"<a>x</a>" if shape == "elements" else b"<a/>"
        body = piece * (room // len(piece))
    junk = head + body + b" " * (room - len(body)) + tail
    assert len(queue_client.frame(request, [junk])) == 4 + int(largest)
    answers = ("JobAdded", "JobNotAdded") if request == "addJob" else ("JobModified", "JobNotModified")
    sent, waiting, why, end = 0, 0, "", time.time() + float(seconds)
    while time.time() < end:
        while waiting < int(depth):
            client.send(request, [junk])
            waiting += 1
        name, payload = client.wait(answers, timeout=120)
        waiting -= 1
        why = text_of(payload).strip().split("\n")[0][:200] if name in ("JobNotAdded", "JobNotModified") else why
        sent += 1
        if sent == 1:
            print("first answered", flush=True)
    print(json.dumps({"sent": sent, "why": why}))


def answer_times(port, count, pause):
    """Asks "getMaxConcurrentJobs" that many times, `pause` seconds apart: the seconds each took to be answered."""
    client = queue_client.Client(port)
    client.wait("ServerVersion")
    times = []
    for _ in range(int(count)):
        asked = time.monotonic()
        client.send("getMaxConcurrentJobs", "")
        client.wait("updateMaxCurrentJobs", timeout=120)
        times.append(time.monotonic() - asked)
        time.sleep(float(pause))
    print(json.dumps({"times": times}))


def long_name(port, length):
    """Adds a job on a model whose name is `length` characters long: the answer's name, and the first line of why."""
    client = queue_client.Client(port)
    client.wait("ServerVersion")
    model = "/" + "m" * (int(length) - 5) + ".zip"
    client.send("addJob", [options(Original_File_Name=model, Remote_File_Name=model, Version_Folder="v",
                                   Copy_to_Server="No")])
    name, payload = client.wait(("JobAdded", "JobNotAdded"))
    print(json.dumps({"answer": name, "first": text_of(payload).split("\n")[0][:64]}))


def race(port, count):
    """Clients that send their hello and a change of the queue's limit in one write and close at once."""
    payload = (queue_client.frame("Hello", [b"ann", b"race", b"queue-test", b"2", b"20230101"])
               + queue_client.frame("setMaxConcurrentJobs", 13))
    for _ in range(int(count)):
        sock = socket.create_connection(("127.0.0.1", int(port)))
        sock.sendall(payload)
        sock.close()
        time.sleep(0.01)
    print(json.dumps({"tries": int(count)}))


def knock(port, count):
    """Clients that connect and close without sending anything, as a check of whether the port is served does."""
    for _ in range(int(count)):
        sock = socket.create_connection(("127.0.0.1", int(port)))
        sock.close()
        time.sleep(0.01)
    print(json.dumps({"tries": int(count)}))


def fill(port, count, folder):
    """COUNT manual jobs of models FOLDER/fill-N.zip, each solved where it lies: how many the queue took, its first
    refusal, and the seconds that the slowest answer took."""
    client = queue_client.Client(port)
    added, refusal, slowest = 0, "", 0.0
    for n in range(int(count)):
        model = os.path.join(folder, "fill-%d.zip" % n)
        start = time.monotonic()
        client.send("addJob", [options(Original_File_Name=model, Remote_File_Name=model, Version_Folder="x",
                                       Copy_to_Server="No", Manual_Submit="Yes", Number_Of_Cores=1)])
        name, payload = client.wait(("JobAdded", "JobNotAdded"))
        slowest = max(slowest, time.monotonic() - start)
        if name == "JobAdded":
            added += 1
        elif not refusal:
            refusal = text_of(payload).strip()
    print(json.dumps({"added": added, "refusal": refusal, "slowest": slowest}))


def store_share(port, blob, count, first="0"):
    """COUNT copied jobs, of versions FIRST on, each sent the file BLOB as its archive in turn: "sent", or the
    refusal's reason; the jobs; and the seconds that the slowest answer to a FileStart took."""
    client = queue_client.Client(port)
    told, jobs, slowest = [], [], 0.0
    for n in range(int(first), int(first) + int(count)):
        job = add(client, Original_File_Name="/home/%s/share.zip" % queue_client.ME, Remote_File_Name="share.zip",
                  Version_Folder="v%d" % n, Copy_to_Server="Yes", Manual_Submit="Yes", Number_Of_Cores=1)
        jobs.append(job)
        remote = "/%s@desk7/share.zip/v%d/share.zip" % (queue_client.ME, n)
        start = time.monotonic()
        client.send("FileStart", [remote, str(os.path.getsize(blob))])
        name, payload = client.wait(("FileAccepted", "FileError"))
        slowest = max(slowest, time.monotonic() - start)
        if name == "Error:":  # the refusal, told as an error too
            name, payload = client.wait("FileError")
        if name != "FileAccepted":
            told.append(text_of(payload[1:]))
            continue
        with open(blob, "rb") as source:
            client.send("FileChunk", [remote.encode(), source.read()])
        client.send("FileEnd", [remote])
        while True:
            name, payload = client.wait("JobReceiveState")
            if text_of(payload).startswith(job + "|File Received"):
                break
        told.append("sent")
    print(json.dumps({"told": told, "jobs": jobs, "slowest": slowest}))


def job_lines(port, count):
    """A connection of this account whose machine has 3,000 characters asks to add that many jobs that are no job
    XML, every second one large (read apart on the queue's loader thread): how many were refused."""
    client = queue_client.Client(port, machine="m" * 3000)
    refused = 0
    for index in range(int(count)):
        client.send("addJob", "<" * (100 << 10 if index % 2 else 10))
        if client.wait("JobNotAdded")[0] == "JobNotAdded":
            refused += 1
    client.close()
    print(json.dumps({"refused": refused}))


def broken_uploads(port, count):
    """A copied job's archive started and broken off that many times, each ending short, on one connection of this
    account, which sends no other request: how many the queue refused."""
    client = queue_client.Client(port)
    add(client, Original_File_Name="/home/ann/models/duct.zip", Remote_File_Name="duct.zip", Version_Folder="v1",
        Version_Name="First", Copy_to_Server="Yes", Number_Of_Cores=1, Job_Name="duct")
    remote = "/%s@desk7/duct.zip/v1/duct.zip" % queue_client.ME
    refused = 0
    for _ in range(int(count)):
        client.send("FileStart", [remote, "1000"])
        if client.wait(("FileAccepted", "FileError"))[0] != "FileAccepted":
            break
        client.send("FileEnd", [remote])
        if client.wait("FileError")[0] == "FileError":
            refused += 1
    client.close()
    print(json.dumps({"refused": refused}))


def refused_names(port, count, names, first="0"):
    """Asks to add `count` jobs that the queue refuses (they name no file), each with `names` added attributes of
    names of 4,000 characters that no other job has, the jobs numbered from `first`: how many were refused."""
    client = queue_client.Client(port)
    client.wait("ServerVersion")
    refused = 0
    for job in range(int(first), int(first) + int(count)):
        attributes = "".join('<Custom_Attribute name="Made up %d %d %s">x</Custom_Attribute>' % (job, i, "n" * 4000)
                             for i in range(int(names)))
        client.send("addJob", ["<Job_Submit_Options>%s</Job_Submit_Options>" % attributes])
        name, payload = client.wait(("JobAdded", "JobNotAdded"), timeout=120)
        if name == "JobNotAdded" and "Filename missing" in text_of(payload):
            refused += 1
    client.close()
    print(json.dumps({"refused": refused}))


if __name__ == "__main__":
    port = int(sys.argv[1])
    scenario = sys.argv[2]
    globals()[scenario](port, *sys.argv[3:])
