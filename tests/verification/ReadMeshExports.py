"""Prints what readers that share no code with the writers find in the exports of a store, as lines "key<TAB>number".

The arguments are the store's directory and its model name.
"""

import collections
import os
import re
import struct
import sys
from xml.etree import ElementTree

from vtkmodules.vtkCommonDataModel import vtkCompositeDataSet
from vtkmodules.vtkFiltersVerdict import vtkMeshQuality
from vtkmodules.vtkIOXML import vtkXMLMultiBlockDataReader


def report(key, value):
    print(f"{key}\t{value}")


def read_multiblock(path):
    reader = vtkXMLMultiBlockDataReader()
    reader.SetFileName(path)
    reader.Update()
    blocks = reader.GetOutput()
    for index in range(blocks.GetNumberOfBlocks()):
        name, piece = blocks.GetMetaData(index).Get(vtkCompositeDataSet.NAME()), blocks.GetBlock(index)
        temperature = piece.GetCellData().GetArray("Temperature (C)")
        size = weighted = 0
        for number in range(piece.GetNumberOfCells()):
            cell = piece.GetCell(number)
            own = vtkMeshQuality.TriangleArea(cell) if cell.GetNumberOfPoints() == 3 else vtkMeshQuality.HexVolume(cell)
            size += own
            weighted += own * temperature.GetValue(number)
        report(f"vtm {name} size", size)
        report(f"vtm {name} temperature", weighted / size)
        report(f"vtm {name} speed", piece.GetCellData().GetArray("Velocity (m/s)").GetRange(0)[1])


def area_vector(corners):
    a, b = ([q - p for p, q in zip(corners[0], corners[k])] for k in (1, 3))
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def judge_cells(key, sides):
    """`sides` are pairs of a cell and the corners of one of its faces, turning about the outward direction."""
    gaps, volumes = collections.defaultdict(lambda: [0, 0, 0]), collections.Counter()
    for cell, corners in sides:
        area = area_vector(corners)
        gaps[cell] = [g + a for g, a in zip(gaps[cell], area)]
        volumes[cell] += sum(p * a for p, a in zip(corners[0], area)) / 3
    report(f"{key} cells", len(volumes))
    report(f"{key} gap", max(abs(g) for gap in gaps.values() for g in gap))
    report(f"{key} smallest", min(volumes.values()))
    report(f"{key} volume", sum(volumes.values()))


def read_poly_mesh(folder):
    def rows(name, kind):
        count, _, *lines, _ = open(os.path.join(folder, name)).read().splitlines()
        assert int(count) == len(lines)
        return [[kind(word) for word in re.split("[() ]", line.split("(")[-1]) if word] for line in lines]

    points, faces = rows("points", float), rows("faces", int)
    sides = []
    for face, (owner,), (neighbour,) in zip(faces, rows("owner", int), rows("neighbour", int), strict=True):
        corners = [points[k] for k in face]
        sides += [(owner, corners)] + [(neighbour, corners[::-1])] * (neighbour >= 0)
    judge_cells("polyMesh", sides)
    pattern = r"(\S+)\n\{\n    type (\w+);\n    nFaces (\d+);\n    startFace (\d+);"
    for name, kind, count, start in re.findall(pattern, open(os.path.join(folder, "boundary")).read()):
        own = faces[int(start):][:int(count)]
        report(f"polyMesh {kind} {name}", sum(abs(sum(area_vector([points[k] for k in face]))) for face in own))


def read_fvp(base):
    data = open(base + ".ssg", "rb").read()
    vertices, face_count, _ = struct.unpack_from("<3i", data, 16)
    points = list(zip(*(struct.unpack_from(f"<{vertices}f", data, 28 + 4 * vertices * axis) for axis in range(3))))
    faces = [([points[k] for k in record[1:5]], *record[5:]) for record in struct.iter_unpack("<7i", data[28 + 12 * vertices:])]
    assert len(faces) == face_count
    corners_of = collections.defaultdict(list)
    for corners, *cells in faces:
        for cell in cells:
            corners_of[cell].append(corners)
    sides = []
    for cell, own in corners_of.items():
        centre = [sum(face[0][axis] + face[2][axis] for face in own) / (2 * len(own)) for axis in range(3)]
        for corners in own if cell >= 0 else []:
            outward = sum((p - c) * a for p, c, a in zip(corners[0], centre, area_vector(corners))) > 0
            sides.append((cell, corners if outward else corners[::-1]))
    judge_cells("fvp", sides)

    with open(base + ".ssr", "rb") as file:
        def ints(count):
            return struct.unpack(f"<{count}i", file.read(4 * count))

        for _ in range(*ints(1)):
            name = file.read(*ints(1)).decode()
            _, _, code, _, count, _ = ints(6)
            owners, numbers, _ = ints(count), ints(count), ints(count)
            assert owners == tuple(faces[number][1] for number in numbers)
            report(f"fvp {code} {name}", sum(abs(sum(area_vector(faces[number][0]))) for number in numbers))
        assert not file.read()


def read_terminals(path):
    for terminal in ElementTree.parse(path).iter("ResultObject"):
        for key in ("Area", "ConvectionHeatFlux", "RadiationHeatFlux", "TotalHeatFlux", "HTC", "Tsurf", "Tstream", "X"):
            report(f"terminal {terminal.get('TerminalName')} {key}", terminal.get(key))


os.chdir(sys.argv[1])
model = sys.argv[2]
if os.path.exists(model + ".vtm"):
    read_multiblock(model + ".vtm")
if os.path.exists("FVP"):
    read_poly_mesh("OFD/constant/polyMesh")
    read_fvp("FVP/" + model)
if os.path.exists(model + ".terminalxml"):
    read_terminals(model + ".terminalxml")
