#!/usr/bin/env python3
"""Does through the CSV link what HeaterDoubler.cpp does as a library. Usage: csv-client.py <exchange directory>"""

import csv
import pathlib
import sys
import time

folder = pathlib.Path(sys.argv[1])


def next_request(after):
    """Waits for a request with another number than `after`."""
    while True:
        try:
            with open(folder / "solver.csv", newline="") as file:
                request = {row[0]: row[1] for row in csv.reader(file)}
            if request["Sequence"] != after:
                return request
        except FileNotFoundError:
            pass
        time.sleep(0.005)


request = next_request(None)
while request["Event"] not in ("Initialize", "Continue"):  # left by an earlier solve
    request = next_request(request["Sequence"])
runs = int(request["State"] or 0) + 1

while request["Event"] not in ("Finished", "Cancelled", "Error"):
    with open(folder / "client.csv", "w", newline="") as file:
        csv.writer(file).writerows([["Heater.Heat Multiplier", 2], ["State", runs], ["Sequence", request["Sequence"]]])
    request = next_request(request["Sequence"])

print(f"Run {runs} leaves the outlet at {request['Outlet.Temperature']} C")
