#include "Ostrevan/OstrevanRun.h"

#include "EntityModel/CSV.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityFetcher.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/ProgramHelp.h"
#include "Foundation/Qt/Locale.h"
#include "Foundation/Qt/QtMessageHandler.h"
#include "Foundation/Text/Strings.h"
#include "Foundation/Text/Xml.h"
#include "Foundation/Zip/OutputFile.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "Ostrevan/Chart.h"
#include "Ostrevan/ModelPicture.h"
#include "Ostrevan/PlanDrawing.h"
#include "Ostrevan/ResultPlot.h"
#include "Rovarozez/Commands/Command.h"
#include "Rovarozez/Commands/ModelSummary.h"
#include "Rovarozez/Commands/PropertyTable.h"
#include "Rovarozez/Commands/ViewOptions.h"
#include "SolveJob/CFDJobReadWrite.h"
#include "SolveJob/CalculatorsTask.h"
#include "SolveJob/JobEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QUrl>

#include <fmt/format.h>

#include <iostream>
#include <map>
#include <optional>

namespace Ostrevan {

using namespace EntityModel;
namespace Path = FileSystem::Path;
using CommandProcessor::textOf;

namespace {

/// A failure with the exit code that it gives.
struct Failure : std::runtime_error {
    Failure(ExitCode code, const std::string& text) : std::runtime_error(text), code(code) {}
    ExitCode code;
};

/// The options by name; each takes the word after it, but "-testing".
using Arguments = std::map<std::string, std::string>;

Arguments readArguments(int argc, char** argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "-testing")
            arguments[name] = "";
        else if (name.starts_with('-') && i + 1 < argc)
            arguments[name] = argv[++i];
        else
            throw Failure(ExitCode::Failed, "Unexpected argument " + name);
    }
    return arguments;
}

std::string required(const Arguments& arguments, const std::string& name)
{
    const auto found = arguments.find(name);
    if (found == arguments.end() || found->second.empty())
        throw Failure(ExitCode::Failed, "Missing the argument " + name);
    return found->second;
}

QJsonObject readJsonObject(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        throw Failure(ExitCode::NoInput, "Cannot read " + path);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject())
        throw Failure(ExitCode::NoInput, "Cannot read " + path + ": " + error.errorString().toStdString());
    return document.object();
}

/// The model of the command line, with its parts.
class Model {
public:
    explicit Model(const Arguments& arguments)
        : readerWriter_(required(arguments, "-model"),
                        arguments.contains("-version") ? arguments.at("-version") : std::string())
    {
        try {
            readerWriter_.loadModel();
        } catch (const std::exception& error) {
            throw Failure(ExitCode::NoInput, "Failed to read the model. " + std::string(error.what()));
        }
    }
    Entity& root() const { return *readerWriter_.modelRoot(); }
    const Geometry::Part& parts() const { return CFDSolveJob::roomGeometryBuilder().buildPart(root()); }
    const std::string& path() const { return readerWriter_.modelPath(); }
    /// Throws when the store holds no solution.
    /// The final solution, or that of the saved time step nearest to `time` (s).
    std::unique_ptr<CommandProcessor::SolvedField> solution(std::optional<double> time = {}) const
    {
        try {
            return std::make_unique<CommandProcessor::SolvedField>(readerWriter_.projectStore(), time);
        } catch (const std::exception& error) {
            throw Failure(ExitCode::NoInput, error.what());
        }
    }
    void runCalculators() const { CFDSolveJob::CalculatorsTask(root()).buildParts(); }

private:
    CFDSolveJob::CFDJob2InitializeGuard environment_;
    CFDSolveJob::CFDJobReadWrite readerWriter_;
};

QSize imageSize(const QJsonObject& options, QSize absent = {800, 600})
{
    const int width = options.contains("imageWidth") ? options["imageWidth"].toInt() : absent.width();
    const int height = options.contains("imageHeight") ? options["imageHeight"].toInt() : absent.height();
    if (width < 16 || height < 16 || width > 10000 || height > 10000)
        throw Failure(ExitCode::Failed, "The picture must be from 16 to 10000 pixels wide and high.");
    return {width, height};
}

/// Ostrevan makes the folder of what it writes.
void makeFolderOf(const std::string& path)
{
    if (!QDir().mkpath(QFileInfo(QString::fromStdString(path)).absolutePath()))
        throw Failure(ExitCode::NotWritten, "Failed to create the folder of " + path);
}

