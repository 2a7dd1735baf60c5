#include "SolveJob/Launch/ParallelSolve.h"

#include "Foundation/CFDProgress/ProgressText.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/FolderGuard.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/Retry.h"
#include "Foundation/Machine/MemoryShortage.h"
#include "Foundation/Machine/ProcessMemory.h"
#include "Foundation/Machine/SchedulerInfo.h"
#include "Foundation/ProgramSwitches.h"
#include "Foundation/Text/LineScanner.h"
#include "Foundation/Text/Strings.h"
#include "SolveJob/Launch/HostSurvey.h"
#include "SolveJob/Launch/SignalIsolatedProcess.h"
#include "SolveJob/LogRecorder.h"
#include "SolveJob/StoredProgressReader.h"
#include "Ventrix/Project/TempFileReaderWriter.h"

#include <QDir>
#include <QTemporaryFile>
#include <fmt/format.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace CFDSolveJob {
namespace {

using namespace std::chrono_literals;
using namespace Tools::Progress;
using ProjectData::ProjectStore;
using Utilities::ProcessHelpers::createSolverProcessDefinition;
namespace File = FileSystem::File;

constexpr std::chrono::milliseconds startTimeout = 30s;
constexpr std::chrono::milliseconds filePollInterval = 200ms;
/// Longer, because each look reads the whole convergence history.
constexpr std::chrono::milliseconds storePollInterval = 2s;

/// How long the launcher may take to end a run one of whose ranks has ended before the rest.
constexpr std::chrono::seconds rankLossGrace = 30s;
/// How long the ranks may take to start and say their first word: as long as the check of the computers may take to
/// reach them (the kernel's connection retries and a minute more), since the launch goes the same way again. A busy
/// machine has been seen to take over two minutes to start a sound run.
std::chrono::seconds startUpLimit()
{
    return std::max<std::chrono::seconds>(hostCheckTimeLimit(), 180s);
}

} // namespace

std::pair<char, int> processStateFrom(const std::string& statFile)
{
    std::string text;
    try {
        // A read that fails throws from the file's buffer whatever the stream's exception mask: the stat file of a
        // rank reaped after the list of children was read fails with "No such process", and that ended the whole
        // two-rank solve of a block on a pad, its ranks done, with exit code 113 and "Parallel solver failed".
        std::ifstream file(statFile);
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return {'X', 0};
    }
    if (text.empty())
        return {'X', 0};
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return {'?', 0};
    std::istringstream fields(text.substr(nameEnd + 2));
    std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
    // The state is the third field, the exit code the fifty-second.
    const int status = values.size() >= 50 ? std::atoi(values[49].c_str()) : 0;
    return {values.empty() ? '?' : values.front().front(), status};
}

namespace {

/// The ranks that the launcher started on this computer: its children, found through /proc.
class RankWatch {
public:
    explicit RankWatch(pid_t launcher) : launcher_(launcher) {}

    /// Once the ranks are fewer than they were for longer than `grace`: which one ended, and how.
    std::optional<std::string> lostFor(std::chrono::seconds grace)
    {
        std::size_t live = 0;
        std::string ended;
        for (const pid_t child : children()) {
            const auto [state, status] = processStateFrom(fmt::format("/proc/{}/stat", child));
            if (state == 'X')
                continue; // reaped since the list was read
            if (state != 'Z') {
                ++live;
                continue;
            }
            // Rank 0 may still write its results after the others have ended well.
            if (WIFSIGNALED(status))
                ended = fmt::format("A solver process ({}) was killed by signal {}", child, WTERMSIG(status));
            else if (WEXITSTATUS(status) != 0)
                ended = fmt::format("A solver process ({}) ended with exit code {}", child, WEXITSTATUS(status));
        }
        most_ = std::max(most_, live);
        if (most_ > 0 && live == 0 && ended.empty())
            ended = fmt::format("All {} solver processes ended", most_);
        if (ended.empty()) {
            losing_ = false;
            return std::nullopt;
        }
        if (!losing_)
            since_ = std::chrono::steady_clock::now();
        losing_ = true;
        if (std::chrono::steady_clock::now() - since_ < grace)
            return std::nullopt;
        return ended;
    }

private:
    std::vector<pid_t> children() const
    {
        std::vector<pid_t> found;
        std::ifstream list(fmt::format("/proc/{0}/task/{0}/children", launcher_));
        for (pid_t child = 0; list >> child;)
            found.push_back(child);
        return found;
    }

