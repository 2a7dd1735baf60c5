"""Reads a diagnostics report as a browser's parser would and checks it against this computer's own tools.

Arguments: the report, the expected section titles in order, joined by "|". Prints each fault and exits 1 on any.
"""
import html.parser
import os
import re
import shutil
import socket
import subprocess
import sys

MASKED_WORDS = ("PASSWORD", "PASSWD", "SECRET", "TOKEN", "KEY")


class Report(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.entries = []  # (tag, text) of the body's top-level buttons and panels
        self.scripts = 0
        self.stack = []
        self.rows = []
        self.cell = None
        self.row = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "script":
            self.scripts += 1
        if tag in ("button", "div") and not any(t in ("button", "div") for t, _ in self.stack):
            self.entries.append([tag, attrs.get("class"), ""])
        if tag == "tr":
            self.row = []
        if tag in ("td", "th"):
            self.cell = ""
        if tag not in ("br", "meta"):
            self.stack.append((tag, attrs))

    def handle_endtag(self, tag):
        while self.stack:
            top, _ = self.stack.pop()
            if top == tag:
                break
        if tag in ("td", "th") and self.row is not None:
            self.row.append(self.cell)
            self.cell = None
        if tag == "tr" and self.row is not None:
            self.rows.append(self.row)
            self.row = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        if self.entries and any(t in ("button", "div") for t, _ in self.stack):
            self.entries[-1][2] += data


def main():
    path, expected = sys.argv[1], sys.argv[2].split("|")
    faults = []
    parser = Report()
    with open(path, encoding="utf-8") as file:
        parser.feed(file.read())
    entries = parser.entries
    if entries and entries[0][1] == "vertical-menu":
        entries = entries[1:]
    titles = [text for tag, cls, text in entries[0::2]]
    for index, (tag, cls, _) in enumerate(entries):
        want = ("button", "accordion") if index % 2 == 0 else ("div", "panel")
        if (tag, cls) != want:
            faults.append(f"entry {index} is {tag}.{cls}, not {want[0]}.{want[1]}")
    if titles != expected:
        faults.append(f"sections {titles}, expected {expected}")
    if parser.scripts != 1:
        faults.append(f"{parser.scripts} script elements, expected only the report's own")
    panels = dict(zip(titles, [text for tag, cls, text in entries[1::2]]))
    # Each panel says something beyond its own title, if only that there is nothing.
    for title, text in panels.items():
        if not text.replace(title, "", 1).strip():
            faults.append(f"section {title!r} says nothing")

    machine = panels.get("Machine Details", "")
    fields = dict(re.findall(r"^([A-Za-z ]+): (.*)$", machine, re.M))
    if fields.get("Computer Name") != socket.gethostname():
        faults.append(f"computer name {fields.get('Computer Name')!r}, hostname {socket.gethostname()!r}")
    lscpu = dict(line.split(":", 1) for line in subprocess.run(["lscpu"], capture_output=True, text=True,
                                                                  check=True).stdout.splitlines() if ":" in line)
    if fields.get("Logical Cores") != lscpu["CPU(s)"].strip():
        faults.append(f"logical cores {fields.get('Logical Cores')!r}, lscpu {lscpu['CPU(s)'].strip()!r}")

    cells = {row[0]: row[1:] for row in parser.rows if row}
    for name, value in os.environ.items():
        if name not in cells:
            faults.append(f"variable {name} missing")
            continue
        shown = cells[name][0]
        if any(word in name.upper() for word in MASKED_WORDS):
            if value and shown != "********":
                faults.append(f"variable {name} not masked: {shown!r}")
        elif re.search(r"://[^/\s:@]*:[^/\s@]*@", value):
            if shown == value or "********@" not in shown:
                faults.append(f"URL password of {name} not masked: {shown!r}")
        elif shown != value:
            faults.append(f"variable {name} is {shown!r}, environment {value!r}")

    df = subprocess.run(["df", "-B1", "--output=size", "/"], capture_output=True, text=True,
                        check=True).stdout.split("\n")[1].split()
    gigabyte = 1024.0 ** 3
    root = cells.get("/")
    if root is None:
        faults.append("no disk row for /")
    else:
        # Shown in gigabytes to two decimals: df's bytes rounded so.
        if root[0] != f"{int(df[0]) / gigabyte:.2f}":
            faults.append(f"total of / {root[0]}, df {int(df[0]) / gigabyte}")
        # What is available changes while other programs write; the total does not.
        if not 0 <= float(root[2]) <= float(root[0]):
            faults.append(f"available of / {root[2]} outside 0 to its total {root[0]}")

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
