#include "CommandRun.h"

// What Export Values and Export Raw Streamline Data read from the solved heated duct, against its VTK file as Python's
// VTK reads it.

namespace {

/// Python: the duct's VTK file with a locator of its cells, and `values(name)` for a column of cell data.
constexpr const char* vtkDuct = R"(
import csv, sys, vtk
from vtk.util.numpy_support import vtk_to_numpy
reader = vtk.vtkUnstructuredGridReader()
reader.SetFileName('duct/Baseline/duct.vtk')
reader.ReadAllScalarsOn()
reader.ReadAllVectorsOn()
reader.Update()
grid = reader.GetOutput()
locator = vtk.vtkCellLocator()
locator.SetDataSet(grid)
locator.BuildLocator()
def column(name):
    data = grid.GetCellData().GetArray(name)
    return lambda cell, axis=0: data.GetComponent(cell, axis)
def number(cell):
    try:
        return float(cell)
    except ValueError:
        return cell or None
def rows(file):
    table = list(csv.reader(open(file)))
    return table[0], [[number(c) for c in row] for row in table[1:]]
)";

} // namespace

class SolvedValues : public CommandRun {
protected:
    SolvedValues()
    {
        write("duct.xml", Support::exampleText("heated-duct.xml"));
        run(0, {command("Solve Model", "'modelFilename': 'duct.xml', 'vtk': true")});
    }

    /// The largest difference of the exported values from those of the VTK file in the cells that hold their points,
    /// relative to 1 or to the value.
    std::string worstDifference(const std::string& file, const std::string& array, int axis = 0) const
    {
        return python(std::string(vtkDuct) + R"(
heading, table = rows(sys.argv[1])
value = column(sys.argv[2])
worst = 0
for x, y, z, v in table:
    cell = locator.FindCell([x, y, z])
    assert cell >= 0, (x, y, z)
    expected = value(cell, int(sys.argv[3]))
    worst = max(worst, abs(v - expected) / max(1, abs(expected)))
print(len(table), worst <= 1e-6, heading[3])
)",
                      {file, array, std::to_string(axis)});
    }
};

TEST_F(SolvedValues, EqualTheSolversVTKFile)
{
    // Off the grid's lines: on a face, each reader may take either cell.
    write("points.csv", "x,y,z\n0.51,0.26,0.24\n1.49,0.01,0.49\n1.99,0.31,0.11\n");
    write("millimetres.csv", "510,260,240\n");
    run(0, {command("Export Values", "'modelFilename': 'duct.xml', 'csvFilename': 'out/cells.csv', 'variable': "
                                     "'Temperature', 'dataType': 'Cells'"),
            command("Export Values", "'csvFilename': 'out/pressure.csv', 'variable': 'Pressure', 'dataType': 'Cells'"),
            command("Export Values", "'csvFilename': 'out/plane.csv', 'variable': 'X Velocity', 'dataType': 'Plane', "
                                     "'planeOrientation': 'XY', 'planeZLocation': 0.27"),
            command("Export Values", "'csvFilename': 'out/points.csv', 'variable': 'Temperature', 'dataType': "
                                     "'Points', 'pointsFile': 'points.csv'"),
            command("Export Values", "'csvFilename': 'out/kelvin.csv', 'variable': 'Temperature', 'dataType': "
                                     "'Points', 'pointsFile': 'millimetres.csv', 'temperatureUnits': 'K', "
                                     "'locationUnits': 'mm'")});
    EXPECT_EQ(worstDifference("out/cells.csv", "Temperature(C)"), "4000 True Temperature (C)");
    EXPECT_EQ(worstDifference("out/pressure.csv", "Pressure(Pa)"), "4000 True Pressure (Pa)");
    EXPECT_EQ(worstDifference("out/plane.csv", "Velocity(m/s)"), "400 True X Velocity (m/s)");
    EXPECT_EQ(worstDifference("out/points.csv", "Temperature(C)"), "3 True Temperature (C)");
    EXPECT_EQ(python("import csv; rows = list(csv.reader(open('out/kelvin.csv'))); "
                     "c = list(csv.reader(open('out/points.csv'))); "
                     "print(rows[0], rows[1][0], abs(float(rows[1][3]) - float(c[1][3]) - 273.15) < 1e-3)"),
              "['X (mm)', 'Y (mm)', 'Z (mm)', 'Temperature (K)'] 510 True");

    const std::tuple<std::string, std::string> failures[] = {
        {"'csvFilename': 'x.csv', 'variable': 'Temperature', 'dataType': 'Lines'",
         "Failed to export values. Unknown dataType Lines: use Plane, Points or Cells."},
        {"'csvFilename': 'x.csv'", "Failed to set option. No Variable provided"},
        {"'csvFilename': 'x.csv', 'variable': 'Humidity'", "Failed to export values. Unknown variable Humidity"},
        {"'variable': 'Temperature'", "CSV file not specified."},
        {"'csvFilename': 'x.csv', 'variable': 'Temperature', 'timeStep': 10",
         "Failed to export values. The model's solution is steady: it has no time steps."},
    };
    for (const auto& [options, error] : failures)
        EXPECT_THAT(run(1, {command("Export Values", "'modelFilename': 'duct.xml', " + options)}),
                    HasSubstr("Error: " + error));
    EXPECT_FALSE(exists("x.csv"));
}

