#include "Rovarozez/Commands/SolvedValueCommands.h"

#include "EntityModel/CSV.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Zip/OutputFile.h"
#include "Geometry/Part.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "Rovarozez/Commands/EntitySearch.h"
#include "Rovarozez/Commands/OutputFiles.h"
#include "Rovarozez/Commands/StreamLines.h"
#include "SolveJob/CalculatorsTask.h"

#include <QDir>
#include <QFileInfo>

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>

namespace CommandProcessor {

using namespace EntityModel;
using Geometry::Vec3;

namespace {

/// As the solver's VTK files write a value: a float with six significant digits.
std::string solverNumber(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<float>(value), std::chars_format::general, 6);
    return std::string(text, end.ptr);
}

std::string position(double value)
{
    return fmt::format("{:.10g}", value);
}

/// A value in the unit that the options ask for, with the unit's name; throws for a unit that it does not know.
struct Unit {
    std::string name;
    double scale = 1;
    double offset = 0;
};

Unit unitOf(const std::string& variable, const QJsonObject& options)
{
    const auto chosen = [&](const char* key, const char* absent) {
        return options.contains(key) ? textOf(options[key]) : std::string(absent);
    };
    static const std::map<std::string, Unit> temperatures = {
        {"C", {"C", 1, 0}}, {"F", {"F", 1.8, 32}}, {"K", {"K", 1, 273.15}}};
    static const std::map<std::string, Unit> pressures = {
        {"Pa", {"Pa", 1, 0}}, {"kPa", {"kPa", 1e-3, 0}}, {"inH2O", {"inH2O", 1 / 249.0889, 0}}};
    static const std::map<std::string, Unit> velocities = {{"m/s", {"m/s", 1, 0}},
                                                           {"ft/min", {"ft/min", 60 / 0.3048, 0}}};
    const auto pick = [&](const std::map<std::string, Unit>& units, const std::string& name) {
        const auto found = units.find(name);
        if (found == units.end())
            throw std::runtime_error("Unknown unit " + name + " for " + variable);
        return found->second;
    };
    if (variable == "Temperature")
        return pick(temperatures, chosen("temperatureUnits", "C"));
    if (variable == "Pressure")
        return pick(pressures, chosen("pressureUnits", "Pa"));
    return pick(velocities, chosen("velocityUnits", "m/s"));
}

Unit lengthUnit(const QJsonObject& options)
{
    static const std::map<std::string, double> units = {{"m", 1}, {"mm", 1000}, {"ft", 1 / 0.3048}, {"in", 1 / 0.0254}};
    const std::string name = options.contains("locationUnits") ? textOf(options["locationUnits"]) : "m";
    const auto found = units.find(name);
    if (found == units.end())
        throw std::runtime_error("Unknown locationUnits " + name);
    return {name, found->second, 0};
}

/// The points of a CSV file of x, y and z in the location unit; a row that is not three numbers, such as a heading,
/// is passed over.
std::vector<Vec3> readPoints(const std::string& path, double scale)
{
    CSVParser table;
    table.autodetectSeparator(path);
    table.parseFile(path);
    std::vector<Vec3> points;
    for (const auto& row : table.getRows()) {
        if (row.size() < 3)
            continue;
        Vec3 p;
        bool numbers = true;
        for (int axis = 0; axis < 3; ++axis) {
            const std::string& cell = row[std::size_t(axis)];
            const auto end = std::from_chars(cell.data(), cell.data() + cell.size(), p[axis]);
            numbers = numbers && end.ec == std::errc() && end.ptr == cell.data() + cell.size();
        }
        if (numbers)
            points.push_back((1 / scale) * p);
    }
    return points;
}

/// The rows to write: where, and in which cell (-1 for none).
struct Sample {
    Vec3 at;
    int cell;
};

std::vector<Sample> samplesOf(const SolvedField& field, const QJsonObject& options, const std::string& pointsFile,
                              double lengthScale)
{
    const std::string type = options.contains("dataType") ? textOf(options["dataType"]) : "Cells";
    std::vector<Sample> samples;
    if (type == "Points") {
        if (pointsFile.empty())
            throw std::runtime_error("No pointsFile given for the data type Points.");
        for (const Vec3& p : readPoints(pointsFile, lengthScale))
            samples.push_back({p, field.cellAt(p)});
        return samples;
    }
    const std::string cellType = options.contains("cellType") ? textOf(options["cellType"]) : "Fluid";
    if (cellType != "Fluid" && cellType != "Solid" && cellType != "All")
        throw std::runtime_error("Unknown cellType " + cellType + ": use Fluid, Solid or All.");
    const auto wanted = [&](const SolvedField::Cell& cell) {
        return cellType == "All" || (cellType == "Solid") == cell.solid;
    };
    if (type == "Cells") {
        for (std::size_t c = 0; c < field.cells().size(); ++c)
            if (wanted(field.cells()[c]))
                samples.push_back({field.cells()[c].box.getCentre(), int(c)});
        return samples;
    }
    if (type != "Plane")
        throw std::runtime_error("Unknown dataType " + type + ": use Plane, Points or Cells.");
    const std::string orientation = options.contains("planeOrientation") ? textOf(options["planeOrientation"]) : "XY";
    const int axis = orientation == "YZ" ? 0 : orientation == "XZ" ? 1 : orientation == "XY" ? 2 : -1;
    if (axis < 0)
        throw std::runtime_error("Unknown planeOrientation " + orientation + ": use XY, XZ or YZ.");
    static const char* keys[] = {"planeXLocation", "planeYLocation", "planeZLocation"};
    const double at = options[keys[axis]].toDouble() / lengthScale;
    // The cells that the plane cuts; on a face between two, the higher one, as for a point.
    for (std::size_t c = 0; c < field.cells().size(); ++c) {
        const SolvedField::Cell& cell = field.cells()[c];
        const bool top = cell.box.getHigh()[axis] >= field.domain().getHigh()[axis];
        if (wanted(cell) && cell.box.getLow()[axis] <= at &&
            (at < cell.box.getHigh()[axis] || (top && at == cell.box.getHigh()[axis]))) {
            Vec3 p = cell.box.getCentre();
            p[axis] = at;
            samples.push_back({p, int(c)});
        }
    }
    return samples;
}

} // namespace

