#include "Rovarozez/QueueSolve/HPCSolveJSONParser.h"

#include "EntityModel/Types.h"

#include <stdexcept>
#include <utility>

namespace CommandProcessor {

using CFDSolveJob::SolveTask;
using HPCServices::HPCJobSettings;
using HPCServices::OptionValue;

namespace {

std::string yesNo(bool value)
{
    return (value ? EntityModel::Yes_t : EntityModel::No_t).getName();
}

SolveTask taskFromName(const QString& name)
{
    static const std::pair<const char*, SolveTask> tasks[] = {
        {"GenerateSolverExchange", SolveTask::GenerateSolverExchange},
        {"GenerateGrid", SolveTask::GenerateGrid},
        {"GenerateCFD", SolveTask::GenerateCFD},
        {"VerifyModel", SolveTask::VerifyModel},
        {"Verify Model", SolveTask::VerifyModel},
        {"GenerateOnly", SolveTask::GenerateForSolving},
        {"GenerateDataForCFDSolving", SolveTask::Initialise},
        {"DistributeDataForCFDSolving", SolveTask::Distribute},
        {"RunSolver", SolveTask::RunSolver},
        {"ReassembleDataFromCFDSolving", SolveTask::Reassemble},
        {"SolveOnly", SolveTask::SolveOnly},
        {"PostProcess", SolveTask::PostProcess},
        {"PostProcessOnly", SolveTask::PostProcessOnly},
        {"Solve", SolveTask::Solve},
        {"ResumeSolve", SolveTask::ResumeSolve},
    };
    for (const auto& [text, task] : tasks)
        if (name == text)
            return task;
    return SolveTask::Solve;
}

const EntityModel::AttributePath testing("Advanced Solve Options.Development Options.Testing");
const EntityModel::AttributePath
    manualGeneration("Advanced Solve Options.CFD Generation Options.Manual Selection Of CFD Generation cores");
const EntityModel::AttributePath
    generationCores("Advanced Solve Options.CFD Generation Options.Number Of Cores For CFD Generation");
// The flag lies under the solver's options, the count under the generation's.
const EntityModel::AttributePath
    manualSolver("Advanced Solve Options.CFD Solver Options.Manual Selection Of CFD Solver cores");
const EntityModel::AttributePath
    solverCores("Advanced Solve Options.CFD Generation Options.Number Of Cores For CFD Solving");

void addTextOption(const QJsonObject& options, const char* key, const char* path, HPCJobSettings& settings)
{
    if (options.contains(key))
        settings.queueOptionValues.push_back({EntityModel::AttributePath(path), options[key].toString().toStdString()});
}

} // namespace

bool HPCSolveJSONParserBase::copyToServer() const
{
    return options["copyToServer"].toBool(true);
}

std::optional<int> HPCSolveJSONParserBase::numberOfCores() const
{
    if (options.contains("numberOfCores"))
        return options["numberOfCores"].toInt(1);
    if (options.contains("numProcessors"))
        return options["numProcessors"].toInt(1);
    return std::nullopt;
}

HPCJobSettings HPCSolveJSONParserBase::parse() const
{
    HPCJobSettings settings;
    settings.tryContinue = options["restart"].toBool(false);
    settings.solutionType = CFDSolveJob::parseSolutionType(options["solutionType"].toString().toStdString());
    settings.solveTask = taskFromName(options["task"].toString());
    if (options["testing"].toBool(false))
        settings.solveOptionValues.push_back({testing, yesNo(true)});
    if (const std::optional<int> cores = numberOfCores()) {
        settings.numberOfCores.count = std::max(*cores, 1);
        settings.numberOfCores.mode = CFDSolveJob::CoreCountMode::Fixed;
    }

    const QJsonValue generation = options.contains("numberOfCoresForCFDGeneration")
                                      ? options["numberOfCoresForCFDGeneration"]
                                  : options.contains("numGenThreads") ? options["numGenThreads"]
                                                                      : QJsonValue(QJsonValue::Undefined);
    if (generation.isString() && generation.toString() != "auto")
        throw std::runtime_error("Invalid option");
    if (generation.isDouble()) {
        settings.solveOptionValues.push_back({manualGeneration, yesNo(true)});
        settings.solveOptionValues.push_back({generationCores, QString::number(generation.toInt(-1)).toStdString()});
    } else {
        settings.solveOptionValues.push_back({manualGeneration, yesNo(false)});
    }

    const QJsonValue solver = options["numberOfCoresForCFDSolving"];
    if (solver.isDouble()) {
        settings.solveOptionValues.push_back({manualSolver, yesNo(true)});
        settings.solveOptionValues.push_back({solverCores, QString::number(solver.toInt(-1)).toStdString()});
    } else {
        settings.solveOptionValues.push_back({manualSolver, yesNo(false)});
    }
    return settings;
}

void HPCSolveJSONParserBase::addCopyToServer(HPCJobSettings& settings, bool fallback) const
{
    settings.queueOptionValues.push_back(
        {EntityModel::AttributePath("Copy to Server"), yesNo(options["copyToServer"].toBool(fallback))});
}

HPCJobSettings HPCSolveJSONParserOrvixIntegrated::parse() const
{
    HPCJobSettings settings = HPCSolveJSONParserBase::parse();
    const QString key = QString::fromStdString(EntityModel::AttributePath("Integrated Solver").toString());
    if (allOptionsAllowed_ && options.contains(key))
        settings.queueOptionValues.push_back(
            {EntityModel::AttributePath("Integrated Solver"), options[key].toString().toStdString()});
    return settings;
}

HPCJobSettings HPCSolveJSONParserOrvixSolverServer::parse() const
{
    HPCJobSettings settings = HPCSolveJSONParserBase::parse();
    addTextOption(options, "priority", "Priority", settings);
    addCopyToServer(settings, false);
    return settings;
}

HPCJobSettings HPCSolveJSONParserRescale::parse() const
{
    HPCJobSettings settings = HPCSolveJSONParserBase::parse();
    addTextOption(options, "coreType", "Core Type", settings);
    return settings;
}

HPCJobSettings HPCSolveJSONParserMSHPCPack::parse() const
{
    HPCJobSettings settings = HPCSolveJSONParserBase::parse();
    addTextOption(options, "jobTemplate", "Job Template", settings);
    addCopyToServer(settings, true);
    return settings;
}

HPCJobSettings HPCSolveJSONParserIBMLSF::parse() const
{
    HPCJobSettings settings = HPCSolveJSONParserBase::parse();
    addTextOption(options, "lsfQueue", "LSF Queue", settings);
    return settings;
}

HPCJobSettings HPCSolveJSONParserOrvixEmbeddedLocal::parse() const
{
    HPCJobSettings settings = HPCSolveJSONParserBase::parse();
    addCopyToServer(settings, false);
    return settings;
}

std::unique_ptr<HPCSolveJSONParserAbstract> createHPCSolveJSONParser(int connectionType, const QJsonObject& options,
                                                                     bool integratedAllOptions)
{
    switch (connectionType) {
    case 11: return std::make_unique<HPCSolveJSONParserOrvixIntegrated>(options, integratedAllOptions);
    case 21:
    case 22: return std::make_unique<HPCSolveJSONParserOrvixSolverServer>(options);
    case 101: return std::make_unique<HPCSolveJSONParserRescale>(options);
    case 201: return std::make_unique<HPCSolveJSONParserMSHPCPack>(options);
    case 301: return std::make_unique<HPCSolveJSONParserIBMLSF>(options);
    case -1: return std::make_unique<HPCSolveJSONParserOrvixEmbeddedLocal>(options);
    default: throw std::runtime_error("Unsupported Connection Type");
    }
}

} // namespace CommandProcessor
