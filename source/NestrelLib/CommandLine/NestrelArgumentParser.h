#pragma once

#include "Foundation/FileSystem/CommandLineArgumentParser.h"
#include "NestrelLib/CommandLine/NestrelSettings.h"

namespace NestrelNS {

/// Nestrel's command line. Arguments that a server or a host sends later go through the same parser, and add to the
/// same settings.
class NestrelArgumentParser : public FileSystem::CommandLineArgumentParser {
public:
    explicit NestrelArgumentParser(std::ostream* out);
    NestrelArgumentParser(const NestrelArgumentParser&) = delete;
    NestrelArgumentParser& operator=(const NestrelArgumentParser&) = delete;

    const NestrelSettings& settings() const { return settings_; }

private:
    NestrelSettings settings_;
};

/// The arguments as they may be logged: a line each, and the model's password masked, where they would be logged as
/// they came: a debug log is kept with the job and read by whoever looks into it, who need not know the password.
std::string loggableArguments(const FileSystem::ArgumentList& arguments);

} // namespace NestrelNS