    pid_t launcher_;
    std::size_t most_ = 0;
    bool losing_ = false;
    std::chrono::steady_clock::time_point since_;
};

/// What the launcher's own errors tell of the memory that ran out.
std::string memoryNote(const std::string& errors)
{
    // Open MPI's shared-memory store of the ranks' data (its "dstore") fails in its segment when no memory is left to
    // map it, and says no more than that.
    constexpr std::string_view signs[] = {"OUT-OF-RESOURCE", "Cannot allocate memory", "bad_alloc",
                                          "Memory ran out",  "Insufficient memory",    "dstore_segment.c"};
    if (std::ranges::none_of(signs, [&](std::string_view sign) { return errors.find(sign) != std::string::npos; }))
        return "";
    const FileSystem::MemoryRoom room = FileSystem::memoryRoom();
    return room.processLimit ? " Memory ran out: the limit of each process's memory (ulimit -v) allows " +
                                   FileSystem::bytesText(static_cast<double>(room.processLimit)) + "."
                             : " Memory ran out: this computer has " +
                                   FileSystem::bytesText(static_cast<double>(room.available)) + " free.";
}

/// A line of the launcher's as each rank says it: without the tag "[computer:process] " that Open MPI puts before it.
std::string withoutProcessTag(const std::string& line)
{
    static const std::regex tag(R"(^\[[^\]:\s]+:[0-9]+\] )");
    return std::regex_replace(line, tag, "", std::regex_constants::format_first_only);
}

/// Which rank a signal ended, as Open MPI's launcher reports it ("mpiexec noticed that process rank 1 with PID 4242 on
/// node n7 exited on signal 9 (Killed)."), or nothing.
std::string killedRank(const std::string& errors)
{
    static const std::regex notice(
        R"(noticed that process rank ([0-9]+) with PID ([0-9]+) on node (\S+) exited on signal ([0-9]+) \(([^)]*)\))");
    std::smatch found;
    if (!std::regex_search(errors, found, notice))
        return "";
    const std::string process = found[2] == "0" ? "" : " (process " + found[2].str() + ")";
    const std::string cause =
        found[4] == "9" ? ", from outside the solver: by a user, or by the system when memory ran out" : "";
    return fmt::format(". Rank {} of the solver{} on {} was killed by signal {} ({}){}.", found[1].str(), process,
                       found[3].str(), found[4].str(), found[5].str(), cause);
}

const ProgramSwitches& switches()
{
    return ProgramSwitches::instance();
}

/// A shared folder may refuse for a moment.
bool insist(const std::function<bool()>& attempt)
{
    constexpr int attempts = 10;
    return FileSystem::retry(attempts, 200ms, attempt);
}

bool hasFailed(const QProcess& process)
{
    return process.exitStatus() == QProcess::CrashExit || process.exitCode() != 0;
}

/// Every rank writes these.
bool isStepLine(std::string_view line)
{
    return line.starts_with("Time Step=  ") || line.starts_with("Iteration=  ");
}

/// The message that a line of the solver's output stands for.
std::unique_ptr<ProgressAbstract> parseOutputLine(std::string_view line)
{
    for (const Kind kind : {Kind::Error, Kind::Warning, Kind::LogInformational, Kind::Debug_L1, Kind::Debug_L2,
                            Kind::Debug_L3, Kind::Debug_L4, Kind::Debug_L5, Kind::Custom, Kind::ExitCode}) {
        const std::string label = CFDProgress::progressTypeName(kind) + ": ";
        if (!line.starts_with(label))
            continue;
        const std::string text(line.substr(label.size()));
        if (int code = 0, cancelled = 0; kind == Kind::ExitCode && Utilities::scanLine(text, code, cancelled) == 2)
            return std::make_unique<ExitCode>(std::pair(code, cancelled != 0));
        auto message = createProgress(kind);
        setProgressText(*message, text);
        return message;
    }
    return std::make_unique<Message>(std::string(line));
}

} // namespace

