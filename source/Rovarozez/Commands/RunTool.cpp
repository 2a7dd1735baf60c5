#include "Rovarozez/Commands/RunTool.h"

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Text/Strings.h"
#include "Rovarozez/CommandProgress.h"

#include <QCoreApplication>
#include <QProcess>
#include <fmt/core.h>

#include <charconv>
#include <utility>

namespace CommandProcessor {

namespace {

constexpr int startTimeOutMs = 5000;
/// The longest that output waits before it is logged, and a stop before it is passed on: a tenth of a second, where a
/// second would bound the log's delay as well but leave a stop asked for that long unheeded.
constexpr int pollIntervalMs = 100;

/// Whole lines only while the program runs, so that neither a line nor a character is cut in two.
std::string takeOutput(QProcess& process, QProcess::ProcessChannel channel)
{
    process.setReadChannel(channel);
    QByteArray text;
    while (process.canReadLine())
        text += process.readLine();
    if (process.state() == QProcess::NotRunning)
        text += process.readAll();
    return std::string(Utilities::trimRight(text.toStdString()));
}

/// The solver's line of each iteration ("Iteration=  171"), of which the log keeps the first, every hundredth and the
/// last: a solve of thousands of iterations would bury the rest of the log.
class StepLines {
public:
    /// The lines of `text` that the log keeps.
    std::string thin(const std::string& text)
    {
        std::string kept;
        const auto keep = [&](const std::string& line) { kept += (kept.empty() ? "" : "\n") + line; };
        for (const std::string& line : FileSystem::split(text, std::vector<std::string>{"\n"})) {
            const std::string_view step = Utilities::trimLeft(line);
            if (step.starts_with("Iteration=")) {
                int number = 0;
                const std::string_view digits = Utilities::trimLeft(step.substr(10));
                std::from_chars(digits.data(), digits.data() + digits.size(), number);
                const bool first = !seen_;
                seen_ = true;
                held_ = line;
                if (!first && number % 100 != 0)
                    continue;
                held_.clear();
            } else if (!held_.empty()) {
                keep(std::exchange(held_, {})); // the iteration that a message follows, before it
            }
            keep(line);
        }
        return kept;
    }
    /// The last iteration's line, when the log has not had it.
    std::string last() { return std::exchange(held_, {}); }

private:
    bool seen_ = false;
    std::string held_;
};

/// Line ends close a text, so a read of nothing but line ends adds no empty error.
void passOnOutput(QProcess& process, CommandResult& result, StepLines& steps)
{
    result.addMessage(steps.thin(takeOutput(process, QProcess::StandardOutput)));
    if (process.state() == QProcess::NotRunning)
        if (const std::string last = steps.last(); !last.empty())
            result.addMessage(last);
    if (const std::string errors = takeOutput(process, QProcess::StandardError); !errors.empty())
        result.addError(errors);
}

void follow(QProcess& process, CommandResult& result)
{
    StepLines steps;
    const auto isCancelled = [&] { return result.progress && result.progress->isCancelled(); };
    do {
        process.waitForFinished(pollIntervalMs);
        const bool wasCancelled = isCancelled();
        QCoreApplication::processEvents();
        // Ctrl-C reaches the program by itself, but a signal that was sent to us alone does not.
        if (isCancelled() && !wasCancelled)
            process.terminate();
        passOnOutput(process, result, steps);
    } while (process.state() != QProcess::NotRunning);
}

} // namespace

bool runTool(const std::string& program, const std::vector<std::string>& arguments, CommandResult& result)
{
    const std::string folder = FileSystem::getApplicationDirectory();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KV_ORVIXENHANCEDVIEWDSINGLETHREADED", "1");
    QStringList words;
    for (const std::string& argument : arguments)
        words.append(QString::fromStdString(argument));

    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(folder));
    process.setProcessEnvironment(environment);
    // Programs here have no ".exe", so the failure names the program alike with and without "-testing".
    process.start(QString::fromStdString(FileSystem::Path::join(folder, program)), words);
    if (!process.waitForStarted(startTimeOutMs))
        return result.fail("Failed to start " + program + ": " + process.errorString().toStdString());
    follow(process, result);

    // A program that a signal ended has no exit code of its own: the error says that it crashed, before the code that
    // the process is given for it, and the call fails whatever that code is.
    const bool crashed = process.exitStatus() == QProcess::CrashExit;
    if (crashed)
        result.addError(program + " crashed.");
    return (!crashed && process.exitCode() == 0) ||
           result.fail(fmt::format("{} failed with error code {}", program, process.exitCode()));
}

} // namespace CommandProcessor
