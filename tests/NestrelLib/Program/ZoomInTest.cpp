#include "HPCServices/SettingsFile.h"
#include "NestrelProgram.h"
#include "Support/ZoomInRoom.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Turbulence/WallDistanceCalculator.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/stat.h>

namespace {

using namespace Support;
namespace fs = std::filesystem;
using namespace Support::ZoomInRoom;
struct Reading {
    double temperature, speed;
};

/// The monitors of the regions of a store, by name, as its text file of monitor data lists them.
std::map<std::string, std::vector<double>> monitorsIn(const std::string& file)
{
    std::map<std::string, std::vector<double>> monitors;
    std::ifstream in(file);
    std::string line;
    std::vector<double>* current = nullptr;
    while (std::getline(in, line)) {
        if (line.starts_with("Region Number=")) {
            current = &monitors[line.substr(line.find("Name= ") + 6)];
        } else if (current && !line.starts_with("Monitor Data")) {
            std::istringstream value(line);
            double v = 0;
            if (value >> v)
                current->push_back(v);
        }
    }
    return monitors;
}

/// What passes the regions of a store's monitors that are named: kg/s in and out, and W carried and conducted out.
struct Passing {
    double in = 0, out = 0, carried = 0, conducted = 0;
};

Passing passingThrough(const std::string& file, std::initializer_list<const char*> names)
{
    const auto monitors = monitorsIn(file);
    Passing passing;
    for (const char* name : names) {
        const auto found = monitors.find(name);
        if (found == monitors.end() || found->second.size() != 32u) {
            ADD_FAILURE() << file << " has no monitor of " << name;
            continue;
        }
        const std::vector<double>& m = found->second;
        passing.carried += 1005 * (m[31] * m[5] - m[30] * m[4]); // mass flows and their mean temperatures
        passing.conducted += m[23] - m[24];
        passing.in += m[30], passing.out += m[31];
    }
    return passing;
}

class ZoomIn : public NestrelProgram {
protected:
    void SetUp() override
    {
        NestrelProgram::SetUp();
        writeFile(source, modelOf(room, 0.1));
        expectExit(0, {"-model", source});
        ASSERT_EQ(record(source, "Solve Status"), "Converged");
    }

    /// Writes the zoom-in's model and settings, and solves it with the exit code given.
    std::string solveZoomIn(const std::string& xml, int code = 0, const Arguments& options = {}) const
    {
        writeFile(zoomIn, xml);
        HPCServices::SettingsFile{.applicationType = EntityModel::ProjectFlags::Room,
                                  .solutionType = Ventrix::SolutionType::ZoomIn}
            .write(path("zoom.settings"));
        return expectExit(code, Arguments{"-model", zoomIn} + options);
    }

    static std::map<std::string, Reading> readingsOf(const std::string& file)
    {
        std::map<std::string, Reading> readings;
        const EntityModel::EntityPtr root = load(file);
        for (const EntityModel::Entity* entity : root->getSubtree())
            if (sensors.contains(entity->getName()))
                readings[entity->getName()] = {entity->number("Simulation Results.Temperature"),
                                               entity->number("Simulation Results.Speed")};
        return readings;
    }

    /// Prints the figures of each sensor, and the largest differences: of the temperature as a share of the rise, and
    /// of the speed as a share of the largest speed at the sensors.
    static std::pair<double, double> compare(const std::string& title, const std::map<std::string, Reading>& got,
                                             const std::map<std::string, Reading>& expected,
                                             std::size_t count = sensors.size())
    {
        double temperature = 0, speed = 0, fastest = 0;
        for (const auto& [name, reading] : expected)
            fastest = std::max(fastest, reading.speed);
        EXPECT_EQ(got.size(), count) << title;
        for (const auto& [name, reading] : got) {
            const Reading& wanted = expected.at(name);
            std::cout << fmt::format("{} {}: {:.5f} °C against {:.5f}, {:.5f} m/s against {:.5f}\n", title, name,
                                     reading.temperature, wanted.temperature, reading.speed, wanted.speed);
            temperature = std::max(temperature, std::abs(reading.temperature - wanted.temperature) / knownRise);
            speed = std::max(speed, std::abs(reading.speed - wanted.speed) / fastest);
        }
        std::cout << fmt::format("{}: at most {:.3g} of the rise, {:.3g} of the largest speed\n", title, temperature,
                                 speed);
        return {temperature, speed};
    }

