#include "Rovarozez/Commands/ReportProgramCommands.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Text/Strings.h"
#include "Rovarozez/Commands/ModelStoreCommands.h"
#include "Rovarozez/Commands/RunTool.h"
#include "Rovarozez/Commands/ViewOptions.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryFile>

namespace CommandProcessor {

namespace Path = FileSystem::Path;

const ReportProgramRole ExportChartCommand::role{"imageFilename",          nullptr,      nullptr,
                                                 "ChartOptions",           "-chartFile", "-plotOptions",
                                                 "Start image generator.", false,        true};
const ReportProgramRole ExportImageCommand::role{"imageFilename",
                                                 "imageFilename not specified.",
                                                 "Failed to create directory for imageFilename ",
                                                 "PlotOptions",
                                                 "-imageFile",
                                                 "-imageOptions",
                                                 "Start image generator."};
const ReportProgramRole GenerateResultPlanePlotCommand::role{"plotFilename",
                                                             "plotFilename not specified.",
                                                             "Failed to create directory for plotFilename ",
                                                             "PlotOptions",
                                                             "-imageFile",
                                                             "-plotOptions",
                                                             "Start plot generator."};
const ReportProgramRole GenerateStreamlinePlotCommand::role{"plotFilename",
                                                            "No plotfilename specified.",
                                                            "Failed to create directory for plotFilename ",
                                                            "StreamlineOptions",
                                                            "-imageFile",
                                                            "-streamlineOptions",
                                                            "Start plot generator."};
const ReportProgramRole ExportCADDrawingCommand::role{
    "drawingFilename", "drawingFilename not specified.", nullptr, "DrawingOptions", "-drawingFile",
    "-drawingOptions", "Start drawing generator.",       true};

namespace {

/// Everything after the first dot of the file's name, in lower case.
std::string completeSuffix(const std::string& path)
{
    return Utilities::toLower(QFileInfo(QString::fromStdString(path)).completeSuffix().toStdString());
}

bool makeFolder(const std::string& folder)
{
    return QDir().mkpath(QString::fromStdString(folder));
}

/// The options as the command file has them, in a file of our own that lives as long as the object.
std::unique_ptr<QTemporaryFile> writeOptionsFile(const std::string& stem, const QJsonObject& options)
{
    auto file =
        std::make_unique<QTemporaryFile>(QDir::tempPath() + '/' + QString::fromStdString(stem) + ".XXXXXX.json");
    if (!file->open())
        return nullptr;
    const QByteArray text = QJsonDocument(options).toJson(QJsonDocument::Indented);
    if (file->write(text) != text.size() || !file->flush())
        return nullptr;
    return file;
}

std::string modelFileOf(const Command* command)
{
    for (; command; command = command->previousCommand)
        if (dynamic_cast<const ModelCommand*>(command))
            if (std::string file = command->fileOption("modelFilename"); !file.empty())
                return file;
    return {};
}

} // namespace

std::string ReportProgramCommand::outputFileOption() const
{
    std::string file = fileOption(role_.fileKey);
    if (role_.drawing) {
        const std::string format =
            Utilities::toLower(options().contains("fileFormat") ? textOption("fileFormat") : "dwg");
        if (!file.empty() && completeSuffix(file).find(format) == std::string::npos)
            file += '.' + format;
        return file;
    }
    const std::string format =
        Utilities::toLower(options().contains("imageFormat") ? textOption("imageFormat") : "png");
    const std::string suffix = completeSuffix(file);
    if (!file.empty() && suffix.find("png") == std::string::npos && suffix.find("jpg") == std::string::npos &&
        suffix.find("gif") == std::string::npos)
        file += '.' + format;
    return file;
}

std::vector<std::string> ReportProgramCommand::outputFiles() const
{
    if (role_.drawing)
        return {outputFileOption()};
    std::vector<std::string> files;
    imageOutputFiles(options(), outputFileOption(), files);
    return files;
}

bool ReportProgramCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    const std::string path = model.filename();
    const std::string file = outputFileOption();
    bool failed = false;
    if (role_.chart) {
        // A room model is known by what the file holds, where the name's extension alone would refuse a room saved as
        // plain XML (hall.xml), which the chart draws as well as a .room.
        if (getFormatExtension(path) != "room") {
            result.addError("This command only supports .room models. " + path);
            failed = true;
        }
        if (file.empty()) {
            result.addError("This command requires an image file name.");
            failed = true;
        }
    } else {
        // A drawing without a file name is refused too, where it would be handed on empty: the drawing generator
        // would then fail, or write nowhere, long after the command could have said which option is missing.
        if (file.empty())
            return result.fail(role_.missingFile);
        if (role_.folderFailure && !FileSystem::File::exists(file) && !makeFolder(Path::stripLastToken(file)))
            return result.fail(role_.folderFailure + file);
    }
    result.addMessage(registeredName() + ' ' + model.description(testing) + " to " + displayPath(file));
    if (path.empty() || !FileSystem::File::exists(path)) {
        result.addError("File does not exist. " + path);
        failed = true;
    }
    // A command file given by -command may have any name, that of a picture or a drawing too.
    for (const std::string& output : outputFiles())
        if (isOwnCommandFile(output)) {
            result.addError(ownCommandFileError(output, role_.fileKey));
            failed = true;
            break;
        }
    // Ostrevan reads the file; the next command reads it again.
    if (model.rootEntity())
        model.unload();
    if (failed)
        return false;