void save(const QImage& image, const std::string& path)
{
    makeFolderOf(path);
    std::string error;
    if (!saveImage(image, path, error))
        throw Failure(ExitCode::NotWritten, error);
    std::cout << "Wrote " << Path::getLastToken(path) << '\n';
}

void saveText(const std::string& text, const std::string& path)
{
    makeFolderOf(path);
    FileSystem::OutputFile file(path);
    file << text;
    if (!file.tryCommit())
        throw Failure(ExitCode::NotWritten, "Failed to write " + path);
    std::cout << "Wrote " << Path::getLastToken(path) << '\n';
}

/// The page as an OpenDocument text, with the pictures that it names inside it.
void saveDocument(const std::string& page, const std::vector<std::pair<std::string, QImage>>& pictures,
                  const std::string& path)
{
    QTextDocument document;
    for (const auto& [name, picture] : pictures)
        document.addResource(QTextDocument::ImageResource, QUrl(QString::fromStdString(name)), picture);
    document.setHtml(QString::fromStdString(page));
    QBuffer written;
    written.open(QIODevice::WriteOnly);
    if (!QTextDocumentWriter(&written, "odf").write(&document))
        throw Failure(ExitCode::NotWritten, "Failed to write " + path);
    saveText(written.data().toStdString(), path);
}

// The jobs

void exportImages(const Arguments& arguments, const QJsonObject& options)
{
    const Model model(arguments);
    const QSize size = imageSize(options);
    for (const CommandProcessor::ImageOutput& output :
         CommandProcessor::imageOutputs(options, required(arguments, "-imageFile")))
        save(drawModel(model.parts(), output.view, size), output.path);
}

void exportChart(const Arguments& arguments, const QJsonObject& options)
{
    const Model model(arguments);
    const std::string table = options.contains("chartData") ? textOf(options["chartData"]) : "Monitors";
    if (table != "Monitors" && table != "Residuals")
        throw Failure(ExitCode::Failed, "chartData must be Monitors or Residuals.");
    // Solve Model has Nestrel write the histories beside the model, into "hallSolveCSVs/" for "hall.xml".
    const std::string folder =
        options.contains("csvFolder") ? textOf(options["csvFolder"]) : Path::stripExtension(model.path()) + "SolveCSVs";
    History history;
    try {
        history = readHistory(Path::join(folder, table + ".csv"));
    } catch (const std::runtime_error& error) {
        throw Failure(ExitCode::NoInput, error.what());
    }
    std::vector<std::string> series;
    if (options.contains("series"))
        for (const QJsonValue name : CommandProcessor::elementsOf(options["series"]))
            series.push_back(textOf(name));
    const std::string title = options.contains("title") ? textOf(options["title"]) : table;
    const QSize size = imageSize(options);
    for (const CommandProcessor::ImageOutput& output :
         CommandProcessor::imageOutputs(options, required(arguments, "-chartFile"))) {
        try {
            save(drawChart(history, series, title, size), output.path);
        } catch (const Failure&) {
            throw;
        } catch (const std::runtime_error& error) {
            throw Failure(ExitCode::Failed, error.what());
        }
    }
}

PlotPlane planeOf(const QJsonObject& options, const char* absent)
{
    const std::string orientation = options.contains("planeOrientation") ? textOf(options["planeOrientation"]) : absent;
    const int normal = orientation == "YZ" ? 0 : orientation == "XZ" ? 1 : orientation == "XY" ? 2 : -1;
    if (normal < 0)
        throw Failure(ExitCode::Failed, "Unknown planeOrientation " + orientation + ": use XY, XZ or YZ.");
    static const char* keys[] = {"planeXLocation", "planeYLocation", "planeZLocation"};
    return {normal, options[keys[normal]].toDouble()};
}

std::string variableOf(const QJsonObject& options, const char* key, const char* absent,
                       const CommandProcessor::SolvedField& field)
{
    std::string variable = options.contains(key) ? textOf(options[key]) : absent;
    if (variable == "Velocity")
        variable = "Speed";
    if (!field.hasVariable(variable))
        throw Failure(ExitCode::Failed, "Unknown variable " + variable);
    return variable;
}

