#include "Rovarozez/Commands/BoardReaders.h"

#include "EntityModel/ApplicationData.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/SuiteSettings.h"
#include "Foundation/Text/Strings.h"
#include "Geometry/Shape.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>

namespace CommandProcessor {

using Geometry::Vec2;

namespace {

[[noreturn]] void fail(const std::string& file, const std::string& why)
{
    throw std::runtime_error(file + ": " + why);
}

/// The words of a line; a quoted one may hold blanks.
std::vector<std::string> wordsOf(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> std::ws && in.peek() != EOF) {
        if (in.peek() == '"') {
            in.get();
            std::getline(in, word, '"');
        } else {
            in >> word;
        }
        words.push_back(word);
    }
    return words;
}

double numberOf(const std::string& text, const std::string& file, std::size_t line)
{
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        // "nan" and "inf" read as numbers, and would place nothing anywhere.
        if (used == text.size() && std::isfinite(value))
            return value;
    } catch (const std::exception&) {
    }
    fail(file, fmt::format("line {}: \"{}\" is no number", line, text));
}

std::vector<std::string> linesOf(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        fail(path, "the file cannot be read");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

/// A closed loop without its repeated first corner.
void closeLoop(std::vector<Vec2>& loop)
{
    if (loop.size() > 1 && loop.front() == loop.back())
        loop.pop_back();
}

Vec2 sizeOf(const std::vector<Vec2>& loop)
{
    if (loop.empty())
        return {};
    Vec2 low = loop.front(), high = loop.front();
    for (const Vec2& p : loop) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y)};
    }
    return high - low;
}

/// Whether the point lies within the closed loop (its corners without the first repeated), by the crossings of a ray
/// along +x.
bool insideLoop(const std::vector<Vec2>& loop, Vec2 point)
{
    bool inside = false;
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const Vec2 a = loop[i], b = loop[j];
        if ((a.y > point.y) != (b.y > point.y) && point.x < a.x + (point.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

/// The distance from the point to the nearest edge of the closed loop.
double distanceToLoop(const std::vector<Vec2>& loop, Vec2 point)
{
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const Vec2 edge = loop[i] - loop[j], from = point - loop[j];
        const double length = edge.x * edge.x + edge.y * edge.y;
        const double t = length > 0 ? std::clamp((from.x * edge.x + from.y * edge.y) / length, 0.0, 1.0) : 0.0;
        const Vec2 off = from - t * edge;
        nearest = std::min(nearest, std::hypot(off.x, off.y));
    }
    return nearest;
}

/// A via is a hole through the board: all of its drill lies within the outline and outside every cut-out.
void checkVias(const Board& board, const std::string& file)
{
    for (const BoardVia& via : board.vias) {
        const double radius = via.diameter / 2;
        bool on = insideLoop(board.outline, via.place) && distanceToLoop(board.outline, via.place) >= radius;
        for (const auto& cutout : board.cutouts)
            on = on && !insideLoop(cutout, via.place) && distanceToLoop(cutout, via.place) >= radius;
        if (!on)
            fail(file, fmt::format("the via of {:g} mm at x {:g} mm, y {:g} mm does not lie wholly on the board",
                                   via.diameter * 1e3, via.place.x * 1e3, via.place.y * 1e3));
    }
}

/// Adds an IDF point to its loop. A point with an angle ends an arc from the loop's last point, which turns that many
/// degrees about its centre, anticlockwise when positive; with 360 the last point is the centre of a whole circle
/// through this one. Arcs become chords of at most `arcStep` degrees.
void addIdfPoint(std::vector<Vec2>& loop, Vec2 point, double angle)
{
    constexpr double arcStep = 5;
    if (angle == 0 || loop.empty()) {
        loop.push_back(point);
        return;
    }
    const double degree = std::numbers::pi / 180;
    if (std::abs(angle) >= 360) {
        const Vec2 centre = loop.back();
        loop.pop_back();
        const Vec2 arm = point - centre;
        const double radius = std::hypot(arm.x, arm.y);
        const double start = std::atan2(arm.y, arm.x);
        const int steps = static_cast<int>(std::ceil(360 / arcStep));
        for (int k = 0; k < steps; ++k) {
            const double at = start + 2 * std::numbers::pi * k / steps;
            loop.push_back(centre + radius * Vec2{std::cos(at), std::sin(at)});
        }
        return;
    }
    const Vec2 from = loop.back();
    const Vec2 chord = point - from;
    const Vec2 middle = from + 0.5 * chord;
    // The centre lies left of the chord for an anticlockwise arc, at half the chord over the tangent of half the angle.
    const Vec2 left{-chord.y, chord.x};
    const Vec2 centre = middle + (0.5 / std::tan(angle * degree / 2)) * left;
    const Vec2 arm = from - centre;
    const double radius = std::hypot(arm.x, arm.y);
    const double start = std::atan2(arm.y, arm.x);
    const int steps = std::max(1, static_cast<int>(std::ceil(std::abs(angle) / arcStep)));
    for (int k = 1; k < steps; ++k) {
        const double at = start + angle * degree * k / steps;
        loop.push_back(centre + radius * Vec2{std::cos(at), std::sin(at)});
    }
    loop.push_back(point);
}

/// The number of a loop of an IDF outline: 0 the board's edge, the others its cut-outs in the order of their numbers.
int idfLoop(const std::string& text, const std::string& file, std::size_t line)
{
    int loop = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), loop);
    if (error != std::errc() || end != text.data() + text.size() || loop < 0)
        fail(file, fmt::format("line {}: \"{}\" is no loop number", line, text));
    return loop;
}

