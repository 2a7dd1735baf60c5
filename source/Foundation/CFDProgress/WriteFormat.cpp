#include "Foundation/CFDProgress/WriteFormat.h"

#include "Foundation/CFDProgress/ProgressRecords.h"
#include "Foundation/CFDProgress/ProgressText.h"

#include <sstream>

namespace CFDProgress {

using namespace Tools::Progress;

namespace {

constexpr int opensPerBatch = 12;

/// One readable line a record.
class WriteFormatStandard final : public WriteFormatAbstract {
public:
    explicit WriteFormatStandard(std::unique_ptr<OStreamContainerAbstract> container)
        : WriteFormatAbstract(std::move(container))
    {
    }
    ProgressDataFormat format() const override { return ProgressDataFormat::Standard; }

private:
    std::string encode(const ProgressInfo& record) override
    {
        std::ostringstream line;
        if (options.timeStamps)
            line << '[' << timeStampText(record.getTime()) << "]: ";
        const bool bare = (record.kind() == Kind::Message && !options.messageLabel) ||
                          (record.kind() == Kind::Informational && !options.informationalLabel);
        writeMessageText(line, record.getProgress().get(), !bare) << '\n';
        return line.str();
    }
};

/// Data records, behind a header line.
class WriteFormatData final : public WriteFormatAbstract {
public:
    WriteFormatData(std::unique_ptr<OStreamContainerAbstract> container, ProgressDataFormat format, bool timeStamps)
        : WriteFormatAbstract(std::move(container)), records_(format, timeStamps)
    {
    }
    ProgressDataFormat format() const override { return records_.format(); }

private:
    std::string encode(const ProgressInfo& record) override
    {
        const std::string bytes = records_.encode(record);
        return std::exchange(headerPending_, false) ? records_.headerLine() + bytes : bytes;
    }

    ProgressRecords records_;
    bool headerPending_ = true;
};

} // namespace

WriteFormatAbstract::WriteFormatAbstract(std::unique_ptr<OStreamContainerAbstract> container)
    : container_(std::move(container))
{
    if (container_->open())
        container_->close();
}

bool WriteFormatAbstract::accepts(const ProgressInfo& record) const
{
    const Kind kind = record.kind();
    if (!record.getText().empty() || (options.skipCustom && kind == Kind::Custom) ||
        (!options.writeMemoryUsage && kind == Kind::MemoryUsage))
        return false;
    const DebugLevel level = debugLevelOf(kind);
    if (options.logOnly && !isUserText(kind) && (level == DebugLevel::None || level > options.debugLevel))
        return false;
    return !options.filter || options.filter(record);
}

bool WriteFormatAbstract::writeBatch(std::span<const ProgressInfo> records)
{
    std::ostream* stream = nullptr;
    for (int attempt = 0; attempt < opensPerBatch && !stream; ++attempt)
        stream = container_->open();
    if (!stream)
        return true;

    const auto close = [](OStreamContainerAbstract* container) { container->close(); };
    const std::unique_ptr<OStreamContainerAbstract, decltype(close)> closeOnExit(container_.get(), close);
    for (const auto& record : records)
        if (accepts(record) && !(*stream << encode(record)))
            return false;
    return stream->flush().good();
}

std::unique_ptr<WriteFormatAbstract>
createWriteFormat(ProgressDataFormat format, std::unique_ptr<OStreamContainerAbstract> container, bool timeStamps)
{
    std::unique_ptr<WriteFormatAbstract> output;
    if (container && format == ProgressDataFormat::Standard)
        output = std::make_unique<WriteFormatStandard>(std::move(container));
    else if (container && ProgressRecords::isDataFormat(format))
        output = std::make_unique<WriteFormatData>(std::move(container), format, timeStamps);
    if (output)
        output->options.timeStamps = timeStamps;
    return output;
}

std::unique_ptr<WriteFormatAbstract> createOutputStream(ProgressDataFormat format, std::ostream& stream,
                                                        bool timeStamps)
{
    return createWriteFormat(format, std::make_unique<BasicOStreamContainer>(stream), timeStamps);
}

std::unique_ptr<WriteFormatAbstract> createOutputStream(const std::string& path)
{
    return createWriteFormat(ProgressDataFormat::Binary, std::make_unique<FileOStreamContainer>(path), true);
}

} // namespace CFDProgress
