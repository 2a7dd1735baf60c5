#include "Foundation/CFDProgress/ProgressText.h"

#include "Foundation/CFDProgress/AdditionalCFDProgress.h"

#include <fmt/chrono.h>

#include <algorithm>
#include <ostream>

namespace CFDProgress {

using namespace Tools::Progress;

namespace {

using MonitorInfo = AdditionalCFDProgressHeader::MonitorInfo;

/// Separates names, which may hold commas.
constexpr const char* nameSeparator = "#,!";

const char* findLogLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::None: return "None";
    case LogLevel::Error: return "Error";
    case LogLevel::Warning: return "Warning";
    case LogLevel::Message: return "Message";
    case LogLevel::Informational: return "Info";
    case LogLevel::LogInformational: return "LogInfo";
    case LogLevel::Debug_L1: return "Debug";
    case LogLevel::Debug_L2: return "Debug_L2";
    case LogLevel::Debug_L3: return "Debug_L3";
    case LogLevel::Debug_L4: return "Debug_L4";
    case LogLevel::Debug_L5: return "Debug_L5";
    case LogLevel::All: return "All";
    }
    return nullptr;
}

template <class T>
std::string joined(const std::vector<MonitorInfo>& monitors, T MonitorInfo::*field, const char* separator)
{
    std::vector<T> values;
    for (const auto& monitor : monitors)
        values.push_back(monitor.*field);
    return fmt::format("{}", fmt::join(values, separator));
}

/// The numbers are formatted here as a stream in its default format writes them (17 digits for the values, six
/// decimals for the seconds, twelve for the time): no writer of the progress stream changes a stream's format, and a
/// text built whole leaves nothing written when the record is refused.
std::string iterationText(const AdditionalCFDProgress& record)
{
    const auto& header = record.header();
    const auto& data = record.data();
    if (data.transientStep.has_value() != header.transient)
        throw std::logic_error("invalid header");

    std::string text =
        fmt::format("Iteration: {} #End! FlowNetworkIteration: {} #End! ", data.iteration, data.flowNetworkIteration);
    const auto section = [&](std::string_view name, std::string_view value) {
        text += fmt::format(" {}: {} #End! ", name, value);
    };
    const auto numbers = [](const std::vector<double>& values) {
        return fmt::format("{:.17g}", fmt::join(values, ","));
    };

    if (!data.residuals.empty()) {
        section("Variables", fmt::format("{}", fmt::join(header.variableNames, ",")));
        section("Residuals", numbers(data.residuals));
    }
    if (!data.monitorValues.empty()) {
        section("MonitorNameSeparator", nameSeparator);
        section("Monitors", joined(header.monitorInfos, &MonitorInfo::name, nameSeparator));
        section("MonitorValues", numbers(data.monitorValues));
        section("MonitorItems", joined(header.monitorInfos, &MonitorInfo::item, ","));
        section("MonitorPartTypes", joined(header.monitorInfos, &MonitorInfo::partType, ","));
        section("MonitorVariableNames", joined(header.monitorInfos, &MonitorInfo::variableName, nameSeparator));
    }
    if (!data.timings.empty()) {
        const auto seconds = [&](int phase) { return data.timings.contains(phase) ? data.timings.at(phase) : -1.0; };
        // In the order in which they happen: loading, initialising, solving, saving.
        section("Profiler", fmt::format("{:f},{:f},{:f},{:f}", seconds(0), seconds(2), seconds(3), seconds(1)));
    }
    if (const auto& step = data.transientStep)
        section("Transient", fmt::format("{} {:.12f}", step->newTimeStep ? "new" : "old", step->time));
    return text + fmt::format(" Progress Type: {} #EndProgress! ", static_cast<int>(header.progressType));
}

/// Makes the text of a message's payload.
class ProgressOStreamVisitor final : public ProgressVisitorConst {
public:
    std::string text;

private:
    using ProgressVisitorConst::visit;
    void visitLog(const ProgressLogAbstract& message) override { text = replaceLineBreaks(message.getData()); }
    void visit(const Custom& message) override { text = replaceLineBreaks(message.getData()); }
    void visit(const TotalProgressSteps& message) override { text = std::to_string(message.getData()); }
    void visit(const AddToTotalProgressSteps& message) override { text = std::to_string(message.getData()); }
    void visit(const ProgressStep& message) override { visitStep(message); }
    void visit(const IncrementProgressSteps& message) override { visitStep(message); }
    void visit(const Finished& message) override { text = fmt::format("{:d}", message.getData()); }
    void visit(const MemoryUsage& message) override { text = fmt::format("{:g}", message.getData()); }
    void visit(const ExitCode& message) override
    {
        text = fmt::format("{} {:d}", message.getData().first, message.getData().second);
    }

    void visitStep(const ProgressStepData& step)
    {
        text = std::to_string(step.getData());
        if (const auto* record = AdditionalCFDProgress::of(step))
            text += fmt::format(" {}: {}", additionalProgressTypeName(record->getId()), iterationText(*record));
    }
};

} // namespace

std::string debugLevelName(DebugLevel level)
{
    if (level == DebugLevel::None)
        return logLevelName(LogLevel::None);
    if (const auto message = createDebugProgress(level, {}))
        return progressTypeName(message->getId());
    throw std::runtime_error(fmt::format("Invalid Debug Level : {}", static_cast<int>(level)));
}

std::string logLevelName(LogLevel level)
{
    if (const char* name = findLogLevelName(level))
        return name;
    throw std::runtime_error(fmt::format("Invalid Log Level : {}", static_cast<int>(level)));
}

std::string progressTypeName(Kind kind)
{
    switch (kind) {
    case Kind::TotalProgressSteps: return "Total Progress";
    case Kind::AddToTotalProgressSteps: return "Additional Progress Steps";
    case Kind::ProgressStep: return "Progress";
    case Kind::IncrementProgressSteps: return "Increment Progress";
    case Kind::Finished: return "Finished";
    case Kind::ExitCode: return "ExitCode";
    case Kind::MemoryUsage: return "MemoryUsage";
    case Kind::DisableTimeEstimates: return "DisableTimeEstimates";
    case Kind::EnableTimeEstimates: return "EnableTimeEstimates";
    case Kind::Custom: return "Custom";
    default: break;
    }
    const int id = static_cast<int>(kind);
    if (const char* name = id <= static_cast<int>(LogLevel::All) ? findLogLevelName(LogLevel(id)) : nullptr)
        return name;
    throw std::runtime_error(fmt::format("Invalid progress type : {}", id));
}

std::string additionalProgressTypeName(AdditionalKind kind)
{
    return kind == AdditionalKind::CFDData ? "CFDData" : "";
}

std::string replaceLineBreaks(std::string text)
{
    std::ranges::replace(text, '\n', '\t');
    return text;
}

std::string timeStampText(TimePoint time)
{
    const auto milliseconds = time.time_since_epoch().count();
    const std::time_t seconds = milliseconds / 1000;
    std::tm utc{};
    if (milliseconds < 0 || !gmtime_r(&seconds, &utc))
        return "0000-00-00T00:00:00.000Z";
    return fmt::format("{:%FT%T}.{:03}Z", utc, milliseconds % 1000);
}

std::ostream& writeMessageText(std::ostream& stream, const ProgressAbstract* message, bool label)
{
    if (!message || message->getId() == Kind::None)
        return stream;
    ProgressOStreamVisitor payload;
    message->accept(payload);
    if (label)
        stream << progressTypeName(message->getId()) << (message->hasData() ? ": " : "");
    return stream << payload.text;
}

} // namespace CFDProgress