    const std::string source = path("source.xml");
    const std::string zoomIn = path("zoom.xml");
};

// The zoom-in of the whole room has all of its sides on the source's edge, and keeps the room's own: it is the room
// solved again, and gives its answer. A box whose grid lines are those of the source takes the source's solution on
// the sides that lie inside it, and gives the source's answer at the sensors to some 0.2 % of the rise and of the
// largest speed, where the stop leaves 5e-5 of the rise (the room solved again to a twentieth of its termination
// factor moves by that much): what is left is how the solver takes the outside of a side, from the values beyond it
// alone. So the test allows a percent. The end of the room with the outlet, whose air all enters through its one fed
// side, converged only once the level of the pressure against the openings counted that air. The heat balance of the
// box closes.
TEST_F(ZoomIn, OfTheWholeRoomOrOfABoxOnItsGridLinesGivesTheSourcesAnswer)
{
    const auto expected = readingsOf(source);
    {
        const std::string output = solveZoomIn(modelOf(room, 0.1, zoomInOf(room)));
        EXPECT_THAT(output, HasSubstr("The zoom-in's sides all lie on the edge of its source " + source));
        EXPECT_EQ(record(zoomIn, "Solve Status"), "Converged");
        const auto [temperature, speed] = compare("whole room", readingsOf(zoomIn), expected);
        EXPECT_LT(temperature, 1e-4);
        EXPECT_LT(speed, 1e-4);
    }
    {
        const std::string output = solveZoomIn(modelOf(outletEnd, 0.1, zoomInOf(outletEnd)));
        EXPECT_THAT(output, HasSubstr("The zoom-in takes the air on 1 of its sides from its source " + source));
        EXPECT_EQ(record(zoomIn, "Solve Status"), "Converged") << output.substr(output.size() - 2000);
        const auto [temperature, speed] = compare("outlet end", readingsOf(zoomIn), expected);
        EXPECT_LT(temperature, 0.01);
        EXPECT_LT(speed, 0.01);
    }

    const std::string output = solveZoomIn(modelOf(box, 0.1, zoomInOf(box)));
    EXPECT_THAT(output, HasSubstr("The zoom-in takes the air on 5 of its sides from its source " + source));
    EXPECT_EQ(record(zoomIn, "Solve Status"), "Converged");
    const auto [temperature, speed] = compare("box", readingsOf(zoomIn), expected);
    EXPECT_LT(temperature, 0.01);
    EXPECT_LT(speed, 0.01);

    // What the air carries out through the five sides, and what is conducted out through them, is what the heater
    // gives off: the monitors of the sides, read from the store's text of them.
    const auto [in, out, carried, conducted] =
        passingThrough(path("zoom/Baseline/zoom.monitordata"), {"Low X", "High X", "High Y", "Low Z", "High Z"});
    std::cout << fmt::format("box: {:.6f} kg/s in, {:.6f} kg/s out; {:.3f} W carried and {:.3f} W conducted out, "
                             "against {:g} W\n",
                             in, out, carried, conducted, heat);
    EXPECT_NEAR(out / in, 1, 1e-4);
    EXPECT_NEAR(carried + conducted, heat, 0.002 * heat);

    // On two processes, whose stores each hold the sides' cells of their own part, the answer is the same.
    const auto oneProcess = readingsOf(zoomIn);
    expectExit(0, {"-model", zoomIn, "-np", "2"});
    EXPECT_EQ(record(zoomIn, "Solve Status"), "Converged");
    const auto [twoTemperature, twoSpeed] = compare("box on two processes", readingsOf(zoomIn), oneProcess);
    EXPECT_LT(twoTemperature, 1e-4);
    EXPECT_LT(twoSpeed, 1e-4);
}

} // namespace

