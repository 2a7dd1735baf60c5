#pragma once

#include "NestrelLib/CommandLine/NestrelArgumentParser.h"
#include "NestrelLib/Modes/NestrelAbstract.h"

namespace CFDSolveJob {
class CancelManager;
class CFDJobProgress;
} // namespace CFDSolveJob

namespace NestrelNS {

/// The job that the command line asks for, with the outputs of `progress` set up for it; null when it names none. A
/// server's or a host's arguments are first received and parsed, and a failure of that passes through.
std::unique_ptr<NestrelAbstract> createRunMode(NestrelArgumentParser& parser, CFDSolveJob::CFDJobProgress& progress);

/// The cancel file of the modes that have one. Its model file comes from the command line, so that the file can be
/// watched before a server hands over the rest of the job.
void createCancelFileChecker(const NestrelSettings& settings, CFDSolveJob::CancelManager& manager);
/// The time limit, which may come with the arguments that a server hands over.
void createTimeOutChecker(const NestrelSettings& settings, CFDSolveJob::CancelManager& manager);

} // namespace NestrelNS
