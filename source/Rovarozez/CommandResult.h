#pragma once

#include <map>
#include <string>
#include <vector>

namespace Utilities {
class ToolLog;
}

namespace CommandProcessor {

class CommandProgress;

enum class CommandStatus { NotExecuted = 0, Completed = 1, Failed = 2 };

/// The blanks between the prefix of a log line and its text.
enum class Indent { Heading = 1, Closing = 2, Message = 4, Detail = 8 };

/// Texts by section and sub-section.
struct SectionedReport {
    using Sections = std::map<std::string, std::map<std::string, std::vector<std::string>>>;
    Sections errors;
    Sections messages;
};

/// What one command did. Its texts also go to the log, when there is one.
struct CommandResult {
    CommandProgress* progress = nullptr;
    CommandStatus status = CommandStatus::NotExecuted;
    std::vector<std::string> errors;
    std::vector<std::string> messages;

    /// An error alone does not fail a command.
    void addError(const std::string& text);
    /// `addError` for a command that ends here: returns false.
    [[nodiscard]] bool fail(const std::string& text);
    /// Drops an empty text.
    void addMessage(const std::string& text, Indent indent = Indent::Message);
    /// The mark of the one message in which a command says what it did, in words for its user: a program that runs
    /// Rovarozez for a user (the scheduler) shows the lines so marked beside the run's state.
    static constexpr const char* outcomeMark = "Outcome: ";
    /// The mark of a message in which a command that ran to its end says what it did not do of what was asked, such as
    /// a solve whose solution has not converged: the scheduler shows the run so, and not as plain success.
    static constexpr const char* shortfallMark = "Shortfall: ";
    void addReport(const SectionedReport& report);
    /// The errors, then the summary and the messages of a merge or maintenance run.
    void addReport(const Utilities::ToolLog& log);

    void setSucceeded(bool succeeded) { status = succeeded ? CommandStatus::Completed : CommandStatus::Failed; }
    std::string stateText() const;
};

} // namespace CommandProcessor