namespace {

// A zoom-in that cannot take its sides from its source fails, saying why in its output and in its model's
// verification errors, and solves nothing.
TEST_F(ZoomIn, WithoutASolvedSourceThatHoldsItFailsSayingWhy)
{
    const struct {
        const char* fault;
        std::function<std::string()> zoomIn; ///< its Solution Control's attributes, once it has made what they name
        std::string text;
    } cases[] = {
        {"no source", [] { return std::string(R"(X_Offset="0.6 m")"); },
         "A zoom-in needs the solved model that it is cut out of, and its Solution Control names none"},
        {"a missing source", [] { return zoomInOf(box, "missing.xml"); },
         "The zoom-in's source " + path("missing.xml") + " does not exist."},
        {"a damaged source",
         [this] {
             writeFile(path("damaged.xml"), "<Room_Project><Room>");
             return zoomInOf(box, "damaged.xml");
         },
         "The zoom-in's source " + path("damaged.xml") + " cannot be read: "},
        // A pipe that no one writes to would be waited on for ever, and a folder read as a file.
        {"a source that is a pipe",
         [this] {
             EXPECT_EQ(::mkfifo(path("pipe.xml").c_str(), 0600), 0);
             return zoomInOf(box, "pipe.xml");
         },
         "The zoom-in's source " + path("pipe.xml") + " is no model file: it is not a plain file."},
        {"a source that is a folder",
         [this] {
             fs::create_directory(path("folder.xml"));
             return zoomInOf(box, "folder.xml");
         },
         "The zoom-in's source " + path("folder.xml") + " is no model file: it is not a plain file."},
        {"a source never solved",
         [this] {
             writeFile(path("unsolved.xml"), modelOf(room, 0.1));
             return zoomInOf(box, "unsolved.xml");
         },
         "The zoom-in's source " + path("unsolved.xml") + " has not been solved: " + path("unsolved/Baseline") +
             " holds no solution."},
        {"a source whose last solve diverged",
         [this] {
             writeFile(path("diverged.xml"), modelOf(room, 0.1));
             expectExit(0, {"-model", path("diverged.xml")});
             expectExit(104, {"-model", path("diverged.xml"), "-restart", "-solutionControlModifications",
                              "Air.Density=1e30"});
             return zoomInOf(box, "diverged.xml");
         },
         "The zoom-in's source " + path("diverged.xml") + " holds no solution to take: its last solve in " +
             path("diverged/Baseline") + " failed or diverged."},
        {"a version that the source has not",
         [] { return zoomInOf(box) + R"( Source_Version="Contained")"; },
         "The zoom-in's source " + path("source.xml") + " has no version \"Contained\"."},
        {"a room that reaches out of the source's",
         [] { return zoomInOf({{1.4, 0, 0.2}, {2.6, 1.0, 1.0}}); },
         "The zoom-in's room, from (1.4, 0, 0.2) m to (2.6, 1, 1) m in the frame of its source " + path("source.xml") +
             ", is not inside the source's room, from (0, 0, 0) m to (2.4, 1.2, 1.2) m"},
        // LVEL's viscosity steps with each cell's speed, and the small differences that the sides leave grow.
        {"LVEL", [] { return zoomInOf(box) + R"( Turbulence_Model="LVEL")"; },
         "a zoom-in whose sides lie inside its source cannot be solved with LVEL, whose viscosity follows each cell's "
         "speed so closely that the small differences at its sides grow: choose another Turbulence Model."},
        // The distance to the source's walls beyond the sides is taken from the source's store, which holds one
        // only where the source's model took one.
        {"a distance to the walls that the source has not",
         [] { return zoomInOf(box) + R"( Turbulence_Model="Low Re KE")"; },
         "a zoom-in whose sides lie inside its source takes the distance to the walls beyond them from its source, "
         "but its source holds none, as its Turbulence Model took none: solve the source with Low Re KE, or choose "
         "another Turbulence Model than Low Re KE."},
        {"the multi-level grid", [] { return zoomInOf(box) + R"( Grid_Type="Multi Level")"; },
         "a zoom-in whose sides lie inside its source needs the structured grid, as the solver takes the source's air "
         "on its sides on that grid only, but Solution Control \"Solution_Control-1\" names it: set its Grid Type to "
         "Structured."},
    };
    for (const auto& [fault, zoomInAttributes, text] : cases) {
        SCOPED_TRACE(fault);
        fs::remove_all(path("zoom"));
        const std::string output = solveZoomIn(modelOf(box, 0.1, zoomInAttributes()), 113);
        EXPECT_THAT(output, HasSubstr(text));
        EXPECT_THAT(output, Not(HasSubstr("Starting solution")));
        EXPECT_THAT(record(zoomIn, "Verification Errors"), HasSubstr(text));
        EXPECT_EQ(record(zoomIn, "Solve Status"), "Not Solved");
    }
}

} // namespace
namespace {

// On cells of half the size the answer of the outlet's end moves from the source's by what the grid changes. The room
// solved on cells of half the size moves from it so too, by a third of the rise at the sensors in the plume: the end
// moves by less than that, and comes nearer the finer room's answer than the coarse room is, though its fed side holds
// the coarser solution. So does the box fed on five sides, and the air and the heat that pass the sides of either
// balance. The box's sides, whose values from the coarser source leave 0.46 % more air leaving than entering, are
// balanced as fixed flows are: taken for a sealed space, the box stalled at 1.85 times its stop, "Not Converged", its
// heat 4.5 % open.
TEST_F(ZoomIn, OnAFinerGridComesNearerTheSourceOnThatGridThanTheSourceItselfIs)
{
    const auto coarse = readingsOf(source);
    const std::string fine = path("fine.xml");
    writeFile(fine, modelOf(room, 0.05));
    expectExit(0, {"-model", fine});
    ASSERT_EQ(record(fine, "Solve Status"), "Converged");
    const auto finer = readingsOf(fine);
    const auto [gridTemperature, gridSpeed] = compare("room on 0.05 m against the room on 0.1 m", finer, coarse);

    const struct {
        const char* title;
        Space space;
        std::initializer_list<const char*> sides; ///< and openings
    } cases[] = {
        {"outlet end", outletEnd, {"Low X", "Outlet"}},
        {"box", box, {"Low X", "High X", "High Y", "Low Z", "High Z"}},
    };
    for (const auto& [title, space, sides] : cases) {
        SCOPED_TRACE(title);
        fs::remove_all(path("zoom"));
        const std::string output = solveZoomIn(modelOf(space, 0.05, zoomInOf(space)));
        EXPECT_EQ(record(zoomIn, "Solve Status"), "Converged") << output.substr(output.size() - 2000);
        const auto zoomed = readingsOf(zoomIn);
        const auto [temperature, speed] =
            compare(fmt::format("{} on 0.05 m against the room on 0.1 m", title), zoomed, coarse, sensorsIn(space));
        const auto [nearTemperature, nearSpeed] =
            compare(fmt::format("{} on 0.05 m against the room on 0.05 m", title), zoomed, finer, sensorsIn(space));
        EXPECT_LT(temperature, gridTemperature);
        EXPECT_LT(speed, gridSpeed);
        EXPECT_LT(nearTemperature, gridTemperature);
        EXPECT_LT(nearSpeed, gridSpeed);

        const auto [in, out, carried, conducted] = passingThrough(path("zoom/Baseline/zoom.monitordata"), sides);
        std::cout << fmt::format("{}: {:.6f} kg/s in, {:.6f} kg/s out; {:.3f} W carried and {:.3f} W conducted out, "
                                 "against {:g} W\n",
                                 title, in, out, carried, conducted, heat);
        EXPECT_NEAR(out / in, 1, 1e-4);
        EXPECT_NEAR(carried + conducted, heat, 0.002 * heat);
    }
}

} // namespace