std::string unitOf(const std::string& variable)
{
    return variable == "Temperature" ? "C" : variable == "Pressure" ? "Pa" : "m/s";
}

/// From the options, or else the range of the values given.
ColourScale scaleOf(const QJsonObject& options, const std::vector<double>& values)
{
    ColourScale scale;
    if (options.contains("scaleSteps"))
        scale.steps = options["scaleSteps"].toInt();
    if (scale.steps < 2 || scale.steps > 64)
        throw Failure(ExitCode::Failed, "scaleSteps must be from 2 to 64.");
    const auto [low, high] = std::ranges::minmax_element(values);
    scale.low = options.contains("minValue") ? options["minValue"].toDouble() : values.empty() ? 0 : *low;
    scale.high = options.contains("maxValue") ? options["maxValue"].toDouble() : values.empty() ? 1 : *high;
    if (!(scale.high > scale.low))
        scale.high = scale.low + 1;
    return scale;
}

void planePlot(const Arguments& arguments, const QJsonObject& options)
{
    const Model model(arguments);
    const PlotPlane plane = planeOf(options, "XZ");
    const QSize size = imageSize(options);
    // A picture of a time step shows that step's solution, on a scale of its own values unless the options fix it.
    for (const CommandProcessor::ImageOutput& output :
         CommandProcessor::imageOutputs(options, required(arguments, "-imageFile"))) {
        const auto field = model.solution(output.timeStepGiven ? std::optional(output.timeStep) : std::nullopt);
        const std::string variable = variableOf(options, "variable", "Temperature", *field);
        std::vector<double> values;
        for (std::size_t c = 0; c < field->cells().size(); ++c) {
            const Geometry::Bound& box = field->cells()[c].box;
            if (!field->cells()[c].solid && box.getLow()[plane.normal] <= plane.at &&
                plane.at < box.getHigh()[plane.normal])
                values.push_back(field->value(variable, int(c)));
        }
        if (values.empty())
            throw Failure(ExitCode::Failed, "The plane cuts no cell of the solution.");
        const ColourScale scale = scaleOf(options, values);
        save(drawPlanePlot(*field, variable, unitOf(variable), plane, scale, size), output.path);
    }
}

void streamLinePlot(const Arguments& arguments, const QJsonObject& options)
{
    const Model model(arguments);
    std::vector<Geometry::Vec3> seeds;
    const Geometry::Part& parts = model.parts();
    const auto count = [&](const char* key) { return options.contains(key) ? options[key].toInt() : 5; };
    for (const QJsonValue type : CommandProcessor::elementsOf(options["entityTypes"]))
        for (const Geometry::Part* part : parts.findChildrenOfType(TypeRef(textOf(type)))) {
            const auto more = CommandProcessor::seedPoints(*part, count("numLinesU"), count("numLinesV"));
            seeds.insert(seeds.end(), more.begin(), more.end());
        }
    if (seeds.empty())
        throw Failure(ExitCode::Failed, "No seed objects found: give the entityTypes to start the lines from.");
    const QSize size = imageSize(options);
    // The lines of a time step follow that step's flow.
    for (const CommandProcessor::ImageOutput& output :
         CommandProcessor::imageOutputs(options, required(arguments, "-imageFile"))) {
        const auto field = model.solution(output.timeStepGiven ? std::optional(output.timeStep) : std::nullopt);
        const std::string variable = variableOf(options, "colourByVariable", "Velocity", *field);
        std::vector<CommandProcessor::TracedLine> lines;
        try {
            lines = CommandProcessor::traceLines(
                *field, seeds, options.contains("direction") ? textOf(options["direction"]) : "Both",
                options.contains("particleLifeSpan") ? options["particleLifeSpan"].toDouble() : 15.0);
        } catch (const std::runtime_error& error) {
            throw Failure(ExitCode::Failed, error.what());
        }
        std::vector<double> values;
        for (const auto& line : lines)
            for (const auto& point : line.points)
                if (const int cell = field->cellAt(point.position); cell >= 0)
                    values.push_back(field->value(variable, cell));
        const ColourScale scale = scaleOf(options, values);
        save(drawStreamLines(*field, lines, variable, planeOf(options, "XZ"), scale, size), output.path);
    }
}