// IDF 3.0: the board (.emn) and its library (.emp)

struct Package {
    Vec2 size;
    double height = 0;
};

double idfUnit(const std::string& unit, const std::string& file)
{
    if (unit == "MM")
        return 1e-3;
    if (unit == "THOU")
        return 25.4e-6;
    fail(file, "unknown units " + unit);
}

std::map<std::string, Package> readIdfLibrary(const std::string& path)
{
    const std::vector<std::string> lines = linesOf(path);
    std::map<std::string, Package> packages;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string section(Utilities::trim(lines[i]));
        if (section != ".ELECTRICAL" && section != ".MECHANICAL")
            continue;
        const std::vector<std::string> header = wordsOf(i + 1 < lines.size() ? lines[i + 1] : "");
        if (header.size() < 4)
            fail(path, fmt::format("line {}: a package needs a name, a part, units and a height", i + 2));
        const double unit = idfUnit(header[2], path);
        Package& package = packages[header[0]];
        package.height = numberOf(header[3], path, i + 2) * unit;
        std::vector<Vec2> loop;
        for (i += 2; i < lines.size() && !Utilities::trim(lines[i]).starts_with(".END"); ++i) {
            const std::vector<std::string> words = wordsOf(lines[i]);
            if (words.size() >= 3)
                addIdfPoint(loop, {numberOf(words[1], path, i + 1) * unit, numberOf(words[2], path, i + 1) * unit},
                            words.size() >= 4 ? numberOf(words[3], path, i + 1) : 0);
        }
        package.size = sizeOf(loop);
    }
    return packages;
}

Board readIdf(const std::string& path)
{
    const std::vector<std::string> lines = linesOf(path);
    Board board;
    double unit = 1e-3;
    std::map<int, std::vector<Vec2>> loops;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string section(Utilities::trim(lines[i]));
        if (section == ".HEADER" && i + 2 < lines.size()) {
            const std::vector<std::string> words = wordsOf(lines[i + 2]);
            if (words.size() < 2)
                fail(path, fmt::format("line {}: the header needs the board's name and units", i + 3));
            board.name = words[0];
            unit = idfUnit(words[1], path);
        } else if (section.starts_with(".BOARD_OUTLINE") && i + 1 < lines.size()) {
            ++i;
            board.thickness = numberOf(std::string(Utilities::trim(lines[i])), path, i + 1) * unit;
            for (++i; i < lines.size() && !Utilities::trim(lines[i]).starts_with(".END"); ++i) {
                const std::vector<std::string> words = wordsOf(lines[i]);
                if (words.size() < 3)
                    fail(path, fmt::format("line {}: an outline point needs a loop, x and y", i + 1));
                addIdfPoint(loops[idfLoop(words[0], path, i + 1)],
                            {numberOf(words[1], path, i + 1) * unit, numberOf(words[2], path, i + 1) * unit},
                            words.size() >= 4 ? numberOf(words[3], path, i + 1) : 0);
            }
        } else if (section == ".DRILLED_HOLES") {
            // diameter, x, y, plating, associated part, hole type, owner: only the holes of type VIA are vias.
            for (++i; i < lines.size() && !Utilities::trim(lines[i]).starts_with(".END"); ++i) {
                const std::vector<std::string> words = wordsOf(lines[i]);
                if (words.empty())
                    continue;
                if (words.size() < 6)
                    fail(path,
                         fmt::format("line {}: a drilled hole needs a diameter, x, y, plating, part and type", i + 1));
                if (Utilities::toUpper(words[5]) != "VIA")
                    continue;
                const double diameter = numberOf(words[0], path, i + 1) * unit;
                if (!(diameter > 0))
                    fail(path, fmt::format("line {}: a via needs a diameter above 0", i + 1));
                board.vias.push_back(
                    {{numberOf(words[1], path, i + 1) * unit, numberOf(words[2], path, i + 1) * unit}, diameter});
            }
        } else if (section == ".PLACEMENT") {
            for (++i; i + 1 < lines.size() && !Utilities::trim(lines[i]).starts_with(".END"); i += 2) {
                const std::vector<std::string> part = wordsOf(lines[i]);
                const std::vector<std::string> place = wordsOf(lines[i + 1]);
                if (part.size() < 3 || place.size() < 5)
                    fail(path, fmt::format("line {}: a placement needs two lines", i + 1));
                board.components.push_back(
                    {part[2],
                     part[0],
                     {numberOf(place[0], path, i + 2) * unit, numberOf(place[1], path, i + 2) * unit},
                     numberOf(place[3], path, i + 2),
                     place[4] == "BOTTOM"});
            }
            --i;
        }
    }
    for (auto& [loop, points] : loops) {
        closeLoop(points);
        (loop == 0 ? board.outline : board.cutouts.emplace_back()) = points;
    }
    return board;
}