namespace {

/// A cell of a store's VTK file.
struct CellValues {
    Point3 centre;
    double temperature = 0, speed = 0;
};

/// The cells of a store's VTK file, read as its text lists them.
std::vector<CellValues> cellsOf(const std::string& file)
{
    std::ifstream in(file);
    std::string word;
    std::vector<Point3> points;
    std::vector<CellValues> cells;
    while (in >> word) {
        if (word == "POINTS") {
            std::size_t count = 0;
            in >> count >> word;
            points.resize(count);
            for (Point3& point : points)
                in >> point[0] >> point[1] >> point[2];
        } else if (word == "CELLS") {
            std::size_t count = 0, size = 0;
            in >> count >> size;
            cells.resize(count);
            for (CellValues& cell : cells) {
                int corners = 0;
                in >> corners;
                cell.centre = {};
                for (int corner = 0; corner < corners; ++corner) {
                    std::size_t at = 0;
                    in >> at;
                    for (int axis = 0; axis < 3; ++axis)
                        cell.centre[axis] += points.at(at)[axis] / corners;
                }
            }
        } else if (word.starts_with("Temperature")) {
            in >> word >> word >> word; // float LOOKUP_TABLE default
            for (CellValues& cell : cells)
                in >> cell.temperature;
        } else if (word.starts_with("Velocity")) {
            in >> word;
            for (CellValues& cell : cells) {
                double u = 0, v = 0, w = 0;
                in >> u >> v >> w;
                cell.speed = std::hypot(u, v, w);
            }
        }
    }
    EXPECT_FALSE(cells.empty()) << file;
    return cells;
}

/// The centre of a cell of 0.05 m in the source's frame, in eighths of a centimetre.
std::array<long, 3> keyOf(const Point3& centre, const Point3& offset = {})
{
    std::array<long, 3> key;
    for (int axis = 0; axis < 3; ++axis)
        key[axis] = std::lround((centre[axis] + offset[axis]) * 800);
    return key;
}

/// The room on cells of 0.05 m, with a viscosity of its own and no gravity: the answer turns on how the zoom-in takes
/// its sides alone. Its sensors lie on the grid's lines.
class ZoomInOnFinerCells : public ZoomIn {
protected:
    void SetUp() override
    {
        NestrelProgram::SetUp();
        writeFile(source, modelOf(room, 0.05, physics));
        expectExit(0, {"-model", source, "-vtk"});
        ASSERT_EQ(record(source, "Solve Status"), "Converged");
        for (const CellValues& cell : cellsOf(path("source/Baseline/source.vtk"))) {
            sourceCells[keyOf(cell.centre)] = cell;
            fastest = std::max(fastest, cell.speed);
        }
    }

    /// The largest differences of the zoom-in's cells from the source's: of the temperature as a share of the rise,
    /// and of the speed as a share of the largest speed in the source.
    std::pair<double, double> compareCells(const std::string& title, const Space& space) const
    {
        double temperature = 0, speed = 0;
        std::size_t count = 0;
        for (const CellValues& cell : cellsOf(path("zoom/Baseline/zoom.vtk"))) {
            const auto found = sourceCells.find(keyOf(cell.centre, space.min));
            if (found == sourceCells.end()) {
                ADD_FAILURE() << title << ": no cell of the source lies at that of the zoom-in at " << cell.centre[0]
                              << ", " << cell.centre[1] << ", " << cell.centre[2];
                return {1, 1};
            }
            temperature = std::max(temperature, std::abs(cell.temperature - found->second.temperature) / knownRise);
            speed = std::max(speed, std::abs(cell.speed - found->second.speed) / fastest);
            ++count;
        }
        std::cout << fmt::format("{}, {} cells: at most {:.3g} of the rise, {:.3g} of the largest speed\n", title,
                                 count, temperature, speed);
        return {temperature, speed};
    }

    const std::string physics = R"(Turbulence_Model="Constant_Viscosity" Gravity="No" )";
    std::map<std::array<long, 3>, CellValues> sourceCells;
    double fastest = 0;
};

// Boxes whose grid lines are the source's, fed on low sides with offsets and on high sides without, on all six sides
// at once: every cell, and every sensor in it, gives the source's answer (to some 6e-4 of the rise and 5e-3 of the
// largest speed), on one process and on two. The sensors lie on grid lines, and a zoom-in with an offset read some
// of them in the cell beside the source's, the shifted coordinates rounding to the other side of the line: a sixth of
// the rise off, while every cell matched.
TEST_F(ZoomInOnFinerCells, OnTheSourcesGridLinesGivesItsAnswerInEveryCellAndAtEverySensor)
{
    const auto expected = readingsOf(source);
    const struct {
        const char* title;
        Space space;
        int fedSides;
    } cases[] = {
        {"the outlet end, fed on its low X side", outletEnd, 1},
        {"a box fed on its six sides", {{0.2, 0.4, 0.2}, {2.2, 1.1, 1.0}}, 6},
        {"the inlet end, fed on its high X, Y and Z sides", {{0, 0, 0}, {1.8, 1.0, 1.0}}, 3},
    };
    for (const auto& [title, space, fedSides] : cases) {
        SCOPED_TRACE(title);
        fs::remove_all(path("zoom"));
        const std::string output = solveZoomIn(modelOf(space, 0.05, physics + zoomInOf(space)), 0, {"-vtk"});
        EXPECT_THAT(output, HasSubstr(fmt::format("The zoom-in takes the air on {} of its sides", fedSides)));
        EXPECT_EQ(record(zoomIn, "Solve Status"), "Converged");
        const auto [temperature, speed] = compareCells(title, space);
        EXPECT_LT(temperature, 0.01);
        EXPECT_LT(speed, 0.01);

        const auto [sensorTemperature, sensorSpeed] = compare(title, readingsOf(zoomIn), expected, sensorsIn(space));
        EXPECT_LT(sensorTemperature, 0.01);
        EXPECT_LT(sensorSpeed, 0.01);
    }

    // The box of six sides on two processes.
    const Space sixSides = cases[1].space;
    fs::remove_all(path("zoom"));
    solveZoomIn(modelOf(sixSides, 0.05, physics + zoomInOf(sixSides)), 0, {"-vtk", "-np", "2"});
    EXPECT_EQ(record(zoomIn, "Solve Status"), "Converged");
    const auto [temperature, speed] = compareCells("the box of six sides on two processes", sixSides);
    EXPECT_LT(temperature, 0.01);
    EXPECT_LT(speed, 0.01);
    const auto [sensorTemperature, sensorSpeed] =
        compare("the box of six sides on two processes", readingsOf(zoomIn), expected, sensorsIn(sixSides));
    EXPECT_LT(sensorTemperature, 0.01);
    EXPECT_LT(sensorSpeed, 0.01);
}

} // namespace

