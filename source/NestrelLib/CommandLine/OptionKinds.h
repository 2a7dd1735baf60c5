#pragma once

#include "NestrelLib/CommandLine/NestrelSettings.h"
#include "NestrelLib/CommandLine/OptionHandler.h"

// The kinds of option in Nestrel's table. Each binds an action to settings, which must outlive it and hold their
// defaults when it is made. A text that is not a number is never an error.

namespace NestrelNS::Option {

/// A flag without values.
template <class Field, class Value>
OptionAction fixedValue(Field& field, Value value)
{
    return {.read = [&field, value](const Occurrence&) { field = value; },
            .isSet = changed(std::tie(field), [&field, value] { return field == value; })};
}

/// One value with a text form of its own.
template <class Field, class Parse, class Print>
OptionAction parsedValue(Field& field, const char* missing, Parse parse, Print print)
{
    return {.read = [=, &field](const Occurrence& option) { field = parse(option.take(missing)); },
            .write = [=, &field](FileSystem::ArgumentList& out) { out.push_back(print(field)); },
            .isSet = changed(std::tie(field))};
}

/// The same option, for which another one is written back.
OptionAction neverWritten(OptionAction action);

OptionAction text(std::string& field);
OptionAction delay(std::uint64_t& milliseconds);
OptionAction seconds(std::optional<std::int64_t>& field);
OptionAction projectFileFormat(std::optional<CFDGenerator::ProjectFileFormat>& field);

// Run modes
OptionAction serverMode(NestrelSettings& settings, NestrelMode mode);
OptionAction modelMode(NestrelSettings& settings);
OptionAction hostSocketMode(NestrelSettings& settings);
OptionAction xmlModelMode(NestrelSettings& settings);
OptionAction encryptionKeyMode(NestrelSettings& settings);

// Checkpoints
OptionAction checkPointFile(std::optional<CFDSolveJob::CheckPointChoice>& choice);
OptionAction checkPointNumber(std::optional<CFDSolveJob::CheckPointChoice>& choice);
OptionAction checkPointIterationInterval(CFDSolveJob::SolveSettings& settings);
OptionAction checkPointElapsedTimeInterval(CFDSolveJob::SolveSettings& settings);
OptionAction checkPointCount(CFDSolveJob::SolveSettings& settings);

// Progress outputs: the first such option starts from the empty set.
OptionAction addOutput(std::optional<CFDProgressOutputs>& outputs, CFDProgressOutput output);
OptionAction removeOutput(std::optional<CFDProgressOutputs>& outputs, CFDProgressOutput output);

// The solution control
OptionAction modification(std::vector<SolutionControlModification>& list);
OptionAction fixedModification(std::vector<SolutionControlModification>& list, SolutionControlModification change);

} // namespace NestrelNS::Option
