"""Looks at the queue service from outside, as another client of it; each request prints one JSON line."""

import json
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "SolverQueue"))
import queue_client  # noqa: E402


def field(xml, tag):
    found = re.search(rb"<%s>([^<]*)</%s>" % (tag.encode(), tag.encode()), xml)
    return found.group(1).decode() if found else ""


def jobs(client):
    client.send("requestCurrentQueueData", "")
    _, records = client.wait("CurrentQueueData")
    found = []
    for record in records:
        found.append({name: field(record, name) for name in
                      ("JobId", "State", "ExitCode", "Priority", "Number_Of_Cores", "Testing", "Solve_Options",
                       "Copy_to_Server", "Manual_Submit")})
    return found


def main():
    port, request = int(sys.argv[1]), sys.argv[2]
    client = queue_client.Client(port, user="witness")
    client.send("setProjectFlags", 1 | 2 | 8 | 32)
    if request == "jobs":
        print(json.dumps(jobs(client)))
    elif request == "remove":
        # As Helmstead's Remove asks it; the queue tells every client once the job is gone.
        client.send("removeJob", sys.argv[3])
        name, removed = client.wait("JobRemoved")
        print(json.dumps({"removed": removed.decode() if isinstance(removed, bytes) else removed}))
    elif request == "limit":
        client.send("setMaxConcurrentJobs", int(sys.argv[3]))
        _, limit = client.wait("setMaxConcurrentJobsFinished")
        print(json.dumps({"limit": limit}))
    client.close()


if __name__ == "__main__":
    main()