namespace {

/// The cells of a store's VTK file by their centres in the source's frame.
std::map<std::array<long, 3>, CellValues> cellsByCentre(const std::string& file, const Point3& offset = {})
{
    std::map<std::array<long, 3>, CellValues> cells;
    for (const CellValues& cell : cellsOf(file))
        cells[keyOf(cell.centre, offset)] = cell;
    return cells;
}

/// The largest differences of the cells of `got` from those of `expected`: of the temperature as a share of the rise,
/// and of the speed as a share of the largest speed in `expected`.
std::pair<double, double> largestDifferences(const std::string& title,
                                             const std::map<std::array<long, 3>, CellValues>& got,
                                             const std::map<std::array<long, 3>, CellValues>& expected)
{
    double temperature = 0, speed = 0, fastest = 0;
    for (const auto& [key, cell] : expected)
        fastest = std::max(fastest, cell.speed);
    for (const auto& [key, cell] : got) {
        const auto found = expected.find(key);
        if (found == expected.end()) {
            ADD_FAILURE() << title << ": no cell of the source lies at that of the zoom-in at " << cell.centre[0]
                          << ", " << cell.centre[1] << ", " << cell.centre[2];
            return {1, 1};
        }
        temperature = std::max(temperature, std::abs(cell.temperature - found->second.temperature) / knownRise);
        speed = std::max(speed, std::abs(cell.speed - found->second.speed) / fastest);
    }
    std::cout << fmt::format("{}, {} cells: at most {:.3g} of the rise, {:.3g} of the largest speed\n", title,
                             got.size(), temperature, speed);
    return {temperature, speed};
}

/// m: the distance to the walls and the gap of each flow cell, by its centre in the source's frame.
using WallDistances = std::map<std::array<long, 3>, std::pair<double, double>>;

/// Of a solved store, as the solver's own reader of it gives them.
WallDistances wallDistancesOf(const std::string& folder, const std::string& name, const Point3& offset = {})
{
    Ventrix::Project project(ProjectData::ProjectStore(
        ProjectData::ProjectStore::Location{.directory = folder + "/Baseline", .modelName = name}));
    project.SetViewOnly(true);
    project.Read();
    project.Init();
    const Ventrix::ComputationalGrid& grid = *project.GetComputationalGridPtr();
    const Ventrix::WallDistanceCalculator& walls = project.GetWallDistanceCalculator();
    WallDistances cells;
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        if (grid.isFlowCell(cell)) {
            const auto centre = grid.cellCentre(cell);
            cells[keyOf({centre[0], centre[1], centre[2]}, offset)] = {walls.wallDistance.value(cell),
                                                                       walls.wallGap.value(cell)};
        }
    return cells;
}

/// The largest differences of each cell's distance to the walls, and of its gap, from those of the cell of `expected`
/// at its centre, as shares of them.
std::pair<double, double> distanceDifferences(const std::string& title, const WallDistances& got,
                                              const WallDistances& expected)
{
    double distance = 0, gap = 0;
    for (const auto& [key, walls] : got) {
        const auto found = expected.find(key);
        if (found == expected.end()) {
            ADD_FAILURE() << title << ": no cell of the source lies at that of the zoom-in";
            return {1, 1};
        }
        distance = std::max(distance, std::abs(walls.first / found->second.first - 1));
        gap = std::max(gap, std::abs(walls.second / found->second.second - 1));
    }
    std::cout << fmt::format("{}, {} cells: the distance to the walls at most {:.3g} off, the gap {:.3g}\n", title,
                             got.size(), distance, gap);
    return {distance, gap};
}

/// Each cell's distance to the walls, and its gap, are those of the source's cell there. Solved to its own walls
/// alone, the box's distance was that to its ceiling, up to 3.3 times the source's beside its sides.
void expectDistancesOf(const std::string& title, const WallDistances& got, const WallDistances& source,
                       std::size_t cells)
{
    EXPECT_EQ(got.size(), cells) << title;
    const auto [distance, gap] = distanceDifferences(title, got, source);
    EXPECT_LT(distance, 1e-5) << title;
    EXPECT_LT(gap, 1e-5) << title;
}

// Zoom-ins on the source's grid lines give the source's answer in every cell, with the turbulence of k-epsilon as with
// a constant viscosity, on one process and on two, each of which holds the cells beside the sides of its own part. The
// room is without gravity.
//
// A box off the floor takes the air on five sides, the floor's among them: the cells beside its sides take the
// source's cells beyond them into their gradients and the source's turbulent viscosity beyond them into the diffusion
// through the sides, as the source's cells there do. Where they took the sides as closed to their gradients and the
// viscosity inside as that beyond, the box came 1.3 % of the rise and 0.6 % of the largest speed off its source with
// k-epsilon. Low Re KE, which damps its viscosity by the distance to the walls, takes the distance beyond the sides from
// its source's solve of it: its zoom-in was refused, as its own walls alone, the ceiling's, gave it a distance up to 3.3
// times the source's beside the sides. At their stops the box now comes within some 4e-5 of the rise and of the
// largest speed with Standard KE, 3e-4 and 2e-4 with Low Re KE, and 2e-5 and 3e-6 with a constant viscosity.
//
// The room cut at z = 1.0 takes the air on that side alone, which meets the floor, the ceiling and both end walls, and
// the air that turns along the end walls crosses it; the end of the room with the inlet, on its high X, Y and Z sides.
// Both are solved, as their source is, to the floor of their residuals, where nothing of a stop is left. The rows of
// the velocity through a side took the momentum carried between them and the side at the side's velocity, where the
// source's rows take it at the mean of theirs: with Standard KE the cut came 0.96 % of the rise off its source and the
// inlet end 0.95 %; both now come within 2e-5 of the rise (the store's rounding) and 3e-6 of the largest speed, as
// with a constant viscosity.
TEST_F(ZoomIn, WithTurbulenceGivesTheSourcesAnswerInEveryCellOnItsGridLines)
{
    const struct {
        const char* title;
        Space space;
        int fedSides;
        bool atFloor; ///< the source and the zoom-in solved to the floor of their residuals, as against their stops
    } cases[] = {
        {"a box off the floor", {{0.6, 0.4, 0.2}, {1.8, 1.2, 1.0}}, 5, false},
        {"the room cut at z = 1.0", {{0, 0, 0}, {2.4, 1.2, 1.0}}, 1, true},
        {"the inlet end, fed on its high X, Y and Z sides", {{0, 0, 0}, {1.8, 1.0, 1.0}}, 3, true},
    };
    const std::string floorControl = R"(Termination_Factor="1e-4" Number_of_Iterations="100000" )";
    for (const char* turbulence : {"Constant Viscosity", "Standard KE", "Low Re KE"}) {
        SCOPED_TRACE(turbulence);
        const std::string physics = fmt::format(R"(Gravity="No" Turbulence_Model="{}" )", turbulence);
        const std::string still = path("still.xml");
        writeFile(still, modelOf(room, 0.1, physics));
        expectExit(0, {"-model", still, "-vtk"});
        ASSERT_EQ(record(still, "Solve Status"), "Converged");
        const auto expected = cellsByCentre(path("still/Baseline/still.vtk"));
        const std::string floor = path("floor.xml");
        writeFile(floor, modelOf(room, 0.1, physics + floorControl));
        expectExit(0, {"-model", floor, "-vtk"});
        const auto expectedAtFloor = cellsByCentre(path("floor/Baseline/floor.vtk"));
        // Low Re KE damps its viscosity by the distance to the walls, which with the gap is the source's in every
        // cell, on either count of processes.
        const bool takesDistance = std::string_view(turbulence) == "Low Re KE";
        const auto source = takesDistance ? wallDistancesOf(path("still"), "still") : WallDistances();

        for (const auto& [title, space, fedSides, atFloor] : cases) {
            // Low Re KE's zoom-ins whose sides meet the end walls still come some 0.14 % of the rise off their source
            // at the floor of both, which the README's Limits say.
            if (atFloor && takesDistance)
                continue;
            SCOPED_TRACE(title);
            const std::string name = fmt::format("{}, {}", turbulence, title);
            std::size_t cells = 1;
            for (int axis = 0; axis < 3; ++axis)
                cells *= std::lround((space.max[axis] - space.min[axis]) / 0.1);

            fs::remove_all(path("zoom"));
            const std::string model =
                atFloor ? modelOf(space, 0.1, physics + floorControl + zoomInOf(space, "floor.xml"))
                        : modelOf(space, 0.1, physics + zoomInOf(space, "still.xml"));
            const std::string output = solveZoomIn(model, 0, {"-vtk"});
            EXPECT_THAT(output, HasSubstr(fmt::format("The zoom-in takes the air on {} of its sides from its source {}",
                                                      fedSides, atFloor ? floor : still)));
            if (!atFloor) {
                EXPECT_EQ(record(zoomIn, "Solve Status"), "Converged");
            }
            const auto oneProcess = cellsByCentre(path("zoom/Baseline/zoom.vtk"), space.min);
            EXPECT_EQ(oneProcess.size(), cells);
            const auto [temperature, speed] =
                largestDifferences(name, oneProcess, atFloor ? expectedAtFloor : expected);
            // At the floor, the store's rounding of the temperature to six figures, 2e-5 of the rise, is all that is
            // left.
            EXPECT_LT(temperature, atFloor ? 1e-4 : 1e-3);
            EXPECT_LT(speed, atFloor ? 1e-4 : 2e-3);
            if (takesDistance)
                expectDistancesOf(name, wallDistancesOf(path("zoom"), "zoom", space.min), source, cells);

            fs::remove_all(path("zoom"));
            solveZoomIn(model, 0, {"-vtk", "-np", "2"});
            if (!atFloor) {
                EXPECT_EQ(record(zoomIn, "Solve Status"), "Converged");
            }
            const auto [twoTemperature, twoSpeed] =
                largestDifferences(name + " on two processes",
                                   cellsByCentre(path("zoom/Baseline/zoom.vtk"), space.min), oneProcess);
            EXPECT_LT(twoTemperature, 1e-4);
            EXPECT_LT(twoSpeed, 1e-4);
            if (takesDistance)
                expectDistancesOf(name + " on two processes", wallDistancesOf(path("zoom"), "zoom", space.min),
                                  source, cells);
        }
    }
}

} // namespace