// The XML formats

double xmlNumber(const QXmlStreamReader& xml, const char* name, const std::string& file, double absent = 0)
{
    const QStringRef text = xml.attributes().value(name);
    if (text.isEmpty())
        return absent;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        fail(file, fmt::format("line {}: {} is no number", xml.lineNumber(), name));
    return value;
}

std::string xmlText(const QXmlStreamReader& xml, const char* name)
{
    return xml.attributes().value(name).toString().toStdString();
}

void checkXml(const QXmlStreamReader& xml, const std::string& file)
{
    if (xml.hasError())
        fail(file, fmt::format("line {}: {}", xml.lineNumber(), xml.errorString().toStdString()));
}

/// The subset of an IDX exchange that we read: an EDMD data set of a board item, with its outline, cut-outs and
/// thickness, and component items, each with its place, turn, side, package and height.
Board readIdx(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        fail(path, "the file cannot be read");
    QXmlStreamReader xml(&file);
    Board board;
    double unit = 1e-3;
    std::vector<Vec2>* loop = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            if (xml.isEndElement() && (xml.name() == QLatin1String("Outline") || xml.name() == QLatin1String("Cutout")))
                loop = nullptr;
            continue;
        }
        const QStringRef name = xml.name();
        if (name == QLatin1String("EDMDDataSet")) {
            const std::string units = xmlText(xml, "units");
            unit = units == "INCH"                  ? 0.0254
                   : units == "MM" || units.empty() ? 1e-3
                                                    : (fail(path, "unknown units " + units), 0);
        } else if (name == QLatin1String("Item") && xmlText(xml, "type") == "board") {
            board.name = xmlText(xml, "name");
            board.thickness = xmlNumber(xml, "thickness", path) * unit;
        } else if (name == QLatin1String("Outline")) {
            if (!board.outline.empty())
                fail(path, fmt::format("line {}: a second outline; a board has one", xml.lineNumber()));
            loop = &board.outline;
        } else if (name == QLatin1String("Cutout")) {
            loop = &board.cutouts.emplace_back();
        } else if (name == QLatin1String("Point") && loop) {
            loop->push_back({xmlNumber(xml, "x", path) * unit, xmlNumber(xml, "y", path) * unit});
        } else if (name == QLatin1String("Item") && xmlText(xml, "type") == "component") {
            board.components.push_back({xmlText(xml, "name"),
                                        xmlText(xml, "package"),
                                        {xmlNumber(xml, "x", path) * unit, xmlNumber(xml, "y", path) * unit},
                                        xmlNumber(xml, "rotation", path),
                                        xmlText(xml, "side") == "BOTTOM",
                                        xmlNumber(xml, "height", path) * unit,
                                        {xmlNumber(xml, "width", path) * unit, xmlNumber(xml, "length", path) * unit}});
        }
    }
    checkXml(xml, path);
    closeLoop(board.outline);
    for (auto& cutout : board.cutouts)
        closeLoop(cutout);
    return board;
}

