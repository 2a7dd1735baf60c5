#include "Foundation/CFDProgress/ProgressRecords.h"

#include "Foundation/Streams/DataIStream.h"
#include "Foundation/Streams/DataOStream.h"

#include <fmt/core.h>

#include <algorithm>
#include <sstream>

namespace CFDProgress {

using namespace Tools::Progress;
using Utilities::DataStreamKind;

namespace {

constexpr int formatVersion = 6;
constexpr char headerMark = 'H';
constexpr char dataMark = 'D';

struct DataForm {
    ProgressDataFormat format;
    std::string_view id;
    DataStreamKind encoding;
};

constexpr DataForm dataForms[] = {{ProgressDataFormat::Text, "R9PDT", DataStreamKind::Text},
                                  {ProgressDataFormat::Binary, "R9PDB", DataStreamKind::Binary},
                                  {ProgressDataFormat::BinaryHex, "R9PDB16", DataStreamKind::BinaryHex},
                                  {ProgressDataFormat::BinaryBase64, "R9PDB64", DataStreamKind::BinaryBase64}};

const DataForm* formOf(ProgressDataFormat format)
{
    return std::ranges::find(dataForms, format, &DataForm::format);
}

[[noreturn]] void throwDamaged()
{
    throw std::runtime_error("The progress stream is damaged");
}

// The layout of a record is stated once, below, and walked with either of these two.

struct FieldWriter {
    Utilities::DataOStream& stream;

    void transfer(const std::string& text) { stream.writeString(text); }
    void transfer(auto number) { stream.write(number); }
    /// The elements, whose number the header has already given.
    void array(const std::vector<double>& values, std::size_t) { stream.write(values.data(), values.size()); }
    void list(const auto& items, auto transferItem)
    {
        transfer(std::uint64_t{items.size()});
        std::ranges::for_each(items, transferItem);
    }
};

struct FieldReader {
    Utilities::DataIStream& stream;

    void transfer(std::string& text) { stream.readString(text); }
    void transfer(auto& number) { stream.read(number); }
    void array(std::vector<double>& values, std::size_t count)
    {
        values.resize(count);
        stream.read(values.data(), count);
    }
    void list(auto& items, auto transferItem)
    {
        std::uint64_t count = 0;
        transfer(count);
        while (stream.good() && items.size() < count)
            transferItem(items.emplace_back());
    }
};

void transfer(auto& fields, auto&... values)
{
    (fields.transfer(values), ...);
}

void transferHeader(auto& fields, AdditionalCFDProgressHeader& header)
{
    auto type = static_cast<std::uint8_t>(header.progressType);
    transfer(fields, type, header.transient);
    header.progressType = static_cast<AdditionalCFDProgressType>(type);
    fields.list(header.variableNames, [&](auto& name) { transfer(fields, name); });
    fields.list(header.monitorInfos,
                [&](auto& info) { transfer(fields, info.name, info.item, info.partType, info.variableName); });
}

void transferValues(auto& fields, const AdditionalCFDProgressHeader& header, AdditionalCFDProgressData& data)
{
    transfer(fields, data.validMonitorData, data.iteration, data.flowNetworkIteration);
    if (header.transient) {
        // Not emplace(): clang does not see a nested struct with member initialisers as constructible from nothing.
        if (!data.transientStep)
            data.transientStep = AdditionalCFDProgressTimingsData::TransientStep{};
        auto& step = *data.transientStep;
        transfer(fields, step.newTimeStep, step.time);
    }
    fields.array(data.residuals, header.variableNames.size());
    fields.array(data.monitorValues, header.monitorInfos.size());

    std::vector<std::pair<std::int32_t, double>> timings(data.timings.begin(), data.timings.end());
    fields.list(timings, [&](auto& timing) { transfer(fields, timing.first, timing.second); });
    data.timings = {timings.begin(), timings.end()};
}

/// The payload of any kind, without the additional data of a step.
template <class Fields>
class PayloadVisitor final : public ProgressVisitor {
public:
    explicit PayloadVisitor(Fields& fields) : fields_(fields) {}

private:
    using ProgressVisitor::visit;
    void visitLog(ProgressLogAbstract& message) override { transfer(fields_, message.getData()); }
    void visit(Custom& message) override { transfer(fields_, message.getData()); }
    void visit(TotalProgressSteps& message) override { transfer(fields_, message.getData()); }
    void visit(AddToTotalProgressSteps& message) override { transfer(fields_, message.getData()); }
    void visit(ProgressStep& message) override { transfer(fields_, message.getData()); }
    void visit(IncrementProgressSteps& message) override { transfer(fields_, message.getData()); }
    void visit(Finished& message) override { transfer(fields_, message.getData()); }
    void visit(MemoryUsage& message) override { transfer(fields_, message.getData()); }
    void visit(ExitCode& message) override { transfer(fields_, message.getData().first, message.getData().second); }

