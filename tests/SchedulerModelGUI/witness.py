"""A second client of the scheduler server: python3 witness.py PORT tasks

Prints the task list that the server sends a newcomer, as one line of JSON: the scheduler's tasks with their ID, name,
type, models, queue, cores and last run, and the names of its templates. Written from the frame's description alone.
"""

import json
import os
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "SolverQueue"))
import queue_client  # noqa: E402


def tasks(port):
    client = queue_client.Client(int(port), program="scheduler-witness")
    client.wait("ServerVersion")
    client.send("GetTaskList")
    name, payload = client.wait("TaskList")
    scheduler = ET.fromstring(payload[0]).find("Scheduler")
    found = []
    for task in scheduler.iter("Task"):
        found.append({
            "id": task.get("id"),
            "name": task.findtext("Name", ""),
            "type": task.findtext("Task_Type", ""),
            "models": [m.findtext("Model_Name", "") for m in task.iter("Model")],
            "solveOn": task.findtext("Solve_Model_Options/Solve_On", ""),
            "queues": [q.findtext("Name", "") for q in task.iter("HPC_Queue")],
            "cores": task.findtext("Selected_Platform/Number_Of_Cores", ""),
            "lastRun": task.findtext("Last_Run", ""),
            "token": task.findtext("Token", ""),
        })
    templates = [t.findtext("Name", "") for t in scheduler.iter("Inventory_Template")]
    print(json.dumps({"tasks": found, "templates": templates}))


globals()[sys.argv[2]](sys.argv[1], *sys.argv[3:])
