#pragma once

#include "Foundation/CFDProgress/OStreamContainer.h"
#include "Foundation/CFDProgress/ProgressDataFormat.h"
#include "Foundation/Progress/Progress.h"

#include <functional>
#include <span>

namespace CFDProgress {

/// Which records an output writes, and how. A record with a record text is never written.
struct OutputOptions {
    bool timeStamps = false;
    bool writeMemoryUsage = false;
    bool skipCustom = false;
    /// Only the texts meant for the user, and debug texts up to `debugLevel`.
    bool logOnly = false;
    Tools::Progress::DebugLevel debugLevel = Tools::Progress::DebugLevel::None;
    /// The standard form puts "Message: " and "Info: " before those lines.
    bool messageLabel = true;
    bool informationalLabel = true;
    /// A last test of each record, when set.
    std::function<bool(const Tools::Progress::ProgressInfo&)> filter;
};

/// One output of the progress stream: a container and the form written to it.
class WriteFormatAbstract {
public:
    virtual ~WriteFormatAbstract() = default;
    virtual ProgressDataFormat format() const = 0;

    /// False when a write failed. A container that stays closed drops the batch: progress is never worth a solve.
    bool writeBatch(std::span<const Tools::Progress::ProgressInfo> records);

    OutputOptions options;

protected:
    explicit WriteFormatAbstract(std::unique_ptr<OStreamContainerAbstract> container);

    /// The bytes of one record, so that a record that cannot be encoded leaves nothing behind.
    virtual std::string encode(const Tools::Progress::ProgressInfo& record) = 0;

private:
    bool accepts(const Tools::Progress::ProgressInfo& record) const;

    std::unique_ptr<OStreamContainerAbstract> container_;
};

/// Null for a format without an output, or without a container.
std::unique_ptr<WriteFormatAbstract>
createWriteFormat(ProgressDataFormat format, std::unique_ptr<OStreamContainerAbstract> container, bool timeStamps);
std::unique_ptr<WriteFormatAbstract> createOutputStream(ProgressDataFormat format, std::ostream& stream,
                                                        bool timeStamps);
/// A binary progress file with record times, created empty at once.
std::unique_ptr<WriteFormatAbstract> createOutputStream(const std::string& path);

} // namespace CFDProgress