std::vector<Vec3> seedPoints(const Geometry::Part& part, int pointsU, int pointsV)
{
    const Geometry::Bound bound = part.getBound();
    const Vec3 size = bound.getSize();
    // The face of the bound with the largest area: across the axis along which the bound is thinnest.
    int normal = 0;
    for (int axis = 1; axis < 3; ++axis)
        if (size[axis] < size[normal])
            normal = axis;
    const int u = (normal + 1) % 3, v = (normal + 2) % 3;
    // A sheet, such as a vent, seeds in its own plane; a solid just outside its high face, in the fluid.
    Vec3 centre = bound.getCentre();
    if (size[normal] > 0)
        centre[normal] = bound.getHigh()[normal] + 1e-6;
    std::vector<Vec3> seeds;
    for (int i = 0; i < pointsU; ++i)
        for (int j = 0; j < pointsV; ++j) {
            Vec3 p = centre;
            p[u] = bound.getLow()[u] + (i + 0.5) * size[u] / pointsU;
            p[v] = bound.getLow()[v] + (j + 0.5) * size[v] / pointsV;
            seeds.push_back(p);
        }
    return seeds;
}

std::vector<TracedLine> traceLines(const SolvedField& field, const std::vector<Vec3>& seeds,
                                   const std::string& direction, double lifeSpan)
{
    double smallest = 1e300;
    for (const SolvedField::Cell& cell : field.cells())
        for (int axis = 0; axis < 3; ++axis)
            if (const double size = cell.box.getSize()[axis]; size > 0)
                smallest = std::min(smallest, size);
    const Ventrix::StreamLineSettings settings{.maxTotalTime = lifeSpan, .stepLength = smallest / 4};
    const Ventrix::VelocityField velocity = [&](const Vec3& p) { return field.interpolatedVelocity(p); };
    std::vector<Ventrix::StreamLineType> types;
    if (direction == "Forwards" || direction == "Both")
        types.push_back(Ventrix::StreamLineType::Forward);
    if (direction == "Reversed" || direction == "Both")
        types.push_back(Ventrix::StreamLineType::Backward);
    if (types.empty())
        throw std::runtime_error("Unknown direction " + direction + ": use Forwards, Reversed or Both.");
    std::vector<TracedLine> lines;
    for (const Vec3& seed : seeds)
        for (const Ventrix::StreamLineType type : types) {
            TracedLine line{type, Ventrix::traceStreamLine(velocity, seed, type, settings)};
            if (line.points.empty())
                throw std::runtime_error(fmt::format("No stream line can start at ({:g}, {:g}, {:g}): it is not in "
                                                     "the fluid.",
                                                     seed.x, seed.y, seed.z));
            lines.push_back(std::move(line));
        }
    return lines;
}