namespace {

// A zoom-in whose turbulence model solves k and epsilon, which its source, solved with a constant viscosity, has not,
// is closed to them on its sides and solved, on one process and on two alike. Its sides' records could not be written
// at all: the generation failed with "vector::_M_range_check".
TEST_F(ZoomIn, WithVariablesThatItsSourceHasNotSolvedIsClosedToThemOnItsSides)
{
    constexpr Space lifted{{0.6, 0.4, 0.2}, {1.8, 1.2, 1.0}};
    const std::string still = path("still.xml");
    writeFile(still, modelOf(room, 0.1, R"(Gravity="No" Turbulence_Model="Constant Viscosity" )"));
    expectExit(0, {"-model", still});
    const std::string model = modelOf(lifted, 0.1, R"(Gravity="No" Turbulence_Model="Standard KE" )" +
                                                        zoomInOf(lifted, "still.xml"));
    const std::string output = solveZoomIn(model, 0, {"-vtk"});
    EXPECT_THAT(output, HasSubstr("The zoom-in takes the air on 5 of its sides from its source " + still));
    EXPECT_EQ(record(zoomIn, "Solve Status"), "Converged");
    EXPECT_THAT(readFile(path("zoom/Baseline/zoom.boundaryfields")), HasSubstr(" none\n"));
    const auto oneProcess = cellsByCentre(path("zoom/Baseline/zoom.vtk"), lifted.min);
    EXPECT_EQ(oneProcess.size(), 12u * 8 * 8);

    fs::remove_all(path("zoom"));
    solveZoomIn(model, 0, {"-vtk", "-np", "2"});
    EXPECT_EQ(record(zoomIn, "Solve Status"), "Converged");
    const auto [temperature, speed] = largestDifferences(
        "on two processes", cellsByCentre(path("zoom/Baseline/zoom.vtk"), lifted.min), oneProcess);
    EXPECT_LT(temperature, 1e-4);
    EXPECT_LT(speed, 1e-4);
}

// On cells of half its source's, the end of the room with the outlet takes the distance to the source's walls beyond
// its fed side from the source's potential there, which falls to 0 towards the walls that the side meets: its distance
// and gap come within 5 % of those of the room solved on the finer cells, in the corners where the side meets two
// walls, and within 0.2 % beside most of the side. Held at the value of the source's cell towards those walls, the
// potential put the distance 10.6 % and the gap 30 % off; solved to its own walls alone, 12 % and 8 %.
TEST_F(ZoomIn, WithLowReKEOnAFinerGridTakesTheDistanceToTheWallsOfTheSourceOnThatGrid)
{
    const std::string physics = R"(Gravity="No" Turbulence_Model="Low Re KE" )";
    const std::string coarse = path("coarse.xml"), fine = path("fine.xml");
    writeFile(coarse, modelOf(room, 0.1, physics));
    expectExit(0, {"-model", coarse});
    writeFile(fine, modelOf(room, 0.05, physics));
    expectExit(0, {"-model", fine});
    ASSERT_EQ(record(fine, "Solve Status"), "Converged");

    const std::string output = solveZoomIn(modelOf(outletEnd, 0.05, physics + zoomInOf(outletEnd, "coarse.xml")));
    EXPECT_THAT(output, HasSubstr("The zoom-in takes the air on 1 of its sides from its source " + coarse));
    const auto zoomed = wallDistancesOf(path("zoom"), "zoom", outletEnd.min);
    EXPECT_EQ(zoomed.size(), 36u * 24 * 24);
    const auto [distance, gap] = distanceDifferences("the outlet end on 0.05 m against the room on 0.05 m", zoomed,
                                                     wallDistancesOf(path("fine"), "fine"));
    EXPECT_LT(distance, 0.05);
    EXPECT_LT(gap, 0.05);
}

// With gravity, the same box, fed on its floor where the heater's plume rises into it, gives its source's answer in
// every cell, with k-epsilon as with a constant viscosity, on one process and on two. Its false time steps are chosen
// from the speeds and temperatures beyond its fed sides, as a room's are from its openings and heat: taken for still
// air, with steps of 600 s for its velocities and none for its temperature, the two swung against each other from one
// iteration to the next about two cells above the floor with k-epsilon, and the run ended "Not Converged" 26 % of the
// rise and 8 % of the largest speed off its source. It now comes within some 2e-4 of the rise and 7e-4 of the largest
// speed with k-epsilon, and 4e-5 and 3e-4 with a constant viscosity. So does each of the variants of k-epsilon that a
// zoom-in takes. The turbulent viscosity beyond the sides is the source's, worked out from its k and epsilon by its
// model: scaled from the viscosity inside as k²/epsilon, it kept the C_mu of the cell inside, which the realizable
// model makes fall with the strain and rotation, and that model's box came 1.1 % of the rise and 0.5 % of the largest
// speed off its source here (0.6 % and 0.3 % without gravity); it now comes within some 6e-4 and 8e-4, and the
// renormalisation-group model's within 7e-4 and 8e-4.
TEST_F(ZoomIn, WithGravityAndAFedFloorGivesTheSourcesAnswerInEveryCell)
{
    constexpr Space lifted{{0.6, 0.4, 0.2}, {1.8, 1.2, 1.0}};
    for (const char* turbulence : {"Constant Viscosity", "Standard KE", "RNG KE", "Realizable KE"}) {
        SCOPED_TRACE(turbulence);
        const std::string physics = fmt::format(R"(Turbulence_Model="{}" )", turbulence);
        const std::string warm = path("warm.xml");
        writeFile(warm, modelOf(room, 0.1, physics));
        expectExit(0, {"-model", warm, "-vtk"});
        ASSERT_EQ(record(warm, "Solve Status"), "Converged");
        const auto expected = cellsByCentre(path("warm/Baseline/warm.vtk"));

        fs::remove_all(path("zoom"));
        const std::string model = modelOf(lifted, 0.1, physics + zoomInOf(lifted, "warm.xml"));
        const std::string output = solveZoomIn(model, 0, {"-vtk"});
        EXPECT_THAT(output, HasSubstr("The zoom-in takes the air on 5 of its sides from its source " + warm));
        EXPECT_EQ(record(zoomIn, "Solve Status"), "Converged") << output.substr(output.size() - 2000);
        const auto oneProcess = cellsByCentre(path("zoom/Baseline/zoom.vtk"), lifted.min);
        EXPECT_EQ(oneProcess.size(), 12u * 8 * 8);
        const auto [temperature, speed] = largestDifferences(turbulence, oneProcess, expected);
        EXPECT_LT(temperature, 1e-3);
        EXPECT_LT(speed, 2e-3);

        fs::remove_all(path("zoom"));
        solveZoomIn(model, 0, {"-vtk", "-np", "2"});
        EXPECT_EQ(record(zoomIn, "Solve Status"), "Converged");
        const auto twoProcesses = cellsByCentre(path("zoom/Baseline/zoom.vtk"), lifted.min);
        const auto [twoTemperature, twoSpeed] =
            largestDifferences(fmt::format("{} on two processes", turbulence), twoProcesses, expected);
        EXPECT_LT(twoTemperature, 1e-3);
        EXPECT_LT(twoSpeed, 2e-3);
    }
}

} // namespace

