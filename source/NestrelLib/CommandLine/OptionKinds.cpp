#include "NestrelLib/CommandLine/OptionKinds.h"

#include "Foundation/Text/Numbers.h"

#include <algorithm>
#include <limits>

namespace NestrelNS::Option {

using CFDSolveJob::CheckPointChoice;
using CFDSolveJob::SolveSettings;
using FileSystem::ArgumentList;

namespace {

constexpr const char* noValue = "Failed to extract Value";
constexpr const char* noModelFile = "No Model File Provided";

/// The number that the text starts with, as a stream reads it: 0 when there is none, and the largest or smallest
/// there is when it is out of range. A minus sign before an unsigned number makes no number, where a stream would
/// wrap it round to a huge one: "-delayedStart -5" would then wait some 584 million years before the run begins.
template <class Number>
Number streamNumber(const std::string& text)
{
    std::string_view rest = text;
    Number value{};
    switch (Utilities::takeNumber(rest, value)) {
    case Utilities::ParseStatus::Ok: return value;
    case Utilities::ParseStatus::OutOfRange:
        return Utilities::Detail::numberStart(text).starts_with('-') ? std::numeric_limits<Number>::lowest()
                                                                     : std::numeric_limits<Number>::max();
    case Utilities::ParseStatus::NotANumber: break;
    }
    return 0;
}

/// A mode may be named again, but never after another one.
void selectMode(NestrelSettings& settings, NestrelMode mode, const std::string& name)
{
    if (settings.mode != NestrelMode::None && settings.mode != mode)
        throw std::runtime_error(name + " needs to be the first argument");
    settings.mode = mode;
}

/// A mode whose one value is a file.
OptionAction fileMode(NestrelSettings& settings, const char* missing, std::function<void()> select,
                      std::vector<NestrelMode> modes)
{
    return {
        .read =
            [=, &settings](const Occurrence& option) {
                select();
                settings.modelFile = option.take(missing);
            },
        .write = [&settings](ArgumentList& out) { out.push_back(settings.modelFile); },
        .isSet = [=, &settings] { return std::ranges::count(modes, settings.mode) && !settings.modelFile.empty(); }};
}

/// An interval below `least` switches its checkpoints off; any other asks for at least one checkpoint.
template <class Number>
OptionAction checkPointInterval(std::optional<Number>& interval, int& count, Number least, const char* missing)
{
    return {.read =
                [=, &interval, &count](const Occurrence& option) {
                    const auto value = Utilities::parseLeadingNumber<Number>(option.take(missing));
                    if (!value)
                        return;
                    interval = *value >= least ? value : std::nullopt;
                    if (interval && count == 0)
                        count = 1;
                },
            .write = [&interval](ArgumentList& out) { out.push_back(std::to_string(*interval)); },
            .isSet = [&interval, &count] { return interval && count > 0; }};
}

} // namespace

OptionAction neverWritten(OptionAction action)
{
    action.isSet = nullptr;
    return action;
}

OptionAction text(std::string& field)
{
    return parsedValue(field, noValue, std::identity(), std::identity());
}

OptionAction delay(std::uint64_t& milliseconds)
{
    return parsedValue(milliseconds, noValue, streamNumber<std::uint64_t>,
                       [](std::uint64_t value) { return std::to_string(value); });
}

OptionAction seconds(std::optional<std::int64_t>& field)
{
    return parsedValue(field, noValue, streamNumber<std::int64_t>,
                       [](const auto& value) { return std::to_string(*value); });
}

OptionAction projectFileFormat(std::optional<CFDGenerator::ProjectFileFormat>& field)
{
    return parsedValue(field, "No Project File Format Provided", CFDSolveJob::parseProjectFileFormat,
                       [](const auto& format) { return CFDSolveJob::projectFileFormatToString(*format); });
}

OptionAction serverMode(NestrelSettings& settings, NestrelMode mode)
{
    return {.read =
                [&settings, mode](const Occurrence& option) {
                    selectMode(settings, mode, option.typed);
                    settings.socketName = option.take("No Socket Provided");
                    settings.modelFile = option.take(noModelFile);
                },
            .write =
                [&settings](ArgumentList& out) {
                    out.insert(out.end(), {settings.socketName, settings.modelFile});
                },
            .isSet =
                [&settings, mode] {
                    return settings.mode == mode && !settings.socketName.empty() && !settings.modelFile.empty();
                }};
}

OptionAction modelMode(NestrelSettings& settings)
{
    const auto select = [&settings] { selectMode(settings, NestrelMode::Model, "model"); };
    return fileMode(settings, noModelFile, select, {NestrelMode::Model});
}

OptionAction hostSocketMode(NestrelSettings& settings)
{
    return {.read =
                [&settings](const Occurrence& option) {
                    selectMode(settings, NestrelMode::HostSocket, "SIG");
                    settings.socketName = option.typed.substr(std::string_view("-SIG").size());
                    if (settings.socketName.empty())
                        throw std::runtime_error("No socket provided");
                },
            .write = [&settings](ArgumentList& out) { out.back() += settings.socketName; },
            .isSet = [&settings] { return settings.mode == NestrelMode::HostSocket && !settings.socketName.empty(); },
            .joinedToFlag = true};
}

OptionAction xmlModelMode(NestrelSettings& settings)
{
    // A host names its model with this option too.
    const auto select = [&settings] {
        if (settings.mode != NestrelMode::HostSocket)
            selectMode(settings, NestrelMode::XMLModel, "XMLModel");
    };
    return fileMode(settings, noModelFile, select, {NestrelMode::HostSocket, NestrelMode::XMLModel});
}

OptionAction encryptionKeyMode(NestrelSettings& settings)
{
    const auto select = [&settings] { settings.mode = NestrelMode::EncryptionKey; };
    return fileMode(settings, "No File Provided", select, {NestrelMode::EncryptionKey});
}

OptionAction checkPointFile(std::optional<CheckPointChoice>& choice)
{
    return {.read = [&choice](const Occurrence& option) { choice = option.take(); },
            .write = [&choice](ArgumentList& out) { out.push_back(std::get<std::string>(*choice)); },
            .isSet = [&choice] { return choice && std::holds_alternative<std::string>(*choice); }};
}

OptionAction checkPointNumber(std::optional<CheckPointChoice>& choice)
{
    return {.read = [&choice](const Occurrence& option) { choice = streamNumber<int>(option.take()); },
            .write = [&choice](ArgumentList& out) { out.push_back(std::to_string(std::get<int>(*choice))); },
            .isSet = [&choice] { return choice && std::holds_alternative<int>(*choice); }};
}

OptionAction checkPointIterationInterval(SolveSettings& settings)
{
    return checkPointInterval(settings.checkPointIterationInterval, settings.numberOfCheckPoints, 1,
                              "Failed to determine checkpoint iteration interval");
}

OptionAction checkPointElapsedTimeInterval(SolveSettings& settings)
{
    return checkPointInterval(settings.checkPointElapsedTimeInterval, settings.numberOfCheckPoints, std::int64_t{0},
                              "Failed to determine checkpoint elapsed time interval");
}

OptionAction checkPointCount(SolveSettings& settings)
{
    OptionAction action = parsedValue(settings.numberOfCheckPoints, "Failed to determine number of checkpoints",
                                      streamNumber<int>, [](int count) { return std::to_string(count); });
    action.isSet = [&settings] {
        const bool intervalImpliesOne = settings.checkPointIterationInterval || settings.checkPointElapsedTimeInterval;
        return settings.numberOfCheckPoints > (intervalImpliesOne ? 1 : 0);
    };
    return action;
}

OptionAction addOutput(std::optional<CFDProgressOutputs>& outputs, CFDProgressOutput output)
{
    return {.read = [&outputs, output](const Occurrence&) { outputs = outputs.value_or(0) | output; },
            .isSet = [&outputs, output] { return (outputs.value_or(0) & output) != 0; }};
}

OptionAction removeOutput(std::optional<CFDProgressOutputs>& outputs, CFDProgressOutput output)
{
    return {.read = [&outputs, output](const Occurrence&) { outputs = outputs.value_or(0) & ~output; },
            .isSet = [&outputs] { return outputs && (*outputs & (CSVProgress | CFDProgressFile)) == 0; }};
}

OptionAction modification(std::vector<SolutionControlModification>& list)
{
    return {.read =
                [&list](const Occurrence& option) {
                    const std::string& change = option.take("No Solution Control Modification Argument provided");
                    const std::size_t equals = change.find('=');
                    // Names the option as it is typed, where the text it was first given named a misspelt one that
                    // does not exist: users read it, and nothing parses it.
                    if (equals == std::string::npos)
                        throw std::runtime_error("-solutionControlModifications needs the format <path>=<value>");
                    list.push_back({change.substr(0, equals), change.substr(equals + 1)});
                },
            .write =
                [&list](ArgumentList& out) {
                    const std::string flag = out.back();
                    out.pop_back();
                    for (const SolutionControlModification& change : list)
                        out.insert(out.end(), {flag, change.path.toString('.') + '=' + change.value});
                },
            .isSet = [&list] { return !list.empty(); }};
}

OptionAction fixedModification(std::vector<SolutionControlModification>& list, SolutionControlModification change)
{
    return {.read = [&list, change = std::move(change)](const Occurrence&) { list.push_back(change); }};
}

} // namespace NestrelNS::Option