// The values are sampled here from the fields that the solver stored, where an outside exporter would take the
// options one by one as its settings: an option that the sampling cannot use (a variable that was not solved, a unit
// or a plane that it does not know) fails the whole export with its reason after "Failed to export values. ", where a
// rejected setting would be reported and the export run with the others, giving a table of something else. The points
// file is a file option like the others, taken from the command file's folder when its path is relative.
bool ExportValuesCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    announce(model, result);
    if (!loadModel(model, result))
        return false;
    const std::string path = fileOption("csvFilename");
    if (path.empty())
        return result.fail("CSV file not specified.");
    if (writesOverCommandFile(path, "csvFilename", result))
        return false;
    makeFolderOf(path);
    const std::string variable = textOption("variable");
    // The command fails without a variable, so nothing is exported: a table of some other variable would be taken
    // for the one that the command file meant.
    if (variable.empty())
        return result.fail("Failed to set option. No Variable provided");
    try {
        // A time step's values are those of the saved step nearest to that time, s.
        std::optional<double> time;
        if (options().contains("timeStep"))
            time = options()["timeStep"].toDouble();
        const SolvedField field(model.readerWriter().projectStore(), time);
        if (!field.hasVariable(variable))
            throw std::runtime_error("Unknown variable " + variable);
        const Unit unit = unitOf(variable, options());
        const Unit length = lengthUnit(options());
        CSVExporter table;
        for (const char* axis : {"X", "Y", "Z"})
            table.addValue(fmt::format("{} ({})", axis, length.name));
        table.addValue(fmt::format("{} ({})", variable, unit.name));
        table.newLine();
        for (const Sample& sample : samplesOf(field, options(), fileOption("pointsFile"), length.scale)) {
            for (int axis = 0; axis < 3; ++axis)
                table.addValue(position(sample.at[axis] * length.scale));
            table.addValue(sample.cell < 0
                               ? std::string()
                               : solverNumber(field.value(variable, sample.cell) * unit.scale + unit.offset));
            table.newLine();
        }
        FileSystem::OutputFile file(path);
        file << table.getCSV();
        file.commit();
        return true;
    } catch (const std::exception& error) {
        return result.fail(std::string("Failed to export values. ") + error.what());
    }
}

bool ExportRawStreamlineDataCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    const std::string path = fileOption("outputFilename");
    if (path.empty())
        return result.fail("outputFilename not specified.");
    if (writesOverCommandFile(path, "outputFilename", result))
        return false;
    if (!makeFolderOf(path))
        return result.fail("Failed to create directory for outputFilename " + path);
    result.addMessage(registeredName() + ' ' + model.description(testing) + " to " + displayPath(path));
    if (!loadModel(model, result))
        return false;
    Entity& root = *model.rootEntity();
    const QJsonObject search = options()["seedObjectsSearchOptions"].toObject();
    const QJsonArray types = options()["entityTypes"].toArray();
    if (search.isEmpty() && types.isEmpty())
        return result.fail("No entityTypes or seedObjectsSearchOptions specified in command. Please specify one of "
                           "these options.");
    Entities seeds;
    if (search.contains("entityTypes")) {
        CommandResult unheard;
        seeds = searchEntities(root, search, unheard);
    } else {
        for (const QJsonValue type : types)
            for (Entity* entity : root.getOwnedChildEntitiesOfType(TypeRef(textOf(type))))
                seeds.push_back(entity);
    }
    if (seeds.empty())
        return result.fail("No seed objects found.");

    const auto whole = [&](const char* key, int absent) {
        const QJsonValue value = options()[key];
        if (!value.isDouble())
            return absent;
        return value.toDouble() == std::floor(value.toDouble()) ? value.toInt() : 0;
    };
    const std::string variable = options()["colourByVariable"].isString() ? textOption("colourByVariable") : "Velocity";
    // A line carries a number at each point: for "Velocity" that is the velocity's magnitude, which the solver's fields
    // name "Speed" (the column keeps that name); any other variable is carried by its own name.
    const std::string carried = variable == "Velocity" ? "Speed" : variable;
    const std::string direction = options()["direction"].isString() ? textOption("direction") : "Both";
    // Any other text is refused: the tracer has no direction of its own to fall back on, and a lower-case
    // "forwards" would otherwise give lines that no one asked for. Refused before the solution is read, so that
    // it is told apart from a solution that cannot be read.
    if (direction != "Forwards" && direction != "Reversed" && direction != "Both")
        return result.fail("Unknown direction " + direction + ": use Forwards, Reversed or Both.");
    std::optional<SolvedField> solved;
    try {
        solved.emplace(model.readerWriter().projectStore());
        if (!solved->hasVariable(carried))
            throw std::runtime_error("Unknown colourByVariable " + variable);
    } catch (const std::exception& error) {
        return result.fail(std::string("Failed to load CFD results. ") + error.what());
    }
    const SolvedField& field = *solved;
    // A seed that no stream line can start from, or a file that cannot be written, fails the command with the
    // reason: a file short of the lines that were asked for would pass for a complete one. The results were read, so
    // this is not told as a failure to load them.
    try {
        Geometry::Part& parts = model.buildGeometry();
        std::vector<Vec3> points;
        for (const Entity* seed : seeds) {
            const Geometry::Part* part = CFDSolveJob::roomGeometryBuilder().lookupPart(*seed);
            if (!part)
                throw std::runtime_error(seed->describe() + " has no place to seed from.");
            const std::vector<Vec3> more = seedPoints(*part, whole("numLinesU", 5), whole("numLinesV", 5));
            points.insert(points.end(), more.begin(), more.end());
        }
        (void)parts;
        const std::vector<TracedLine> lines = traceLines(field, points, direction, whole("particleLifeSpan", 15));
        CSVExporter table;
        for (const char* heading : {"Line", "Type", "Time (s)", "X (m)", "Y (m)", "Z (m)"})
            table.addValue(heading);
        table.addValue(carried);
        table.newLine();
        for (std::size_t l = 0; l < lines.size(); ++l)
            for (const Ventrix::StreamLinePoint& point : lines[l].points) {
                table.addValue(std::to_string(l + 1));
                table.addValue(lines[l].type == Ventrix::StreamLineType::Forward ? "Forward" : "Backward");
                table.addValue(fmt::format("{:.8g}", point.time));
                for (int axis = 0; axis < 3; ++axis)
                    table.addValue(position(point.position[axis]));
                const int cell = field.cellAt(point.position);
                table.addValue(cell < 0 ? std::string() : solverNumber(field.value(carried, cell)));
                table.newLine();
            }
        FileSystem::OutputFile file(path);
        file << table.getCSV();
        file.commit();
        return true;
    } catch (const std::exception& error) {
        return result.fail(std::string("Failed to export stream lines. ") + error.what());
    }
}

} // namespace CommandProcessor