ParallelSolve::ParallelSolve(ProjectStore store, const std::string& checkPointDirectory,
                             const std::string& checkPointStoreName, SolverLaunch launch, Tools::ToolProgress& progress)
    : store_(std::move(store)), launch_(std::move(launch)), progress_(progress), log_(store_.getParallelLogFileName()),
      exitCodes_(launch_.processCount)
{
    try {
        writeInputFile(checkPointDirectory, checkPointStoreName);
    } catch (const std::exception& error) {
        log_ << "Error message :" << error.what() << "\n\n";
        throw;
    }
    if (!launch_.machineFile.empty())
        log_.logTextFile(launch_.machineFile, "MachineFile");
    if (!switches().solverOutputToLog)
        logWriter_.addOutput(CFDProgress::createOutputStream(CFDProgress::ProgressDataFormat::Standard, log_, true),
                             CFDProgress::OutputFormatConfiguration::Log);
}

ParallelSolve::~ParallelSolve() = default;

void ParallelSolve::checkSolverDefinition(const SolverLaunch& launch, const ProjectStore& store)
{
    createSolverProcessDefinition(launch, store.getParallelSolverFileName());
}

ProjectStore ParallelSolve::storeOfRank(int rank) const
{
    return launch_.processCount > 1 ? store_.domainStore(rank) : store_;
}

void ParallelSolve::writeInputFile(const std::string& checkPointDirectory, const std::string& checkPointStoreName)
{
    std::string path = store_.getParallelSolverFileName();
    if (SchedulerInfo::instance().type == SchedulerType::Rescale) {
        temporaryInput_ = std::make_unique<QTemporaryFile>(QDir::temp().filePath("Orvix"));
        if (temporaryInput_->open())
            path = temporaryInput_->fileName().toStdString();
    }
    inputFile_.emplace(path);

    // The solver may be started in another folder.
    const auto absolute = FileSystem::toNativePath;
    Ventrix::TempFileReaderWriter input;
    input.setProjectStore(ProjectStore({absolute(store_.getStoreDirectoryName()), store_.getName(),
                                        absolute(store_.getTopLevelDirectoryName()), store_.getVersionFolderName()}));
    if (!checkPointDirectory.empty()) {
        input.setCheckPointStoreDirectoryName(absolute(checkPointDirectory));
        input.setCheckPointStoreName(checkPointStoreName);
    }
    if (!input.write(path, !switches().plainSolverInput))
        throw std::runtime_error("Failed to open temporary file. Please check permissions on temporary folder. " +
                                 FileSystem::Path::stripLastToken(path));
    File::setReadWritePermissions(path);
}

// ---- The process

bool ParallelSolve::run()
{
    try {
        runSolver();
    } catch (const std::exception& error) {
        failure_ = error.what();
    } catch (...) {
        failure_ = "Unknown Exception";
    }
    if (!failure_.empty()) {
        sendError("Exception : " + failure_);
        log_ << "Exception : " << failure_ << "\n\n";
    } else {
        // Told when it came: what the solver said may be lost, or what it was told, whatever its exit code.
        failure_ = processError_;
    }
    log_ << std::endl;
    return failure_.empty();
}

