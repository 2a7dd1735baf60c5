"""Writes one inventory of a file source with Python's csv module (comma, and semicolon with every cell quoted) and
json module: python3 write-file-source.py FOLDER."""
import csv
import json
import sys

folder = sys.argv[1]
header = ["Name", "Unique ID", "Device Type", "Group", "Group Type", "Orientation", "X Location", "Z Location",
          "Value: Inlet (C)", "Value: Fan Speed", "Connected Device Name", "Connected Device Type",
          "Connected Panel Name", "Connected Breaker Name", "Connected Device Group", "Connected Device Group Type",
          "Connected Device Y Location", "Connected Device Z Location"]
rows = [
    ["UPS 1", "u-ups", "ups", "Rack 12,Row B,Hall 1", "Rack,Row,Room", "-30", "1200", "300", "21,5", "1,200.5 rpm",
     "PDU 7;Sensor 2", "PDU;Sensor", "P1;", "B3;", ";Shelf 4,Rack 9,Hall 1", ";Shelf,Rack,Room", ";2.5", ";4"],
    ["", "", "PDU", "Rack 12", "", "400", "", "", "n/a", "", "", "", "", "", "", "", "", ""],
    ["", "", "PDU", "Rack 12", "", "1e30", "", "", "", "", "", "", "", "", "", "", "", ""],
    ["Skipped", "", "IGNORE", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""],
    ["Cabinet \"A\"; west", "u-cab", "Cabinet", "Row B,Hall 1", "Row,Room", "90", "", "", "", "", "", "", "", "",
     "", "", "", ""],
]
with open(f"{folder}/comma.csv", "w", newline="", encoding="utf-8") as out:
    csv.writer(out).writerows([header] + rows)
with open(f"{folder}/semicolon.csv", "w", newline="", encoding="utf-8") as out:
    csv.writer(out, delimiter=";", quoting=csv.QUOTE_ALL).writerows([header] + rows)
with open(f"{folder}/inventory.json", "w", encoding="utf-8") as out:
    json.dump({"site": {"devices": [dict(zip(header, row)) for row in rows]}}, out, ensure_ascii=False)
with open(f"{folder}/types.csv", "w", newline="", encoding="utf-8") as out:
    csv.writer(out).writerows([["ups", "UPS"], ["IGNORE", "IGNORE"]])