    const std::unique_ptr<QTemporaryFile> optionsFile = writeOptionsFile(role_.optionsStem, options());
    // Named by its stem: a temporary file that could not be made has no path of its own to name.
    if (!optionsFile)
        return result.fail("Failed to write options file: " + std::string(role_.optionsStem) + " .");
    result.addMessage(role_.startMessage);
    std::vector<std::string> arguments = {"-model", path};
    if (const std::string version = modelVersion(); !version.empty())
        arguments.insert(arguments.end(), {"-version", version});
    arguments.insert(arguments.end(),
                     {role_.fileArgument, file, role_.optionsArgument, optionsFile->fileName().toStdString()});
    if (testing)
        arguments.push_back("-testing");
    return runTool("Ostrevan", arguments, result);
}

// Generate Report

namespace {

bool isFolderType(const std::string& type)
{
    return type == "Images" || type == "Tables";
}

} // namespace

std::string GenerateReportCommand::outputType() const
{
    return options().contains("outputType") ? textOption("outputType") : "HTML";
}

// The file that the command works on, once it is known: a model that a store command of this run downloaded has no
// "modelFilename" of its own, and a default taken from the options alone would then be a bare ".html", or "Report",
// which the report program takes from its own folder: the report would be written among the programs.
std::string GenerateReportCommand::modelFile() const
{
    const std::string& resolved = resolvedModelFilename();
    return resolved.empty() ? modelFileOf(this) : resolved;
}

std::string GenerateReportCommand::reportFolder() const
{
    if (options().contains("reportFolder"))
        return fileOption("reportFolder");
    return Path::join(Path::stripLastToken(modelFile()), "Report");
}

std::string GenerateReportCommand::reportFile() const
{
    if (options().contains("reportFile"))
        return fileOption("reportFile");
    const std::string model = modelFile();
    const std::string name = Path::getLastToken(model);
    const std::string base = name.substr(0, name.find('.'));
    return Path::join(Path::stripLastToken(model), base + (outputType() == "Document" ? ".odt" : ".html"));
}

std::vector<std::string> GenerateReportCommand::outputFiles() const
{
    const std::string type = outputType();
    std::vector<std::string> files;
    if (isFolderType(type)) {
        const std::string folder = reportFolder();
        for (const QString& entry :
             QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name))
            if (const std::string name = entry.toStdString(); !name.starts_with("Linux"))
                files.push_back(Path::join(folder, name));
    } else if (type == "Document" || type == "HTML") {
        files.push_back(reportFile());
    }
    return files;
}

bool GenerateReportCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    const std::string path = model.filename();
    const std::string type = outputType();
    const std::string folder = reportFolder();
    const std::string file = reportFile();
    const std::string view = options().contains("reportView") ? textOption("reportView") : "Graphical View";
    const std::string definition = fileOption("reportDefinition", &result);

    bool failed = false;
    if (type != "Document" && type != "HTML" && !isFolderType(type)) {
        result.addError("Unknown output type: " + type);
        failed = true;
    } else {
        result.addMessage(registeredName() + ' ' + type + ' ' + displayPath(definition) + " of " +
                          model.description(testing) + " to " + displayPath(isFolderType(type) ? folder : file));
        if (definition.empty() || !FileSystem::File::exists(definition)) {
            result.addError("Report Definition file does not exist. " + definition);
            failed = true;
        }
        if (path.empty() || !FileSystem::File::exists(path)) {
            result.addError("File does not exist. " + path);
            failed = true;
        }
    }
    // The files of "Images" and "Tables", and a page's pictures, are named by Ostrevan in a folder of their own.
    if (!isFolderType(type) && isOwnCommandFile(file)) {
        result.addError(ownCommandFileError(file, "reportFile"));
        failed = true;
    }
    if (model.rootEntity())
        model.unload();
    if (failed)
        return false;

    if (isFolderType(type) && !FileSystem::Directory::exists(folder))
        makeFolder(folder);
    if (!file.empty())
        makeFolder(Path::stripLastToken(file));
    result.addMessage("Start report generator.");
    std::vector<std::string> arguments = {"-model", path};
    if (const std::string version = modelVersion(); !version.empty())
        arguments.insert(arguments.end(), {"-version", version});
    arguments.insert(arguments.end(), {"-outputType", type});
    if (isFolderType(type))
        arguments.insert(arguments.end(), {"-outputFolder", folder});
    else
        arguments.insert(arguments.end(), {"-outputFile", file});
    arguments.insert(arguments.end(), {"-reportType", definition, "-reportView", view});
    if (testing)
        arguments.push_back("-testing");
    if (!runTool("Ostrevan", arguments, result))
        return false;
    if (!boolOption("uploadReportToModelStore"))
        return true;
    return uploadToModelStore(path, type, file, result);
}

bool GenerateReportCommand::uploadToModelStore(const std::string& model, const std::string& type,
                                               const std::string& file, CommandResult& result) const
{
    // Only a model that a store command of this run downloaded has a version in the store.
    StoredModelState* stored = nullptr;
    for (const auto& [name, state] : modelStoreRoomClient(options()).models)
        if (!stored && !state->modelFile.isEmpty() && Path::compare(state->modelFile.toStdString(), model))
            stored = state.get();
    if (!stored)
        return result.fail("Not connected to the model store, so cannot upload the report.");
    if (type != "HTML")
        return result.fail("Can not upload reports of type " + type + " to the model store.");
    result.addMessage("Upload Report to the model store.");
    QString error;
    if (!ModelStoreCommand::uploadReportFile(*stored, QString::fromStdString(file), error))
        return result.fail("Failed to upload report to model store. " + error.toStdString());
    return true;
}

} // namespace CommandProcessor