void ParallelSolve::runSolver()
{
    const auto definition = createSolverProcessDefinition(launch_, inputFile_->getPath());
    prepareProgressReading();
    log_ << definition.commandLine() << "\nWorkingDirectory : " << definition.workingDirectory << '\n';
    log_.logBinaryFile(inputFile_->getPath(), "Temporary File", !switches().plainSolverInput);
    log_ << "Starting Solve" << std::endl;

    SignalIsolatedProcess process;
    definition.applyTo(process);
    process.start();
    if (!process.waitForStarted(startTimeout.count())) {
        sendError(fmt::format("Error: CFDSolveJob - {} parallel MPI Ventrix",
                              process.error() == QProcess::Timedout ? "Timedout" : "Failed To Start"));
        log_ << "Error: Failed to Start Solving" << std::endl;
        throw std::runtime_error("ParallelSolve: Failed to start parallel solver");
    }
    // Once it has started, Qt tells of a process's errors only through this signal: the time-outs of the waits below
    // set its error too, without telling, and are none.
    QObject::connect(&process, &QProcess::errorOccurred, [this](QProcess::ProcessError error) { noteError(error); });
    waitForSolver(process);
    readRemainingProgress(process);
    checkExit(process);
}

void ParallelSolve::noteError(QProcess::ProcessError error)
{
    // A crash is told with its exit code once the solver has ended; a pipe that fails fails again at each read.
    if (error == QProcess::Crashed || !processError_.empty())
        return;
    const std::map<QProcess::ProcessError, std::string_view> names = {{QProcess::FailedToStart, "Failed To Start"},
                                                                      {QProcess::Timedout, "Timedout"},
                                                                      {QProcess::ReadError, "ReadError"},
                                                                      {QProcess::WriteError, "WriteError"}};
    const auto name = names.find(error);
    processError_ = fmt::format("Error: CFDSolveJob - {} parallel MPI Ventrix",
                                name == names.end() ? "UnknownError" : name->second);
    // An error that Qt cannot name is not told, as none is for its other processes; the failure that the store records
    // names it still.
    if (name != names.end())
        sendError(processError_);
}

void ParallelSolve::waitForSolver(SignalIsolatedProcess& process)
{
    bool cancelHandled = false;
    RankWatch ranks(static_cast<pid_t>(process.processId()));
    const auto start = std::chrono::steady_clock::now();
    bool heard = false;
    while (process.state() != QProcess::NotRunning) {
        cancelHandled = cancelHandled || passOnCancel();
        heard = heard || process.bytesAvailable() > 0 || File::exists(progressFileOf(0));
        readProgress(process);
        std::optional<std::string> stuck;
        if (const std::optional<std::string> lost = ranks.lostFor(rankLossGrace))
            stuck = fmt::format("{}, and the MPI launcher did not end the others within {} s", *lost,
                                rankLossGrace.count());
        // The ranks wait for ever in MPI's start-up when the launcher's own part of it failed.
        else if (!heard && std::chrono::steady_clock::now() - start > startUpLimit())
            stuck = fmt::format("The solver processes did not start within {} s: MPI's start-up did not end",
                                startUpLimit().count());
        // Its ranks would write on at the paths of a folder that is gone.
        if (const std::string gone = FileSystem::FolderGuard::anyGone(); !gone.empty()) {
            readRemainingProgress(process);
            process.stop();
            throw std::runtime_error(gone + " during the run: the solver was stopped.");
        }
        if (stuck) {
            const std::string errors = process.readAllStandardError().toStdString();
            readRemainingProgress(process);
            logOutput(errors, "Standard Error Log:", true, false);
            process.stop();
            throw std::runtime_error(fmt::format("{}: the solve was stopped.{} What the launcher reported is in {}.",
                                                 *stuck, memoryNote(errors), store_.getFileName("parallellog")));
        }
        process.waitForFinished((progressFile_ ? filePollInterval : storePollInterval).count());
    }
    if (cancelHandled) // one that came too late must not stop the next run
        File::remove(storeOfRank(0).getFileName("cancel"));
}

