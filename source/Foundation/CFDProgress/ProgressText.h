#pragma once

#include "Foundation/Progress/Progress.h"

#include <iosfwd>

/// The readable form of progress messages: one line each.
namespace CFDProgress {

// The keywords. An unlisted value throws `std::runtime_error`.
std::string debugLevelName(Tools::Progress::DebugLevel level);
std::string logLevelName(Tools::Progress::LogLevel level);
std::string progressTypeName(Tools::Progress::Kind kind);
std::string additionalProgressTypeName(Tools::Progress::AdditionalKind kind);

/// The text with tabs for its line feeds.
std::string replaceLineBreaks(std::string text);

/// "2023-05-04T13:02:11.120Z"
std::string timeStampText(Tools::Progress::TimePoint time);

/// Writes the payload, after the kind's keyword when `label` is set; nothing for a missing or empty message.
std::ostream& writeMessageText(std::ostream& stream, const Tools::Progress::ProgressAbstract* message, bool label);

} // namespace CFDProgress
