"""What a framed server sends unasked, from both ends; it knows only the frame's description.

    notices.py listen PORT HOST KEY MACHINE STOP
        Greets the server as MACHINE (KEY is "account:secret", the answer to an "IdentityChallenge", or "-"), asks
        nothing, and reads what comes until the file STOP exists, and a second more. Prints, as one line of JSON, the
        names of all that came, in order, and whether it saw secrets ("secrets": the texts of SECRETS found in it).
    notices.py make SERVER PORT FOLDER
        As the server's owner, makes the server send every notice that it sends after a change, and waits for each to
        reach this connection too. Prints what it was sent, as one line of JSON.
    notices.py discover PORT FOLDER ROWS TIMES
        As the gateway's owner, adds a file source of ROWS devices and runs its discovery TIMES, each sending every
        reader the whole "DeviceList"; prints the largest list's bytes.
"""

import json
import os
import re
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "SolverQueue"))
import queue_client  # noqa: E402

# What the notices made here carry and no one but their readers should see: the elements of enciphered secrets, and
# the path of a model on its owner's computer.
SECRETS = ["<Token>", "<Password>", "<Sending_System_Key>", "/home/ann/models/notice.zip"]


def listen(port, host, key, machine, stop):
    sock = socket.create_connection((host, int(port)), timeout=10)
    reader = queue_client.Client.__new__(queue_client.Client)
    reader.sock, reader.buffer, reader.kept = sock, b"", []
    reader.send("Hello", ["ann", machine, "listeners", "2", "20230101"])
    names, secrets, ended = [], set(), None
    while True:
        sock.settimeout(0.2)
        try:
            name, payload = reader._read()
        except socket.timeout:
            if ended is None and os.path.exists(stop):
                ended = time.time() + 1.0
            if ended is not None and time.time() > ended:
                break
            continue
        except (EOFError, OSError):
            break
        names.append(name)
        text = payload if isinstance(payload, (str, int)) else b"".join(payload).decode("latin-1")
        for secret in SECRETS:
            if secret in str(text):
                secrets.add(secret)
        if name == "IdentityChallenge" and key != "-":
            queue_client.claim(reader.send, reader.wait, key, payload[0])
            # What came meanwhile came all the same.
            names.extend(kept for kept, _ in reader.kept)
            reader.kept.clear()
    sock.close()
    # One write: the listeners of one computer share their output.
    sys.stdout.write(json.dumps({"machine": machine, "received": names, "secrets": sorted(secrets)}) + "\n")
    sys.stdout.flush()


def entities(xml):
    return '<?xml version="1.0" encoding="UTF-8"?>\n<Entities version="1">' + xml + "</Entities>"