TEST_F(SolvedValues, AreNotWrittenOverTheirOwnCommandFile)
{
    std::filesystem::create_symlink(path("run.json"), path("link.json"));
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"Export Values", "csvFilename", "'variable': 'Temperature', 'dataType': 'Cells'"},
        {"Export Raw Streamline Data", "outputFilename", "'entityTypes': ['Vent']"},
    };
    for (const auto& [name, key, more] : cases)
        for (const std::string file : {"run.json", "link.json"}) {
            SCOPED_TRACE(name + " to " + file);
            writeCommands({command(name, "'modelFilename': 'duct.xml', '" + key + "': '" + file + "', " + more)});
            const std::string before = printed({"sha256sum", path("run.json")});
            EXPECT_THAT(expectExit(1, {"salle é/run.json"}),
                        HasSubstr("Error: The output file " + file + " is this command file: give \"" + key +
                                  "\" another name"));
            EXPECT_EQ(printed({"sha256sum", path("run.json")}), before);
        }
}

TEST_F(SolvedValues, StreamLinesAgreeWithVTKsTracer)
{
    run(0, {command("Export Raw Streamline Data", "'modelFilename': 'duct.xml', 'outputFilename': 'out/lines.csv', "
                                                  "'entityTypes': ['Vent'], 'numLinesU': 3, 'numLinesV': 3, "
                                                  "'direction': 'Forwards', 'colourByVariable': 'Temperature'")});
    EXPECT_EQ(python(std::string(vtkDuct) + R"(
import math
heading, table = rows('out/lines.csv')
lines = {}
for row in table:
    lines.setdefault(int(row[0]), []).append(row)
points = vtk.vtkCellDataToPointData()
points.SetInputData(grid)
points.Update()
field = points.GetOutput()
field.GetPointData().SetActiveVectors('Velocity(m/s)')
worstOff, worstBend, reached = 0, 0, 0
for number, line in lines.items():
    seed = line[0][3:6]
    tracer = vtk.vtkStreamTracer()
    tracer.SetInputData(field)
    tracer.SetStartPosition(seed)
    tracer.SetIntegratorTypeToRungeKutta4()
    tracer.SetIntegrationDirectionToForward()
    tracer.SetMaximumPropagation(10)
    tracer.Update()
    theirs = vtk_to_numpy(tracer.GetOutput().GetPoints().GetData())
    # Each of our points lies within a cell of their line.
    for row in line:
        off = min(math.dist(row[3:6], p) for p in theirs)
        worstOff = max(worstOff, off)
    end = line[-1][3:6]
    reached += end[0] > 1.95
    # In the core the flow is straight along the duct.
    if abs(seed[1] - 0.25) < 0.01 and abs(seed[2] - 0.25) < 0.01:
        if end[0] - seed[0] > 1:
            worstBend = max(abs(r[4] - seed[1]) + abs(r[5] - seed[2]) for r in line) / (end[0] - seed[0])
print(heading[1], heading[6], len(lines), worstOff < 0.05, worstBend < 1e-3, reached)
)"),
              "Type Temperature 18 True True 18"); // all end at the outlet, where those of its own seeds start

    // By default each seed point starts a line forwards and then one backwards, and the lines carry the speed; a
    // count given as a text takes its default of 5, and one with a fraction reads as 0.
    run(0, {command("Export Raw Streamline Data", "'modelFilename': 'duct.xml', 'outputFilename': 'both.csv', "
                                                  "'entityTypes': ['Vent'], 'numLinesU': '2', 'numLinesV': 1")});
    EXPECT_EQ(python(R"(
import csv
table = list(csv.reader(open('both.csv')))
lines = {}
for row in table[1:]:
    lines.setdefault(int(row[0]), []).append(row)
pairs = [(lines[k][0][1], lines[k + 1][0][1], lines[k][0][3:6] == lines[k + 1][0][3:6]) for k in range(1, len(lines), 2)]
print(table[0][6], len(lines), all(p == ('Forward', 'Backward', True) for p in pairs))
)"),
              "Speed 20 True"); // two vents, 5 by 1 points each
    EXPECT_THAT(run(0, {command("Export Raw Streamline Data", "'modelFilename': 'duct.xml', 'outputFilename': "
                                                              "'none.csv', 'entityTypes': ['Vent'], 'numLinesU': 2.5")}),
                HasSubstr("End Export Raw Streamline Data"));
    EXPECT_EQ(python("import csv; print(len(list(csv.reader(open('none.csv')))))"), "1");

    EXPECT_THAT(
        run(1, {command("Export Raw Streamline Data", "'modelFilename': 'duct.xml', 'outputFilename': 'l.csv'")}),
        HasSubstr("Error: No entityTypes or seedObjectsSearchOptions specified in command."));
    EXPECT_THAT(run(1, {command("Export Raw Streamline Data", "'modelFilename': 'duct.xml', 'outputFilename': "
                                                              "'l.csv', 'entityTypes': ['Cabinet']")}),
                HasSubstr("Error: No seed objects found."));
    const std::string lowerCase = run(1, {command("Export Raw Streamline Data", "'modelFilename': 'duct.xml', "
                                                  "'outputFilename': 'l.csv', 'entityTypes': ['Vent'], "
                                                  "'direction': 'forwards'")});
    EXPECT_THAT(lowerCase, HasSubstr("Error: Unknown direction forwards: use Forwards, Reversed or Both."));
    EXPECT_THAT(lowerCase, Not(HasSubstr("Failed to load CFD results.")));
    // The room seeds just outside its own top, where there is no air: the command fails with the reason, and not as
    // results that could not be read.
    const std::string outside = run(1, {command("Export Raw Streamline Data", "'modelFilename': 'duct.xml', "
                                                "'outputFilename': 'l.csv', 'entityTypes': ['Room']")});
    EXPECT_THAT(outside, HasSubstr("Error: Failed to export stream lines. No stream line can start at ("));
    EXPECT_THAT(outside, Not(HasSubstr("Failed to load CFD results.")));
    write("closed.xml", Support::exampleText("heated-duct.xml"));
    EXPECT_THAT(run(1, {command("Export Raw Streamline Data", "'modelFilename': 'closed.xml', 'outputFilename': "
                                                              "'l.csv', 'entityTypes': ['Vent']")}),
                HasSubstr("Error: Failed to load CFD results. The model has no solution to read."));
    EXPECT_FALSE(exists("l.csv"));
}