void exportDrawing(const Arguments& arguments, const QJsonObject&)
{
    const std::string path = required(arguments, "-drawingFile");
    const std::string suffix = Utilities::toLower(QFileInfo(QString::fromStdString(path)).suffix().toStdString());
    if (suffix != "dxf")
        throw Failure(ExitCode::Failed, "No writer for drawings of type " + suffix + ": ask for fileFormat DXF.");
    const Model model(arguments);
    std::ostringstream text;
    writePlanDxf(model.parts(), text);
    saveText(text.str(), path);
}

// Reports

std::string escaped(const std::string& text)
{
    return Utilities::escapeXml(text);
}

/// The cells of a section's table: a heading row, then a row for each object of its types.
std::vector<CSVParser::Row> tableOf(const Entity& root, const QJsonObject& section)
{
    Entities objects;
    for (const QJsonValue type : CommandProcessor::elementsOf(section["entityTypes"]))
        for (Entity* entity : root.getOwnedChildEntitiesOfType(TypeRef(textOf(type))))
            objects.push_back(entity);
    std::vector<AttributePath> paths;
    for (const QJsonValue property : CommandProcessor::elementsOf(section["properties"]))
        paths.emplace_back(textOf(property));
    if (paths.empty())
        throw Failure(ExitCode::NoInput, "A table of the report definition names no properties.");
    CommandProcessor::CommandResult unheard;
    CSVParser parser;
    parser.parse(CommandProcessor::exportProperties(objects, paths, unheard));
    return parser.getRows();
}

std::string csvOf(const std::vector<CSVParser::Row>& rows)
{
    CSVExporter csv;
    for (const auto& row : rows) {
        for (const std::string& cell : row)
            csv.addValue(cell);
        csv.newLine();
    }
    return csv.getCSV();
}

std::vector<CSVParser::Row> summaryTable(const Geometry::Part& model, const QJsonObject& section)
{
    const bool imperial = textOf(section["units"]) == "Imperial";
    std::vector<CSVParser::Row> rows = {{"Name", "Value"}};
    for (const CommandProcessor::SummaryRow& row : CommandProcessor::summarise(model))
        rows.push_back({row.name, CommandProcessor::summaryText(row, imperial)});
    return rows;
}

std::string htmlTable(const std::vector<CSVParser::Row>& rows)
{
    std::string html = "<table>\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        html += "<tr>";
        for (const std::string& cell : rows[r])
            html += (r == 0 ? "<th>" : "<td>") + escaped(cell) + (r == 0 ? "</th>" : "</td>");
        html += "</tr>\n";
    }
    return html + "</table>\n";
}