double ipcUnit(const std::string& units, const std::string& file)
{
    if (units == "MILLIMETER")
        return 1e-3;
    if (units == "INCH")
        return 0.0254;
    if (units == "MICRON")
        return 1e-6;
    fail(file, "unknown units " + units);
}

/// IPC-2581: the first step's profile (its polygon and cut-outs), its packages and components, and the stack-up.
Board readIpc2581(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        fail(path, "the file cannot be read");
    QXmlStreamReader xml(&file);
    Board board;
    double unit = 1e-3;
    std::vector<Vec2>* loop = nullptr;
    std::map<std::string, Package> packages;
    std::map<std::string, std::string> layerSides, layerFunctions;
    std::string package;
    bool inProfile = false;
    while (!xml.atEnd()) {
        xml.readNext();
        const QStringRef name = xml.name();
        if (xml.isEndElement()) {
            if (name == QLatin1String("Profile"))
                inProfile = false;
            if (name == QLatin1String("Polygon") || name == QLatin1String("Cutout"))
                loop = nullptr;
            if (name == QLatin1String("Package"))
                package.clear();
            continue;
        }
        if (!xml.isStartElement())
            continue;
        if (name == QLatin1String("CadHeader")) {
            unit = ipcUnit(xmlText(xml, "units"), path);
        } else if (name == QLatin1String("Layer")) {
            layerSides[xmlText(xml, "name")] = xmlText(xml, "side");
            layerFunctions[xmlText(xml, "name")] = xmlText(xml, "layerFunction");
        } else if (name == QLatin1String("Stackup")) {
            board.thickness = xmlNumber(xml, "overallThickness", path) * unit;
        } else if (name == QLatin1String("StackupLayer")) {
            const std::string layer = xmlText(xml, "layerOrGroupRef");
            board.layers.push_back({layer, layerFunctions[layer], xmlNumber(xml, "thickness", path) * unit});
        } else if (name == QLatin1String("Step") && board.name.empty()) {
            board.name = xmlText(xml, "name");
        } else if (name == QLatin1String("Profile")) {
            inProfile = true;
        } else if (name == QLatin1String("Polygon") && inProfile) {
            if (!board.outline.empty())
                fail(path, fmt::format("line {}: a second outline; a board has one", xml.lineNumber()));
            loop = &board.outline;
        } else if (name == QLatin1String("Cutout") && inProfile) {
            loop = &board.cutouts.emplace_back();
        } else if (name == QLatin1String("Package")) {
            package = xmlText(xml, "name");
            packages[package].height = xmlNumber(xml, "height", path) * unit;
        } else if ((name == QLatin1String("PolyBegin") || name == QLatin1String("PolyStepSegment"))) {
            const Vec2 p{xmlNumber(xml, "x", path) * unit, xmlNumber(xml, "y", path) * unit};
            if (loop)
                loop->push_back(p);
            else if (!package.empty()) {
                // The package's outline: its size is that of its corners.
                Package& pkg = packages[package];
                static thread_local std::vector<Vec2> corners;
                if (name == QLatin1String("PolyBegin"))
                    corners.clear();
                corners.push_back(p);
                pkg.size = sizeOf(corners);
            }
        } else if (name == QLatin1String("Hole") && xmlText(xml, "platingStatus") == "VIA") {
            const double diameter = xmlNumber(xml, "diameter", path) * unit;
            if (!(diameter > 0))
                fail(path, fmt::format("line {}: a via needs a diameter above 0", xml.lineNumber()));
            board.vias.push_back({{xmlNumber(xml, "x", path) * unit, xmlNumber(xml, "y", path) * unit}, diameter});
        } else if (name == QLatin1String("Component")) {
            const std::string layer = xmlText(xml, "layerRef");
            BoardComponent& component = board.components.emplace_back();
            component.designator = xmlText(xml, "refDes");
            component.package = xmlText(xml, "packageRef");
            component.bottom = layerSides[layer] == "BOTTOM" || layer == "BOTTOM";
        } else if (name == QLatin1String("Xform") && !board.components.empty()) {
            board.components.back().rotation = xmlNumber(xml, "rotation", path);
        } else if (name == QLatin1String("Location") && !board.components.empty()) {
            board.components.back().place = {xmlNumber(xml, "x", path) * unit, xmlNumber(xml, "y", path) * unit};
        }
    }
    checkXml(xml, path);
    closeLoop(board.outline);
    for (auto& cutout : board.cutouts)
        closeLoop(cutout);
    for (BoardComponent& component : board.components)
        if (const auto found = packages.find(component.package); found != packages.end()) {
            component.height = found->second.height;
            component.size = found->second.size;
        }
    return board;
}

