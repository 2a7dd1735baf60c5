"""Prints what VTK's own reader finds in an export: a line "time x y z volume temperature u v w" for each cell.

The argument is a .vtk file, whose time is given as -1, or a .pvd file that lists several, or a .vtm file, whose
volume blocks are read one after the other (time -1; the names of its arrays have a blank before the unit).
"""

import os
import sys
from xml.etree import ElementTree

from vtkmodules.vtkFiltersVerdict import vtkMeshQuality
from vtkmodules.vtkIOLegacy import vtkUnstructuredGridReader
from vtkmodules.vtkIOXML import vtkXMLMultiBlockDataReader


def print_cells(time, path):
    reader = vtkUnstructuredGridReader()
    reader.SetFileName(path)
    reader.ReadAllScalarsOn()
    reader.Update()
    print_grid(time, reader.GetOutput(), "")


def print_grid(time, grid, blank):
    temperature = grid.GetCellData().GetArray(f"Temperature{blank}(C)")
    velocity = grid.GetCellData().GetArray(f"Velocity{blank}(m/s)")
    for index in range(grid.GetNumberOfCells()):
        cell = grid.GetCell(index)
        bounds = cell.GetBounds()
        centre = [(bounds[2 * axis] + bounds[2 * axis + 1]) / 2 for axis in range(3)]
        # Signed: corners in the wrong order give a negative or a smaller volume.
        volume = vtkMeshQuality.HexVolume(cell)
        speeds = [velocity.GetComponent(index, axis) if velocity else 0 for axis in range(3)]
        print(time, *centre, volume, temperature.GetValue(index), *speeds)


path = sys.argv[1]
if path.endswith(".pvd"):
    for entry in ElementTree.parse(path).iter("DataSet"):
        print_cells(entry.get("timestep"), os.path.join(os.path.dirname(path), entry.get("file")))
elif path.endswith(".vtm"):
    reader = vtkXMLMultiBlockDataReader()
    reader.SetFileName(path)
    reader.Update()
    blocks = reader.GetOutput()
    for index in range(blocks.GetNumberOfBlocks()):
        if blocks.GetBlock(index).GetCellType(0) == 12:  # hexahedra: the surfaces are blocks of triangles
            print_grid(-1, blocks.GetBlock(index), " ")
else:
    print_cells(-1, path)
