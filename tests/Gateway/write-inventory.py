"""Writes one inventory with Python's csv module (comma, and semicolon with every cell quoted) and json module."""
import csv
import json
import sys

folder = sys.argv[1]
header = ["Name", "Device Type", "Note", "Power"]
rows = [
    ["CRAC 07", "Cooler", 'says "hot", often', "1,5"],
    ["PDU-3", "PDU", "a; b\nsecond line", "1,234.5"],
    ["Rack é", "Cabinet", "", "-3"],
]
with open(f"{folder}/comma.csv", "w", newline="", encoding="utf-8") as out:
    csv.writer(out).writerows([header] + rows)
with open(f"{folder}/semicolon.csv", "w", newline="", encoding="utf-8") as out:
    csv.writer(out, delimiter=";", quoting=csv.QUOTE_ALL).writerows([header] + rows)
with open(f"{folder}/inventory.json", "w", encoding="utf-8") as out:
    json.dump({"site": {"devices": [dict(zip(header, row)) for row in rows]}}, out, ensure_ascii=False)
with open(f"{folder}/expected.json", "w", encoding="utf-8") as out:
    json.dump([header] + rows, out, ensure_ascii=False)