    Fields& fields_;
};

void writeIteration(FieldWriter& fields, AdditionalCFDProgress record, AdditionalCFDProgressHeader& lastHeader)
{
    const auto& header = record.header();
    auto& data = record.data();
    if (data.transientStep.has_value() != header.transient ||
        (!data.empty() && (data.residuals.size() != header.variableNames.size() ||
                           data.monitorValues.size() != header.monitorInfos.size())))
        throw std::logic_error("invalid header");

    if (!header.empty() && header != lastHeader) {
        lastHeader = header;
        fields.transfer(headerMark);
        transferHeader(fields, lastHeader);
    }
    fields.transfer(dataMark);
    fields.transfer(!data.empty());
    if (!data.empty())
        transferValues(fields, header, data);
}

std::unique_ptr<AdditionalCFDProgress> readIteration(FieldReader& fields, AdditionalCFDProgressHeader& lastHeader)
{
    auto record = std::make_unique<AdditionalCFDProgress>();
    char mark = 0;
    fields.transfer(mark);
    if (mark == headerMark) {
        transferHeader(fields, record->header());
        fields.transfer(mark);
        // Harmless if the rest is still to come: the record will be read again from its start.
        if (fields.stream.good())
            lastHeader = record->header();
    }
    if (mark != dataMark)
        fields.stream.setFailed();

    bool hasValues = false;
    fields.transfer(hasValues);
    if (fields.stream.good() && hasValues) {
        record->header() = lastHeader;
        transferValues(fields, lastHeader, record->data());
    }
    return record;
}

std::unique_ptr<ProgressAbstract> readMessage(FieldReader& fields, AdditionalCFDProgressHeader& lastHeader)
{
    std::int16_t kind = 0;
    fields.transfer(kind);
    auto message = createProgress(static_cast<Kind>(kind));
    if (!message)
        return nullptr;
    PayloadVisitor payload(fields);
    message->accept(payload);

    if (auto* step = dynamic_cast<ProgressStepData*>(message.get())) {
        std::uint8_t additional = 0;
        fields.transfer(additional);
        if (AdditionalKind(additional) == AdditionalKind::CFDData)
            step->setAdditionalData(readIteration(fields, lastHeader));
        else if (AdditionalKind(additional) != AdditionalKind::None)
            return nullptr;
    }
    return message;
}

} // namespace

bool ProgressRecords::isDataFormat(ProgressDataFormat format)
{
    return formOf(format) != std::end(dataForms);
}

ProgressRecords ProgressRecords::fromHeaderLine(std::string_view line)
{
    for (const DataForm& form : dataForms)
        for (const bool hasTimes : {true, false})
            if (ProgressRecords records(form.format, hasTimes); records.headerLine() == line)
                return records;
    throw std::runtime_error("The progress stream has no header line of a known form");
}

std::string ProgressRecords::headerLine() const
{
    const bool isText = format_ == ProgressDataFormat::Text;
    return fmt::format("{} {} W64 {} {}{:x}\n", formOf(format_)->id, isText ? 'D' : 'L', hasTimes_ ? 'M' : '-',
                       isText ? "C " : "", formatVersion);
}

std::string ProgressRecords::encode(const ProgressInfo& record)
{
    // Not even the time: a reader takes what follows a time for a kind, so a time alone would shift every later record.
    if (record.kind() == Kind::None)
        return {};
    std::ostringstream bytes;
    {
        const auto stream = Utilities::makeDataOStream(formOf(format_)->encoding, bytes);
        FieldWriter fields{*stream};
        if (hasTimes_)
            fields.transfer(std::int64_t{record.getTime().time_since_epoch().count()});
        fields.transfer(static_cast<std::int16_t>(record.kind()));
        PayloadVisitor payload(fields);
        record.getProgress()->accept(payload);

        if (const auto* step = record.as<ProgressStepData>()) {
            fields.transfer(static_cast<std::uint8_t>(step->getAdditionalData().getId()));
            if (const auto* iteration = AdditionalCFDProgress::of(*step))
                writeIteration(fields, *iteration, header_);
        }
    } // Base64 is finished here
    if (format_ == ProgressDataFormat::Text)
        bytes << '\n';
    return bytes.str();
}

std::optional<ProgressInfo> ProgressRecords::decode(std::istream& input)
{
    const auto stream = Utilities::makeDataIStream(formOf(format_)->encoding, input);
    FieldReader fields{*stream};
    std::int64_t time = 0;
    if (hasTimes_)
        fields.transfer(time);
    auto message = readMessage(fields, header_);

    const bool isWhole = message && stream->good() && stream->isAtGroupEnd() &&
                         (format_ != ProgressDataFormat::Text || input.get() == '\n');
    if (isWhole)
        return ProgressInfo(TimePoint(std::chrono::milliseconds(time)), std::move(message));
    // What fails at the very end of the input may be a number or a Base64 group that is only half written.
    const bool ranOut = input.eof();
    input.clear();
    if (!ranOut && input.peek() != EOF)
        throwDamaged();
    return std::nullopt;
}

} // namespace CFDProgress
