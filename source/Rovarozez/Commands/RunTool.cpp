#include "Rovarozez/Commands/RunTool.h"

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Text/Strings.h"
#include "Rovarozez/CommandProgress.h"

#include <QCoreApplication>
#include <QProcess>
#include <fmt/core.h>

namespace CommandProcessor {

namespace {

constexpr int startTimeOutMs = 5000;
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

/// Line ends close a text, so a read of nothing but line ends adds no empty error.
void passOnOutput(QProcess& process, CommandResult& result)
{
    result.addMessage(takeOutput(process, QProcess::StandardOutput));
    if (const std::string errors = takeOutput(process, QProcess::StandardError); !errors.empty())
        result.addError(errors);
}

void follow(QProcess& process, CommandResult& result)
{
    const auto isCancelled = [&] { return result.progress && result.progress->isCancelled(); };
    do {
        process.waitForFinished(pollIntervalMs);
        const bool wasCancelled = isCancelled();
        QCoreApplication::processEvents();
        // Ctrl-C reaches the program by itself, but a signal that was sent to us alone does not.
        if (isCancelled() && !wasCancelled)
            process.terminate();
        passOnOutput(process, result);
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

    const bool crashed = process.exitStatus() == QProcess::CrashExit;
    if (crashed)
        result.addError(program + " crashed.");
    return (!crashed && process.exitCode() == 0) ||
           result.fail(fmt::format("{} failed with error code {}", program, process.exitCode()));
}

} // namespace CommandProcessor
