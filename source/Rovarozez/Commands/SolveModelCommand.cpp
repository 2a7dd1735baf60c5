#include "Rovarozez/Commands/SolveModelCommand.h"

#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "HPCServices/ModelFileLock.h"
#include "HPCServices/ModelVersionImporterExporter.h"
#include "HPCServices/SolveSettings.h"
#include "Foundation/Zip/ZipArchive.h"
#include "NestrelLib/Models/WorkingFolder.h"
#include "NestrelLib/Waits.h"
#include "Rovarozez/Commands/RunTool.h"

#include <optional>

namespace CommandProcessor {

using namespace EntityModel;
using namespace FileSystem;

namespace {

/// Takes the lock that Nestrel takes on the archive it solves, with the wait it gives a model, so that an archive that
/// a Nestrel still solves (of a run that was killed, or of another model of that name) is neither removed nor packed
/// again nor read underneath it. When another run holds it, fails with the holder and `consequence`.
bool lockArchive(std::optional<HPCServices::ModelFileLock>& lock, const std::string& archive,
                 const std::string& consequence, CommandResult& result)
{
    lock.emplace(archive, "Solve archive ");
    if (lock->tryLock() || (lock->mayFreeItself() && lock->tryLock(NestrelNS::scaledWait(std::chrono::seconds(30)))))
        return true;
    const std::string obstacle = lock->obstacle();
    lock.reset();
    return result.fail(obstacle + ". " + consequence);
}

/// Whether two archives hold the same files, byte for byte.
bool holdSameFiles(const std::string& one, const std::string& other)
{
    ZipArchive first, second;
    if (!first.open(one, ZipArchive::OpenMode::Read) || !second.open(other, ZipArchive::OpenMode::Read))
        return false;
    const std::vector<ZipArchive::FileInfo> files = first.listFiles();
    if (files.size() != second.listFiles().size())
        return false;
    for (const ZipArchive::FileInfo& file : files) {
        const std::optional<ZipArchive::FileInfo> twin = second.findEntry(file.name);
        if (!twin || twin->size != file.size)
            return false;
        const std::optional<std::string> content = first.readEntry(file);
        if (!content || content != second.readEntry(*twin))
            return false;
    }
    return true;
}

/// Whether the working folder of the archive holds results that a Nestrel of it solved and could not pack (a full
/// disk, a kill), which the next Nestrel of the archive, as it is, packs rather than solve again.
bool resultsWaitFor(const std::string& archive)
{
    return File::exists(archive) && NestrelNS::WorkingFolder::isPossibleFor(archive) &&
           NestrelNS::WorkingFolder(archive).holdsUnpackedResultsOf(archive);
}

/// Moves a solve of this model whose results could not be imported or saved to `<model>Solve.results.zip`, and returns
/// where its results are. The next Solve Model removes `<model>Solve.zip` before it exports, and with it the last good
/// solve, which nothing else holds: set aside, it stays until the user takes it. A newer such solve of the model
/// replaces an older; a file of that name that is no solve of this model stays, and so do the results where they are.
std::string keepSolve(const HPCServices::CurrentModelVersionImporterExporter& exchange, const std::string& archive)
{
    const std::string kept = Path::stripExtension(archive) + ".results.zip";
    if (!exchange.holdsCurrentVersion(archive) || (File::exists(kept) && !exchange.holdsCurrentVersion(kept)))
        return archive;
    return File::replace(archive, kept) ? kept : archive;
}

} // namespace

bool SolveModelCommand::executeOn(LoadedModel& model, CommandResult& result)
{
    announce(model, result);
    model.unload();
    if (!checkFileExists(model, result))
        return false;
    // An XML model is Nestrel's own to solve and save: this command never reads it (what an earlier command read is
    // let go above), so there is no model of ours to save after the run, and no archive is made to remove.
    return boolOption("xmlModel") ? runNestrel(xmlModelArguments(model), result) : solveThroughArchive(model, result);
}

bool SolveModelCommand::solveThroughArchive(LoadedModel& model, CommandResult& result)
{
    if (!loadModel(model, result))
        return result.fail("Failed to load model. " + model.filename());
    // Its results could not be saved.
    if (!model.lockObstacle().empty())
        return result.fail(model.lockObstacle());
    if (!File::canWrite(model.filename()))
        return result.fail("The model file " + model.filename() +
                           " is read-only, and the solve's results could not be saved into it: make it writable, or "
                           "solve a copy. Nothing was solved.");
    if (!setNumberOfIterations(model, result))
        return false;

    const std::string archive = Path::stripExtension(model.filename()) + "Solve.zip";
    std::optional<HPCServices::ModelFileLock> lock;
    if (!lockArchive(lock, archive, "Nothing was solved, and the archive was left as it is.", result))
        return false;
    const HPCServices::CurrentModelVersionImporterExporter exchange(*model.changeManager());
    // Only what an earlier solve of this version left is removed: a file of that name may be a model of its own, whose
    // tables the solve would write over too.
    if (File::exists(archive) && !exchange.holdsCurrentVersion(archive))
        return result.fail("The solve archive " + archive +
                           " holds no solve of this model: it may be another model's, and is not removed. Nothing was "
                           "solved; move it away, or give one of the two models another name.");
    // An archive whose results wait is kept while it is the one that this solve would send.
    const bool resultsWait = resultsWaitFor(archive);
    const std::string exported = resultsWait ? archive + ".next" : archive;
    File::remove(exported);
    result.addMessage("Export current version to solve.");
    const Ventrix::SolutionType type = CFDSolveJob::parseSolutionType(textOption("solutionType"));
    // The store that comes back replaces ours, and a solve of the networks alone makes no new flow field.
    const bool withResults = !boolOption("restart") || type == Ventrix::SolutionType::FlowNetwork;
    // An export that fails leaves no half-written archive for Nestrel to solve, and says why; the solve is not started.
    try {
        exchange.exportCurrentVersion(exported, {.withResults = withResults, .solutionType = type});
    } catch (const std::runtime_error& error) {
        File::remove(exported);
        return result.fail(std::string("Failed to export the model to solve. ") + error.what());
    }
    if (resultsWait && holdSameFiles(archive, exported)) {
        File::remove(exported);
        result.addMessage("The archive " + displayPath(archive) +
                          " is the one that this solve sends, and an earlier solve of it left its results unpacked: "
                          "Nestrel goes on from them.");
    } else if (resultsWait && !(File::remove(archive) && File::rename(exported, archive))) {
        File::remove(exported);
        return result.fail("Failed to replace " + archive + " with the model to solve. Nothing was solved.");
    }
    // Nestrel takes it in turn.
    lock.reset();
    if (!runNestrel({"-model", archive}, result))
        return false;

    if (!lockArchive(lock, archive, "The results stay in the archive, and were not imported.", result))
        return false;
    if (const std::string change = model.fileChange(); !change.empty())
        return keepEditedModel(model, archive, change, result);
    result.addMessage("Import solved data.");
    HPCServices::KeptStore earlier(*model.changeManager());
    const auto failAfterImport = [&](const std::string& text) {
        const std::string results = keepSolve(exchange, archive);
        // What is in memory names the results that were not kept: the commands that follow read the file again.
        model.unload();
        return result.fail(text + (text.ends_with('.') ? " " : ". ") +
                           "The model and its store are left as they were; the results stay in " + results + '.');
    };
    try {
        exchange.importInCurrentVersion(archive);
    } catch (const std::runtime_error& error) {
        return failAfterImport(std::string("Failed to import results. ") + error.what());
    }
    if (!saveModel(model, result))
        return failAfterImport("The solved model could not be saved.");
    earlier.release();
    File::remove(archive);
    return true;
}

bool SolveModelCommand::keepEditedModel(LoadedModel& model, const std::string& archive, const std::string& change,
                                        CommandResult& result) const
{
    const std::string text = "The model file " + model.filename() + " was " + change +
                             " by another program during the solve, and is left as it is, with its store: this run did "
                             "not save into it";
    const std::string beside = HPCServices::besideModelFile(model.filename());
    result.addMessage("Import solved data into " + displayPath(beside) + '.');
    try {
        // The results go into the store of that file.
        model.changeManager()->setCurrentModelFilePath(beside);
        HPCServices::CurrentModelVersionImporterExporter(*model.changeManager()).importInCurrentVersion(archive);
        model.saveModelFileAs(beside);
    } catch (const std::runtime_error& error) {
        model.unload();
        return result.fail(text + ", and saving the solved model beside it as " + beside + " failed: " + error.what() +
                           ". The results stay in " + archive + '.');
    }
    // What is in memory is no longer the file's model: the commands that follow read the file again.
    model.unload();
    File::remove(archive);
    return result.fail(text + ". The solved model is saved beside it, in " + beside + ", with its results.");
}

bool SolveModelCommand::setNumberOfIterations(const LoadedModel& model, CommandResult& result) const
{
    const char* const key = "numberOfIterations";
    if (!options().contains(key))
        return true;
    const int count = intOption(key);
    // A count that the model does not take fails the command: a solve of another length would pass for the one asked.
    Entity* control = EntityFetcher::getSolutionControl(model.rootEntity());
    return (control && EntityEditor::setSIValueNoThrow(*control, Number_of_Iterations_t, count)) ||
           result.fail("Failed to set the Number of Iterations of the Solution Control to " + std::to_string(count));
}

std::vector<std::string> SolveModelCommand::xmlModelArguments(const LoadedModel& model) const
{
    std::vector<std::string> arguments = {"-xmlmodel", model.filename()};
    if (const std::string name = textOption("template"); !name.empty())
        arguments.insert(arguments.end(), {"-template", name});
    if (boolOption("noZip"))
        arguments.push_back("-nozip");
    return arguments;
}

bool SolveModelCommand::runNestrel(std::vector<std::string> arguments, CommandResult& result) const
{
    result.addMessage("Start solving model.");
    const auto addIf = [&](bool wanted, std::initializer_list<std::string> words) {
        if (wanted)
            arguments.insert(arguments.end(), words);
    };
    const std::string machineFile = fileOption("machineFile", &result);
    arguments.insert(arguments.end(), {"-numproc", std::to_string(intOption("numProcessors", 1)), "-numgenthreads",
                                       std::to_string(intOption("numGenThreads", 1))});
    addIf(boolOption("compressResults"), {"-compressResults"});
    addIf(boolOption("restart"), {"-restart"});
    addIf(testing, {"-testing"});
    addIf(!machineFile.empty(), {"-machinefile", machineFile});
    addIf(boolOption("vtk"), {"-vtk"});
    addIf(boolOption("vtm"), {"-vtm"});
    if (const QJsonValue additional = options()["additionalOptions"]; !additional.isUndefined())
        for (const QJsonValue option : elementsOf(additional))
            arguments.push_back(textOf(option));
    return runTool("Nestrel", arguments, result);
}

} // namespace CommandProcessor