// ODB++

/// The design's own folder within a folder or a .tgz that holds it: the one with "matrix/matrix".
std::string odbRoot(const std::string& path, std::optional<QTemporaryDir>& unpacked)
{
    std::string folder = path;
    if (!QFileInfo(QString::fromStdString(path)).isDir()) {
        unpacked.emplace();
        QProcess tar;
        tar.start("tar", QStringList{"-xzf", QString::fromStdString(path), "-C", unpacked->path()});
        if (!tar.waitForFinished(60000) || tar.exitCode() != 0)
            fail(path, "the archive cannot be unpacked: " + tar.readAllStandardError().toStdString());
        folder = unpacked->path().toStdString();
    }
    QDirIterator files(QString::fromStdString(folder), {"matrix"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString found = files.next();
        if (QFileInfo(found).dir().dirName() == "matrix")
            return QFileInfo(found).dir().absolutePath().toStdString() + "/..";
    }
    fail(path, "no matrix/matrix in the design");
}

Board readOdb(const std::string& path)
{
    std::optional<QTemporaryDir> unpacked;
    const std::string root = QDir::cleanPath(QString::fromStdString(odbRoot(path, unpacked))).toStdString();
    Board board;
    double unit = 1e-3;
    for (const std::string& line : linesOf(root + "/misc/info"))
        if (Utilities::trim(line) == "UNITS=INCH")
            unit = 0.0254;

    // The layers of the board, in their rows.
    std::map<int, BoardLayer> rows;
    {
        std::map<std::string, std::string> fields;
        for (const std::string& raw : linesOf(root + "/matrix/matrix")) {
            const std::string line(Utilities::trim(raw));
            if (line.starts_with("LAYER"))
                fields.clear();
            else if (const auto equals = line.find('='); equals != std::string::npos)
                fields[line.substr(0, equals)] = line.substr(equals + 1);
            else if (line == "}" && fields["CONTEXT"] == "BOARD" && fields.contains("ROW"))
                rows[std::atoi(fields["ROW"].c_str())] = {fields["NAME"], fields["TYPE"], 0};
        }
    }
    const QStringList steps =
        QDir(QString::fromStdString(root + "/steps")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (steps.empty())
        fail(path, "the design has no step");
    const std::string step = root + "/steps/" + steps.front().toStdString();
    board.name = steps.front().toStdString();
    for (const std::string& line : linesOf(step + "/attrlist"))
        if (line.starts_with(".board_thickness="))
            board.thickness = numberOf(line.substr(17), step + "/attrlist", 0) * unit;

    const std::string profile = step + "/profile";
    std::vector<std::string> lines = linesOf(profile);
    std::vector<Vec2>* loop = nullptr;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> words = wordsOf(lines[i]);
        if (words.empty())
            continue;
        if (words[0] == "OB" && words.size() >= 4) {
            if (words[3] == "I" && !board.outline.empty())
                fail(profile, fmt::format("line {}: a second outline; a board has one", i + 1));
            loop = words[3] == "I" ? &board.outline : &board.cutouts.emplace_back();
            loop->push_back({numberOf(words[1], profile, i + 1) * unit, numberOf(words[2], profile, i + 1) * unit});
        } else if (words[0] == "OS" && words.size() >= 3 && loop) {
            loop->push_back({numberOf(words[1], profile, i + 1) * unit, numberOf(words[2], profile, i + 1) * unit});
        } else if (words[0] == "OE") {
            if (loop)
                closeLoop(*loop);
            loop = nullptr;
        }
    }

    // Packages of the EDA data: their sizes and, as a property, heights.
    std::vector<Package> packages;
    const std::string eda = step + "/eda/data";
    if (QFile::exists(QString::fromStdString(eda))) {
        lines = linesOf(eda);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::vector<std::string> words = wordsOf(lines[i]);
            if (words.size() >= 7 && words[0] == "PKG")
                packages.push_back({{(numberOf(words[5], eda, i + 1) - numberOf(words[3], eda, i + 1)) * unit,
                                     (numberOf(words[6], eda, i + 1) - numberOf(words[4], eda, i + 1)) * unit},
                                    0});
        }
    }
    for (const char* side : {"comp_+_top", "comp_+_bot"}) {
        const std::string components = step + "/layers/" + side + "/components";
        if (!QFile::exists(QString::fromStdString(components)))
            continue;
        lines = linesOf(components);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::vector<std::string> words = wordsOf(lines[i]);
            if (words.size() >= 7 && words[0] == "CMP") {
                const std::size_t index = std::size_t(numberOf(words[1], components, i + 1));
                BoardComponent component{
                    words[6],
                    index < packages.size() ? fmt::format("{}", index) : words[1],
                    {numberOf(words[2], components, i + 1) * unit, numberOf(words[3], components, i + 1) * unit},
                    numberOf(words[4], components, i + 1),
                    std::string_view(side) == "comp_+_bot"};
                if (index < packages.size())
                    component.size = packages[index].size;
                board.components.push_back(component);
            } else if (words.size() >= 3 && words[0] == "PRP" && words[1] == "COMP_HEIGHT" &&
                       !board.components.empty()) {
                board.components.back().height = numberOf(words[2], components, i + 1) * unit;
            }
        }
    }
    for (const auto& [row, layer] : rows)
        board.layers.push_back(layer);
    return board;
}

} // namespace