/// Python that reads the cells of a solver's VTK file, with a locator of the cell that holds a point.
const std::string cellsOfVtkFiles = R"(
import csv, vtk
def cellsOf(file):
    reader = vtk.vtkUnstructuredGridReader()
    reader.SetFileName(file)
    reader.ReadAllScalarsOn()
    reader.ReadAllVectorsOn()
    reader.Update()
    grid = reader.GetOutput()
    locator = vtk.vtkCellLocator()
    locator.SetDataSet(grid)
    locator.BuildLocator()
    return grid, locator
)";

// The values of a time step of a transient solve are those of the saved step nearest to its time, as the solver's VTK
// file of that step has them; without a time, the final ones.
class TransientValues : public CommandRun {};

TEST_F(TransientValues, AreThoseOfTheNearestSavedStep)
{
    write("cooling.xml", Support::exampleText("cooling-failure.xml")); // steps of 2 s, saved every 20 s
    run(0, {command("Solve Model", "'modelFilename': 'cooling.xml', 'vtk': true"),
            command("Export Values", "'csvFilename': 'at21.csv', 'variable': 'Temperature', 'timeStep': 21"),
            command("Export Values", "'csvFilename': 'final.csv', 'variable': 'Temperature'"),
            command("Export Values", "'csvFilename': 'at0.csv', 'variable': 'Temperature', 'timeStep': 0")});
    const std::string compare = cellsOfVtkFiles + R"(
def worst(table, file):
    grid, locator = cellsOf('cooling/Baseline/' + file)
    data = grid.GetCellData().GetArray('Temperature(C)')
    rows = list(csv.reader(open(table)))[1:]
    return max(abs(float(v) - data.GetComponent(locator.FindCell([float(x), float(y), float(z)]), 0)) /
               max(1, abs(data.GetComponent(locator.FindCell([float(x), float(y), float(z)]), 0)))
               for x, y, z, v in rows)
print(worst('at21.csv', 'cooling_10.vtk') <= 1e-6, worst('final.csv', 'cooling.vtk') <= 1e-6,
      worst('at0.csv', 'cooling_0.vtk') <= 1e-6, worst('at21.csv', 'cooling_20.vtk') > 1e-3)
)";
    EXPECT_EQ(python(compare), "True True True True");
}