/// A plain name for a file of the report, from a text of the definition.
std::string fileNameOf(const std::string& text, std::size_t number)
{
    std::string name = fmt::format("{:02}_", number);
    for (const char c : text)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

void generateReport(const Arguments& arguments)
{
    const std::string type = required(arguments, "-outputType");
    if (type != "HTML" && type != "Document" && type != "Images" && type != "Tables")
        throw Failure(ExitCode::Failed, "Unknown output type: " + type);
    const QJsonObject definition = readJsonObject(required(arguments, "-reportType"));
    const Model model(arguments);
    model.runCalculators();

    const bool html = type == "HTML";
    // A document holds its pictures; the pictures of a page go into a folder beside it, which the page names
    // relatively.
    const bool document = type == "Document";
    const std::string file = html || document ? required(arguments, "-outputFile") : std::string();
    const std::string stem = Path::getLastToken(Path::stripExtension(file)) + "_files";
    const std::string folder = html       ? Path::join(Path::stripLastToken(file), stem)
                               : document ? ""
                                          : required(arguments, "-outputFolder");
    if (!document && !QDir().mkpath(QString::fromStdString(folder)))
        throw Failure(ExitCode::NotWritten, "Failed to create " + folder);
    std::vector<std::pair<std::string, QImage>> pictures; // of a document

    const std::string title = definition.contains("title") ? textOf(definition["title"]) : "Report";
    std::string page = fmt::format("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>{0}</title>\n"
                                   "<style>body{{font-family:sans-serif}} table{{border-collapse:collapse}} "
                                   "td,th{{border:1px solid #888;padding:2px 6px}}</style></head>\n<body>\n"
                                   "<h1>{0}</h1>\n<p>{1}</p>\n",
                                   escaped(title), escaped(Path::getLastToken(model.path())));
    std::size_t number = 0;
    for (const QJsonValue value : definition["sections"].toArray()) {
        const QJsonObject section = value.toObject();
        const std::string kind = textOf(section["type"]);
        const std::string heading = textOf(section["heading"]);
        page += "<h2>" + escaped(heading) + "</h2>\n";
        ++number;
        if (kind == "text") {
            page += "<p>" + escaped(textOf(section["text"])) + "</p>\n";
        } else if (kind == "summary" || kind == "table") {
            const auto rows = kind == "summary" ? summaryTable(model.parts(), section) : tableOf(model.root(), section);
            if (type == "Tables")
                saveText(csvOf(rows), Path::join(folder, fileNameOf(heading, number) + ".csv"));
            page += htmlTable(rows);
        } else if (kind == "image") {
            const QSize size = imageSize(section, {640, 480});
            std::vector<std::string> views;
            CommandProcessor::readViewNames(section, views);
            if (views.empty())
                views.emplace_back();
            for (const std::string& view : views) {
                const std::string name = fileNameOf(heading + (view.empty() ? "" : "_" + view), number) + ".png";
                if (document)
                    pictures.emplace_back(name, drawModel(model.parts(), view, size));
                else if (type != "Tables")
                    save(drawModel(model.parts(), view, size), Path::join(folder, name));
                page += fmt::format("<figure><img src=\"{}\" alt=\"{}\"><figcaption>{}</figcaption></figure>\n",
                                    escaped(document ? name : stem + "/" + name), escaped(view),
                                    escaped(view.empty() ? "3D" : view));
            }
        } else {
            throw Failure(ExitCode::NoInput, "Unknown section type " + kind + " in the report definition.");
        }
    }
    if (html)
        saveText(page + "</body></html>\n", file);
    if (document)
        saveDocument(page + "</body></html>\n", pictures, file);
}

ExitCode run(const Arguments& arguments)
{
    if (arguments.contains("-outputType")) {
        generateReport(arguments);
        return ExitCode::Success;
    }
    // The options file says which job; only one of them is given.
    static const std::pair<const char*, void (*)(const Arguments&, const QJsonObject&)> jobs[] = {
        {"-imageOptions", exportImages},
        {"-plotOptions", planePlot},
        {"-streamlineOptions", streamLinePlot},
        {"-drawingOptions", exportDrawing}};
    for (const auto& [key, job] : jobs) {
        if (!arguments.contains(key))
            continue;
        const QJsonObject options = readJsonObject(arguments.at(key));
        if (arguments.contains("-testing"))
            std::cout << "Options " << QJsonDocument(options).toJson(QJsonDocument::Compact).toStdString() << '\n';
        if (std::string_view(key) == "-plotOptions" && arguments.contains("-chartFile"))
            exportChart(arguments, options);
        else
            job(arguments, options);
        return ExitCode::Success;
    }
    throw Failure(ExitCode::Failed, "Nothing to do: give -imageOptions, -plotOptions, -streamlineOptions, "
                                    "-drawingOptions or -outputType.");
}

} // namespace

ExitCode runOstrevan(int argc, char** argv)
{
    if (asksForHelp(argc, argv)) {
        printUsage(R"(Usage: Ostrevan -model FILE [-version LABEL] JOB [-outputFolder DIR] [-testing]

Draws pictures, plots, charts and drawings of a model, and writes its reports; Rovarozez's commands start it.
JOB is one of:
  -imageOptions FILE       pictures of the model, as the JSON file says
  -plotOptions FILE        plane plots; with -chartFile FILE, a chart
  -streamlineOptions FILE  stream line plots
  -drawingOptions FILE     a drawing, with -drawingFile FILE
  -outputType TYPE -reportType FILE -outputFile FILE   a report of the definition in FILE
)");
        return ExitCode::Success;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(qtMessageHandler);
    QGuiApplication application(argc, argv);
    resetLocale();
    try {
        const Arguments arguments = readArguments(argc, argv);
        if (arguments.contains("-testing")) {
            QJsonArray words;
            for (int i = 1; i < argc; ++i)
                words.append(argv[i]);
            std::cout << "Arguments " << QJsonDocument(words).toJson(QJsonDocument::Compact).toStdString() << '\n';
        }
        return run(arguments);
    } catch (const Failure& failure) {
        std::cerr << failure.what() << '\n';
        return failure.code;
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return ExitCode::Failed;
    }
}

} // namespace Ostrevan
