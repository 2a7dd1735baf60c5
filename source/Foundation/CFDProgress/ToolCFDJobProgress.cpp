#include "Foundation/CFDProgress/ToolCFDJobProgress.h"

#include "Foundation/FileSystem/Environment.h"

namespace CFDProgress {
namespace {

ProgressDataFormat formatFromEnvironment(const std::string& variable, ProgressDataFormat fallback)
{
    return parseProgressDataFormat(FileSystem::getEnvironmentVariable(variable, ""), fallback);
}

} // namespace

WriteFormatAbstract* CFDProgressWriter::addOutput(std::unique_ptr<WriteFormatAbstract> output,
                                                  OutputFormatConfiguration configuration)
{
    if (!output)
        return nullptr;
    OutputOptions& options = output->options;
    if (configuration == OutputFormatConfiguration::UnlabelledLog)
        options.messageLabel = options.informationalLabel = false;
    if (configuration != OutputFormatConfiguration::AsCreated) {
        options.logOnly = true;
        options.writeMemoryUsage = false;
    }
    return outputs_.emplace_back(std::move(output)).get();
}

void CFDProgressWriter::write(std::span<const Tools::Progress::ProgressInfo> records)
{
    for (const auto& output : outputs_)
        output->writeBatch(records);
}

ToolCFDJobProgress::ToolCFDJobProgress(bool timeStamps, std::ostream* stream)
    : fileFormat_(formatFromEnvironment("KV_ORVIXCFDPROGRESSFILEFORMAT", ProgressDataFormat::Binary))
{
    if (!stream)
        return;
    streamFormat_ = formatFromEnvironment("KV_ORVIXCFDPROGRESSFORMAT", ProgressDataFormat::Standard);
    streamOutput_ = writer_.addOutput(createOutputStream(streamFormat_, *stream, timeStamps),
                                      OutputFormatConfiguration::UnlabelledLog);
    if (streamOutput_) {
        streamOutput_->options.logOnly = false;
        // The text lines are read by people: the marks between which the solve's phases lie are for programs,
        // which read the other forms and the progress file.
        streamOutput_->options.skipCustom = streamFormat_ == ProgressDataFormat::Standard;
    }
}

ToolCFDJobProgress::~ToolCFDJobProgress()
{
    // The local flag, not a derived class's test: that one is collective, and the other ranks may be gone.
    if (!exitCodeReported_)
        ToolCFDJobProgress::reportExitCode(1, cancelled_);
}

void ToolCFDJobProgress::setProgressFile(const std::string& path)
{
    whileNoneReports([&] { writer_.addOutput(createOutputStream(path)); });
}

void ToolCFDJobProgress::fatalError(Text text)
{
    ToolProgressBase::fatalError(text);
    fatalErrorReported_ = true;
}

void ToolCFDJobProgress::reportExitCode(int code, bool cancelled)
{
    exitCodeReported_ = true;
    ToolProgressBase::reportExitCode(code, cancelled);
}

void ToolCFDJobProgress::reset()
{
    disableTimeEstimates();
    clearSections();
}

void ToolCFDJobProgress::do_handleProgress(const std::vector<Tools::Progress::ProgressInfo>& records)
{
    writer_.write(records);
}

} // namespace CFDProgress