// On the multi-level grid, in a room whose air turns beside its vents, each cell's velocity is the mean of its faces',
// as the solver's VTK file has it: the values once read the cells' high faces alone, which beside the outlet's edge
// came 0.14 m/s off a speed of 0.3 m/s.
class MultiLevelValues : public CommandRun {};

TEST_F(MultiLevelValues, AreTheVelocitiesOfTheCellsInTheVTKFile)
{
    write("room.xml", R"(<Room_Project Name="Vented">
  <Solution_Control Maximum_Cell_Size="0.1" Refinement_Levels="0" Grid_Type="Multi Level" Gravity="No"/>
  <Room Name="Room" Width="1" Height="0.6" Depth="0.6">
    <Vent Name="In" Y_Location="0.1" Z_Location="0.2" Height="0.2" Depth="0.2" Flow_Rate="0.02"/>
    <Vent Name="Out" X_Location="1" Y_Location="0.3" Z_Location="0.2" Height="0.2" Depth="0.2"/>
  </Room>
</Room_Project>)");
    Texts commands = {command("Solve Model", "'modelFilename': 'room.xml', 'vtk': true")};
    for (const std::string axis : {"X", "Y", "Z"})
        commands.push_back(command("Export Values", "'csvFilename': '" + axis + ".csv', 'variable': '" + axis +
                                                        " Velocity', 'dataType': 'Cells'"));
    run(0, commands);
    EXPECT_EQ(python(cellsOfVtkFiles + R"(
grid, locator = cellsOf('room/Baseline/room.vtk')
data = grid.GetCellData().GetArray('Velocity(m/s)')
worst, count = 0, 0
for axis, name in enumerate('XYZ'):
    for x, y, z, v in list(csv.reader(open(name + '.csv')))[1:]:
        cell = locator.FindCell([float(x), float(y), float(z)])
        worst = max(worst, abs(float(v) - data.GetComponent(cell, axis)))
        count += 1
print(count, worst <= 1e-6)
)"),
              "1080 True");
}