ReferenceDesignatorMap readReferenceDesignatorMap(const std::string& path)
{
    const std::vector<std::string> lines = linesOf(path);
    ReferenceDesignatorMap map;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (Utilities::trim(lines[i]).empty())
            continue;
        const std::size_t comma = lines[i].find(',');
        const std::string letters(comma == std::string::npos ? "" : Utilities::trim(lines[i].substr(0, comma)));
        const std::string type(comma == std::string::npos ? "" : Utilities::trim(lines[i].substr(comma + 1)));
        if (letters.empty() || type.empty())
            fail(path, fmt::format("line {}: a row needs the letters of a designator and a component type", i + 1));
        map[Utilities::toUpper(letters)] = type;
    }
    return map;
}

std::string referenceDesignatorMapPath()
{
    if (RuntimeEnvironment::inDevStudio())
        return RuntimeEnvironment::devRoot() + "/source/EDAImportTool/config/ReferenceDesignatorMap.csv";
    return FileSystem::configPath("ReferenceDesignatorMap.csv");
}

std::string componentType(const ReferenceDesignatorMap& map, const std::string& designator)
{
    const std::size_t letters = std::min(
        designator.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"), designator.size());
    const auto found = map.find(Utilities::toUpper(designator.substr(0, letters)));
    return found == map.end() ? std::string() : found->second;
}

std::string matchingIdfLibrary(const std::string& boardFile)
{
    return FileSystem::Path::stripExtension(boardFile) + ".emp";
}

namespace {

Board readBoardFile(BoardFileType type, const std::string& path)
{
    Board board;
    switch (type) {
    case BoardFileType::IDF: board = readIdf(path); break;
    case BoardFileType::IDX: board = readIdx(path); break;
    case BoardFileType::ODB: board = readOdb(path); break;
    case BoardFileType::IPC2581: board = readIpc2581(path); break;
    }
    if (board.outline.size() < 3)
        fail(path, "the board has no outline");
    if (board.thickness <= 0)
        fail(path, "the board has no thickness");
    // A board that makes no body would be saved and then left out of every view and solve.
    try {
        Geometry::Shape::prism(board.outline, board.thickness, board.cutouts);
    } catch (const std::invalid_argument& error) {
        fail(path, std::string("the board makes no body: ") + error.what());
    }
    return board;
}

} // namespace

bool boardCarriesVias(BoardFileType type)
{
    return type == BoardFileType::IDF || type == BoardFileType::IPC2581;
}

Board readBoard(BoardFileType type, const std::string& path, const BoardReadOptions& options)
{
    Board board;
    try {
        board = readBoardFile(type, path);
        if (!options.vias)
            board.vias.clear();
        checkVias(board, path);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(
            (type == BoardFileType::IDF ? "Failed to load board file. " : "Failed to load file. ") + path + " " +
            error.what());
    }
    if (type == BoardFileType::IDF) {
        const std::string library = matchingIdfLibrary(path);
        std::map<std::string, Package> packages;
        try {
            packages = readIdfLibrary(library);
        } catch (const std::runtime_error& error) {
            throw std::runtime_error("Failed to load Library file. " + library + " " + error.what());
        }
        for (BoardComponent& component : board.components)
            if (const auto found = packages.find(component.package); found != packages.end()) {
                component.size = found->second.size;
                component.height = found->second.height;
            }
    }
    return board;
}

} // namespace CommandProcessor
