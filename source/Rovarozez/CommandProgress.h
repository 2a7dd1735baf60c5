#pragma once

#include "Foundation/Progress/ToolProgress.h"
#include "Foundation/Streams/FileStreams.h"
#include "Rovarozez/CommandResult.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace CommandProcessor {

/// The log of a run: lines on the console and in a file, and on request a JSON file of the commands that have ended.
/// A file that cannot be written is done without. For the main thread only.
class CommandProgress final : public Tools::ToolProgress {
public:
    explicit CommandProgress(std::ostream& console) : console_(console) {}

    /// "run.log" beside "run.json". Only the first call opens a file.
    void openLogFile(const std::string& commandFilePath, bool jsonLog);
    void setTimestamps(bool timestamps) { timestamps_ = timestamps; }

    void write(const std::string& text, Indent indent);
    void error(const std::string& text);
    void writeTimestamp();
    void startCommand(const std::string& name);
    void endCommand(const std::string& name, const CommandResult& result);
    /// `unread`: what the command files asked for that could not be read; then the run is no success.
    void logSummary(const std::vector<CommandResult>& results, int unread = 0);
    void cancel(const std::string& reason);

    void message(const std::string& text) override { write(text, Indent::Message); }
    void informational(const std::string& text) override { message(text); }
    void fatalError(const std::string& text) override { error(text); }
    bool isCancelled() const override { return cancelled_; }
    bool hadFatalError() const override { return false; }
    void reset() override;

    void totalProgressSteps(int) override {}
    void addToTotalProgressSteps(int) override {}
    void progressStep(int, const Additional*) override {}
    void incrementProgressSteps(int, const Additional*) override {}
    void finished(bool) override {}
    void setModelChanged() override {}
    void closeProgress() override {}

private:
    void writeLine(const std::string& line, Indent indent);
    void addJsonEntry(const char* kind, const QJsonValue& value);

    std::ostream& console_;
    std::string logFilePath_;
    std::optional<FileSystem::Kvofstream> logFile_;
    bool timestamps_ = true;
    bool jsonLog_ = false;
    bool cancelled_ = false;
    int commandCount_ = 0; ///< the number of the running command; 0 before the first, and for the summary
    QJsonArray jsonCommands_;
    QJsonArray jsonOutput_; ///< of the running command
};

} // namespace CommandProcessor
