#pragma once

#include "Foundation/FileSystem/ArgumentHandlers.h"

namespace CFDSolveJob {
class ProgressBaseObject;
}

namespace NestrelNS {

/// Greets the host program that listens on the socket, and takes its arguments until it closes or falls silent. None
/// when the job is cancelled first. Failures are thrown with the exit codes from 200 on.
FileSystem::ArgumentList receiveHostArguments(const std::string& scrambledSocketName,
                                              const CFDSolveJob::ProgressBaseObject& job);

} // namespace NestrelNS