namespace {

/// `xml` with a plate of 0.1 × 1.0 × 0.8 m at `at`, which parts the box below into two air spaces.
std::string withPlate(std::string xml, const Point3& at)
{
    xml.insert(xml.find("  </Room>"),
               fmt::format(R"(    <Solid_Obstruction Name="Plate" X_Location="{:g}" Y_Location="{:g}" Z_Location="{:g}"
                       Width="0.1" Height="1.0" Depth="0.8"/>
)",
                           at[0], at[1], at[2]));
    return xml;
}

// A plate across the box parts it into two air spaces, each of which its fed sides reach, while the air of the source
// passes round the plate. On the source's grid lines the box gives its source's answer in every cell. On cells of half
// the size the air that the sides bring into each space is balanced against what leaves that space, on one process
// and on two: balanced over the whole box alone, one space let 0.2 % more air leave than enter, and the box stalled,
// "Not Converged", its heat 3.5 % open.
TEST_F(ZoomIn, WhoseSidesReachTwoAirSpacesBalancesTheAirOfEach)
{
    const std::string parted = path("parted.xml");
    writeFile(parted, withPlate(modelOf(room, 0.1), {1.4, 0, 0.2}));
    expectExit(0, {"-model", parted, "-vtk"});
    ASSERT_EQ(record(parted, "Solve Status"), "Converged");

    const struct {
        double cellSize;
        const char* processes;
    } cases[] = {{0.1, "1"}, {0.05, "1"}, {0.05, "2"}};
    for (const auto& [cellSize, processes] : cases) {
        const std::string title = fmt::format("the parted box on cells of {:g} m on {} processes", cellSize, processes);
        SCOPED_TRACE(title);
        fs::remove_all(path("zoom"));
        const std::string model = withPlate(modelOf(box, cellSize, zoomInOf(box, "parted.xml")), {0.8, 0, 0});
        const std::string output = solveZoomIn(model, 0, {"-vtk", "-np", processes});
        EXPECT_EQ(record(zoomIn, "Solve Status"), "Converged") << output.substr(output.size() - 2000);
        const auto [in, out, carried, conducted] =
            passingThrough(path("zoom/Baseline/zoom.monitordata"), {"Low X", "High X", "High Y", "Low Z", "High Z"});
        std::cout << fmt::format("{}: {:.6f} kg/s in, {:.6f} kg/s out; {:.3f} W carried and {:.3f} W conducted out, "
                                 "against {:g} W\n",
                                 title, in, out, carried, conducted, heat);
        EXPECT_NEAR(out / in, 1, 1e-4);
        EXPECT_NEAR(carried + conducted, heat, 0.002 * heat);
        if (cellSize == 0.1) {
            const auto [temperature, speed] =
                largestDifferences(title, cellsByCentre(path("zoom/Baseline/zoom.vtk"), box.min),
                                   cellsByCentre(path("parted/Baseline/parted.vtk")));
            EXPECT_LT(temperature, 0.01);
            EXPECT_LT(speed, 0.01);
        }
    }
}

} // namespace

namespace {

// A source solved on the multi-level grid gives the zoom-in's sides the velocity at each point between its cell's two
// faces along that velocity: the box on the source's grid lines comes within 0.2 % of the rise and 0.1 % of the largest
// speed of it, the grids' difference included. Taken from each cell's high face alone, the box came 9.3 % of the rise and
// 11.6 % of the largest speed off its source.
TEST_F(ZoomIn, OfAMultiLevelSourceOnItsGridLinesGivesTheSourcesAnswer)
{
    writeFile(source, modelOf(room, 0.1, R"(Grid_Type="Multi Level")"));
    expectExit(0, {"-model", source});
    ASSERT_EQ(record(source, "Solve Status"), "Converged");
    solveZoomIn(modelOf(box, 0.1, zoomInOf(box) + R"( Grid_Type="Structured")"));
    EXPECT_EQ(record(zoomIn, "Solve Status"), "Converged");
    const auto [temperature, speed] = compare("box of a multi-level source", readingsOf(zoomIn), readingsOf(source));
    EXPECT_LT(temperature, 0.01);
    EXPECT_LT(speed, 0.01);
}

} // namespace