def wait_for(client, name, condition=lambda payload: True, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        got, payload = client.wait(name, timeout=max(1, deadline - time.time()))
        if got == "Error:":
            raise RuntimeError("%s: %r" % (name, payload))
        if condition(payload):
            return payload
    raise TimeoutError(name)


def make_queue(client, folder):
    from scenarios import add, options  # noqa: F401  (the queue's own client steps)
    client.send("setProjectFlags", 1)
    wait_for(client, "setProjectFlagsFinished")
    remote = "/%s@desk7/notice.zip/v1/notice.zip" % queue_client.ME
    job = add(client, Original_File_Name="/home/ann/models/notice.zip", Remote_File_Name="notice.zip",
              Version_Folder="v1", Version_Name="First", Copy_to_Server="Yes", Number_Of_Cores=1, Job_Name="notice")
    # What is no solve archive fails the job once it has come.
    garbage = os.path.join(folder, "notice.zip")
    with open(garbage, "wb") as out:
        out.write(b"not an archive")
    from scenarios import upload
    upload(client, garbage, remote)
    wait_for(client, "JobReceiveState", lambda text: text.startswith(job + "|"))
    wait_for(client, "JobState", lambda text: text.startswith(job + "|") and text.split("|")[1] == "Failed")
    client.send("setMaxConcurrentJobs", 3)
    wait_for(client, "setMaxConcurrentJobsFinished")
    client.send("setFileTransferPortRange", ["40000", "40100"])
    wait_for(client, "ServerStatusChanged")
    client.send("removeJob", job)
    wait_for(client, "JobRemoved", lambda text: text == job)
    wait_for(client, "canChangeFileReceiveLocation")


def make_scheduler(client, folder):
    task = ('<Task id="n1"><Name>Nightly</Name><Task_Type>Solve Model</Task_Type><User>ann</User>'
            "<Token>tok-SECRET-4711</Token></Task>")
    client.send("AddNewHPCSolveTask", [entities(task)])
    wait_for(client, "TaskList", lambda items: b"Nightly" in items[0])


def make_gateway(client, folder):
    table = os.path.join(folder, "pdus.csv")
    with open(table, "w") as out:
        out.write("Unique ID,Name,Model\nu1,PDU 1,AP1\nu2,PDU 2,AP2\n")
    source = ("<Data_Source><Name>PDUs</Name><Data_Source_Type>File</Data_Source_Type><User_Name>ann</User_Name>"
              "<Password>pw-1234-clear</Password><Filename>%s</Filename><Room_Name>Hall</Room_Name><FileOptions>"
              "<File_Options><Headings_Map Unique_ID=\"Unique ID\" Name=\"Name\" Model=\"Model\"/></File_Options>"
              "</FileOptions></Data_Source>" % table)
    client.send("AddNewDataSource", [entities(source)])
    listed = wait_for(client, "DataSourceList", lambda items: b"PDUs" in items[0])[0].decode()
    wait_for(client, "DataSourceStatus")
    source_id = listed.split('<Data_Source id="', 1)[1].split('"', 1)[0]
    client.send("RunDataSourceDiscover", [source_id])
    wait_for(client, "DeviceList", lambda items: b"PDU 2" in items[0])
    # The options sent keep the web-service port of the gateway's own: one left out would be the default port, which
    # a gateway that runs on this computer holds.
    client.send("GetWebServiceOptions", [])
    options = wait_for(client, "WebServiceOptions")[0].decode()
    port = re.search(r"<Web_Services_Port_Number>(\d+)</Web_Services_Port_Number>", options).group(1)
    for answer, update, xml in [
            ("SNMPTemplates", "UpdatedSNMPTemplates",
             "<SNMP_Template><Name>PDU</Name><Template_Mapping_ObjectId>1.3.6.1.4.1.9.1</Template_Mapping_ObjectId>"
             "</SNMP_Template>"),
            ("WebServiceOptions", "UpdatedWebServiceOptions",
             "<Web_Services_Options><Web_Services_Port_Number>%s</Web_Services_Port_Number>"
             "<Sending_System_Key>push-key-5678</Sending_System_Key></Web_Services_Options>" % port),
            ("StorageOptions", "UpdatedStorageOptions",
             "<Storage_Options><User>carol</User><Token>tok-SECRET-4711</Token></Storage_Options>")]:
        client.send(update, [entities(xml)])
        wait_for(client, answer)


def discover(port, folder, rows, times):
    client = queue_client.Client(int(port), program="notices")
    wait_for(client, "ServerVersion")
    table = os.path.join(folder, "many.csv")
    with open(table, "w") as out:
        out.write("Unique ID,Name,Model\n")
        for row in range(int(rows)):
            out.write("u%d,PDU %d,AP%d\n" % (row, row, row % 7))
    source = ("<Data_Source><Name>Many</Name><Data_Source_Type>File</Data_Source_Type><Filename>%s</Filename>"
              "<Room_Name>Hall</Room_Name><FileOptions><File_Options><Headings_Map Unique_ID=\"Unique ID\" "
              "Name=\"Name\" Model=\"Model\"/></File_Options></FileOptions></Data_Source>" % table)
    client.send("AddNewDataSource", [entities(source)])
    listed = wait_for(client, "DataSourceList", lambda items: b"Many" in items[0])[0].decode()
    source_id = listed.split('<Data_Source id="', 1)[1].split('"', 1)[0]
    largest = 0
    for _ in range(int(times)):
        client.send("RunDataSourceDiscover", [source_id])
        listing = wait_for(client, "DeviceList", lambda items: b"PDU %d" % (int(rows) - 1) in items[0])
        largest = max(largest, len(listing[0]))
    client.close()
    print(json.dumps({"largest": largest}))


def make_library(client, folder):
    client.send("GetLibraryStatus", "")
    wait_for(client, "LibraryStatus")


def make(server, port, folder):
    client = queue_client.Client(int(port), program="notices")
    wait_for(client, "ServerVersion")
    {"QuorvaneSolverQueue": make_queue, "SchedulerServer": make_scheduler, "GatewayServer": make_gateway,
     "LibraryService": make_library}[server](client, folder)
    client.close()
    print(json.dumps({"made": server}))


if __name__ == "__main__":
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "SolverQueue"))
    {"listen": listen, "make": make, "discover": discover}[sys.argv[1]](*sys.argv[2:])