bool ParallelSolve::passOnCancel()
{
    const std::string topFile = store_.getFileName("cancel"), solverFile = storeOfRank(0).getFileName("cancel");
    const bool byReceiver = isCancelled();
    if (!byReceiver && !File::exists(topFile))
        return false;
    if ((byReceiver || solverFile != topFile) && !insist([&] { return File::create(solverFile); })) {
        sendMessage("Failed to create Cancel File for Ventrix");
        return false;
    }
    sendStatus("Preparing to stop solver");
    if (!byReceiver && solverFile != topFile && !insist([&] { return File::remove(topFile); }))
        sendMessage("Failed to remove top cancel file");
    return true;
}

void ParallelSolve::checkExit(const QProcess& process)
{
    log_ << "Finished Solving\n";
    std::string failure;
    if (process.exitStatus() == QProcess::CrashExit) {
        sendError("Error: CFDSolveJob - Crashed parallel MPI Ventrix");
        failure = "Parallel MPI and/or Ventrix crashed with exit code : ";
    } else {
        // "Parallel" once: the word said twice was a slip in the text, which nothing reads but a person.
        failure = process.exitCode() == 1 ? "Parallel Ventrix error exit code : "
                                          : "Parallel MPI Specific error exit code : ";
    }
    failure += std::to_string(process.exitCode()) + killedRank(launcherErrors_);
    // The reason first, where MPI's own words give one: the code says only which of the solver and MPI ended.
    if (const std::string memory = memoryNote(launcherErrors_); !memory.empty())
        failure = memory.substr(1) + ' ' + failure;
    if (hasFailed(process))
        log_ << "Error: ParallelSolve: " << failure << '\n';
    log_ << "Finished Solving" << std::endl;
    if (hasFailed(process))
        throw std::runtime_error(failure);
}

// ---- What it reports

bool ParallelSolve::isProgressDataGenerated() const
{
    return liveReader_ ? liveReader_->isProgressDataGenerated() : progressDataGenerated_;
}

void ParallelSolve::prepareProgressReading()
{
    // Every rank's file, not only the first's: those that an earlier run left would be read as this one's words.
    for (int rank = 0; rank < launch_.processCount; ++rank)
        insist([&] { return File::remove(progressFileOf(rank)); });
    if (switches().useSolverProgressFile)
        progressFile_.emplace(progressFileOf(0));
    else
        liveReader_ = std::make_unique<LiveAdditionalCFDProgressReader>(storeOfRank(0), progress_);
}

void ParallelSolve::readProgress(QProcess& process)
{
    if (progressFile_) {
        readProgressFile(*progressFile_, 0);
        return;
    }
    readOutputLines(process, false);
    liveReader_->readNoExcept();
}

void ParallelSolve::readRemainingProgress(QProcess& process)
{
    if (progressFile_) {
        // A store on a shared folder may show the first rank's file only a moment after the solver has ended: there,
        // a file that is not there yet is what the attempts wait for, not a failure that ends them.
        insist([&] {
            const bool read = File::exists(progressFileOf(0)) && readProgressFile(*progressFile_, 0);
            errno = 0;
            return read;
        });
        for (int rank = 1; rank < launch_.processCount; ++rank) {
            CFDProgress::ProgressFileReader file(progressFileOf(rank));
            readProgressFile(file, rank);
        }
        reportExitCodes();
        logOutput(process.readAllStandardOutput().toStdString(), "Standard Output Log:", hasFailed(process), true);
    } else {
        // A store on a shared folder may lag behind the solver that has just ended.
        readOutputLines(process, true);
        insist([&] { return liveReader_->readNoExcept(); });
        liveReader_->live = false;
        insist([&] { return liveReader_->readNoExcept(); });
    }
    launcherErrors_ = process.readAllStandardError().toStdString();
    // The reason first, ahead of the dozens of lines in which MPI tells its failure without it; the run's last error
    // says it again.
    if (const std::string memory = memoryNote(launcherErrors_); !memory.empty() && hasFailed(process))
        sendError(memory.substr(1) + " What the MPI launcher reported follows, and is in " +
                  store_.getFileName("parallellog") + '.');
    logOutput(launcherErrors_, "Standard Error Log:", hasFailed(process), false);
    if (launch_.processCount == 1)
        File::remove(progressFileOf(0));
}

bool ParallelSolve::readProgressFile(CFDProgress::ProgressFileReader& file, int rank)
{
    try {
        for (const Record& record : file.readNew())
            passOn(record, rank);
        return true;
    } catch (const std::runtime_error& error) {
        sendDebug(error.what(), DebugLevel::L1); // progress is never worth a solve
        return false;
    }
}

void ParallelSolve::readOutputLines(QProcess& process, bool toTheEnd)
{
    while (process.canReadLine() || (toTheEnd && process.bytesAvailable() > 0)) {
        const std::string line(Utilities::trimRight(process.readLine().toStdString()));
        if (switches().solverOutputToLog)
            log_ << line << '\n';
        if (!line.empty() && !isStepLine(line))
            passOn({currentTime(), parseOutputLine(line)}, 0);
    }
}

void ParallelSolve::passOn(const Record& record, int rank)
{
    if (!filterSolverMessage(record, rank))
        return;
    CFDProgress::deliver(record, &progress_);
    logWriter_.write({&record, 1});
}

bool ParallelSolve::filterSolverMessage(const Record& record, int rank)
{
    if (const auto* exit = record.as<ExitCode>()) {
        const auto [code, cancelled] = exit->getData();
        exitCodes_[rank] = {code, cancelled};
        if (!progressFile_)
            sendMessage(fmt::format("Solver {} Exit Code : {}", cancelled ? "Stopped" : "Finished", code));
        return false;
    }
    if (const auto* step = record.as<ProgressStepData>(); step && rank == 0)
        progressDataGenerated_ |= step->hasAdditionalData();

    const Kind kind = record.kind();
    if (kind == Kind::Message || (kind == Kind::Informational && switches().showSolverInformational))
        return rank == 0;
    return (kind != Kind::Informational && debugLevelOf(kind) == DebugLevel::None) || switches().showSolverDebug;
}

void ParallelSolve::reportExitCodes() const
{
    for (std::size_t rank = 0; rank < exitCodes_.size(); ++rank)
        if (const auto& exit = exitCodes_[rank])
            sendMessage(
                fmt::format("Solver {} {} Exit Code : {}", rank, exit->cancelled ? "Stopped" : "Finished", exit->code));
        else
            sendMessage(fmt::format("Solver {} Exit Code : ?", rank));
}

/// What a failed solver has written says why it failed.
void ParallelSolve::logOutput(const std::string& output, std::string_view heading, bool isError, bool hasStepLines)
{
    if (!output.empty())
        log_ << heading << '\n';
    // What every rank says alike, as MPI's dozens of lines when its start-up fails, is told once, ahead of the reason
    // that ends the run; the log keeps each line. A note that MPI frames by lines of signs is one whole, told or not.
    std::set<std::string> told;
    std::size_t repeated = 0;
    std::vector<std::string> note;
    bool framed = false;
    const auto tell = [&] {
        std::string text;
        for (const std::string& line : note)
            text += withoutProcessTag(line) + '\n';
        if (told.insert(text).second)
            std::ranges::for_each(note, [&](const std::string& line) { sendError(line); });
        else
            repeated += note.size();
        note.clear();
    };
    for (const std::string& piece : FileSystem::split(output, '\n')) {
        const std::string line(Utilities::trimRight(piece));
        if (line.empty())
            continue;
        log_ << line << '\n';
        if (!isError || (hasStepLines && isStepLine(line)))
            continue;
        note.push_back(line);
        if (std::ranges::none_of(line, [](unsigned char c) { return std::isalnum(c); }))
            framed = !framed;
        if (!framed)
            tell();
    }
    if (!note.empty())
        tell();
    if (repeated > 0)
        sendError(fmt::format("{} more such line{}, which the processes repeated, are in {}.", repeated,
                              repeated == 1 ? "" : "s", store_.getFileName("parallellog")));
}

} // namespace CFDSolveJob
