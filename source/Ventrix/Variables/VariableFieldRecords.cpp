// A variable's records in the field files.
//
//   text          name, count, one value a line
//   uncompressed  precision word (from version 2), count, [typed field: 1 for double, 0 for float], values
//   "R9C2"        magic, count, 256 levels, one byte a cell
//   "R9CF"        magic, count, minimum, maximum, one byte a cell
//
// An error field is "R9CF", or a count and floats. A count of 0 ends any record. In text an error field has the layout
// of a field record, and never a count of 0.

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/CheckedCount.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/Numbers.h"
#include "Ventrix/LinearSolvers/AField.h"
#include "Ventrix/Variables/Quantiser.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>

namespace Ventrix {
namespace {

using namespace CustomStreams;

enum class RecordForm { Uncompressed, Range, Table };

using Magic = std::array<char, 4>;
constexpr Magic rangeMagic{'R', '9', 'C', 'F'};
constexpr Magic tableMagic{'R', '9', 'C', '2'};
constexpr std::int32_t plainPrecisionWord = 3;
constexpr int firstVersionWithPrecisionWord = 2;

constexpr const char* sizeError = "Error reading field size!\n";
constexpr const char* valueError = "Error reading field value!\n";
constexpr const char* errorFieldError = "Error reading error field!\n";
constexpr const char* errorFieldMismatch = "Error fields do not match variables!\n";

// ---- Binary

RecordForm readForm(std::istream& in, FieldFileLayout& layout)
{
    if (layout.uncompressed)
        return RecordForm::Uncompressed;
    Magic magic;
    require(readBinary(in, magic), sizeError);
    if (magic == rangeMagic)
        return RecordForm::Range;
    if (magic == tableMagic)
        return RecordForm::Table;
    in.seekg(-std::ssize(magic), std::ios::cur);
    layout.uncompressed = true;
    return RecordForm::Uncompressed;
}

std::int32_t readWord(std::istream& in)
{
    std::int32_t word = 0;
    require(readBinary(in, word), sizeError);
    return word;
}

/// A negative count is a damaged file, not an empty record: the bytes after it would be read as the next record.
int readCount(std::istream& in)
{
    const std::int32_t count = readWord(in);
    require(count >= 0, sizeError);
    return count;
}

void skipBytes(std::istream& in, std::size_t count)
{
    require(canHold(in, count), valueError);
    in.seekg(static_cast<std::streamoff>(count), std::ios::cur);
}

void skipQuantised(std::istream& in, RecordForm form)
{
    if (const int count = readCount(in); count > 0)
        skipBytes(in, (form == RecordForm::Range ? 2 * sizeof(float) : sizeof(LevelTable)) + count);
}

QuantisedField readQuantised(std::istream& in, RecordForm form)
{
    QuantisedField field;
    const int count = readCount(in);
    if (count == 0)
        return field;
    if (form == RecordForm::Range) {
        require(readBinary(in, field.minimum) && readBinary(in, field.maximum), valueError);
        field.table = linearLevels(field.minimum, field.maximum);
    } else {
        require(readBinary(in, field.table), valueError);
    }
    require(readBinaryArray(in, field.levels, count), valueError);
    return field;
}

template <class T>
void expand(const QuantisedField& field, std::span<T> values)
{
    std::ranges::transform(field.levels, values.begin(), [&](std::uint8_t level) { return field.table[level]; });
}

void writeCount(std::ostream& out, std::size_t count)
{
    writeBinary(out, static_cast<std::int32_t>(count));
}

// ---- Text

/// Reads the name and the count of a text record.
int readTextHead(std::istream& in, const std::string& name)
{
    require(readLine(in) == name, "Error reading field name!\n");
    const std::optional<int> count = Utilities::parseLeadingNumber<int>(readLine(in));
    require(count && *count >= 0 && canHold(in, *count), sizeError);
    return *count;
}

template <class T>
void readTextValues(std::istream& in, std::span<T> values,
                    const char* error = std::is_same_v<T, double> ? "Error reading afield value!\n" : valueError)
{
    std::string line;
    for (T& value : values) {
        getlineWithoutCR(in, line);
        const std::optional<T> parsed = Utilities::parseLeadingNumber<T>(line);
        require(parsed.has_value(), error);
        value = *parsed;
    }
}

/// Reads the name and the count of a text error-field record.
int readErrorTextHead(std::istream& in, const std::string& name)
{
    require(readLine(in) == name, errorFieldMismatch);
    const std::optional<int> count = Utilities::parseLeadingNumber<int>(readLine(in));
    require(count && *count > 0 && canHold(in, *count, 2), errorFieldError);
    return *count;
}

} // namespace

bool Variable::needsReading(int record)
{
    if (!hasField())
        loadedRecord = noRecord;
    return !hasField() || record != loadedRecord;
}

void Variable::markLoaded(int record)
{
    loadedRecord = record;
    minValue = VariableStatistics().minValue; // they are those of the values that were replaced
    maxValue = VariableStatistics().maxValue;
}

// ---- Text records

void Variable::readFieldText(std::istream& in, int record)
{
    loadedRecord = readFailed;
    allocate(readTextHead(in, name));
    visitValues([&](auto field) { readTextValues(in, field); });
    markLoaded(record);
}

void Variable::updateFieldText(std::istream& in) const
{
    // Read in the precision that the record was written in, which is that of the values once they are made.
    const int count = readTextHead(in, name);
    if (useTypedField && fieldPrecision != 0) {
        std::vector<double> dropped(count);
        readTextValues(in, std::span(dropped));
    } else {
        std::vector<float> dropped(count);
        readTextValues(in, std::span(dropped));
    }
}

void Variable::writeFieldText(std::ostream& out) const
{
    out << name << '\n' << (storeField ? fieldSize() : 0) << '\n';
    if (storeField)
        visitValues([&](auto field) {
            for (const auto cellValue : field)
                out << Utilities::toText(cellValue) << '\n';
        });
}

// ---- Binary records

void Variable::readFieldBinary(std::istream& in, FieldFileLayout& layout, int record)
{
    if (!needsReading(record)) {
        skipFieldBinary(in, layout);
        return;
    }
    loadedRecord = readFailed;
    if (const RecordForm form = readForm(in, layout); form == RecordForm::Uncompressed) {
        readUncompressedField(in, layout.version);
    } else if (const QuantisedField stored = readQuantised(in, form); !stored.levels.empty()) {
        allocate(static_cast<int>(stored.levels.size()));
        visitValues([&](auto field) { expand(stored, field); });
    }
    markLoaded(record);
}

void Variable::readUncompressedField(std::istream& in, int version)
{
    if (version >= firstVersionWithPrecisionWord)
        readWord(in);
    createTypedField();
    if (useTypedField)
        typedField->readBinary(in);
    else
        require(readBinaryArray(in, values, readCount(in)), valueError);
}

void Variable::skipFieldBinary(std::istream& in, FieldFileLayout& layout) const
{
    if (const RecordForm form = readForm(in, layout); form != RecordForm::Uncompressed) {
        skipQuantised(in, form);
        return;
    }
    if (layout.version >= firstVersionWithPrecisionWord)
        readWord(in);
    if (const int count = readCount(in); count > 0) {
        const bool isDouble = useTypedField && readWord(in) != 0;
        skipBytes(in, count * (isDouble ? sizeof(double) : sizeof(float)));
    }
}

std::size_t Variable::writeFieldBinary(std::ostream& out, bool compressed, Quantisation mode) const
{
    constexpr std::size_t word = sizeof(std::int32_t);
    if (compressed)
        writeBinary(out, tableMagic);
    else
        writeBinary(out, useTypedField ? std::int32_t{fieldPrecision} : plainPrecisionWord);

    const std::size_t count = storeField ? fieldSize() : 0;
    if (count > 0 && !compressed && useTypedField)
        return word + typedField->writeBinary(out);
    writeCount(out, count);
    if (count == 0)
        return 2 * word;
    if (!compressed) {
        writeBinaryArray(out, values);
        return 2 * word + count * sizeof(float);
    }
    const QuantisedField stored = visitValues([=](auto field) { return quantise(field, mode); });
    writeBinary(out, stored.table);
    writeBinaryArray(out, stored.levels);
    return 2 * word + sizeof(LevelTable) + count;
}

// ---- Error fields

void Variable::readErrorField(std::istream& in, FieldFileLayout& layout)
{
    if (errorFieldLoaded) {
        skipErrorField(in, layout);
        return;
    }
    if (const RecordForm form = readForm(in, layout); form == RecordForm::Uncompressed) {
        const int count = readCount(in);
        require(count > 0 && readBinaryArray(in, errorField, count), errorFieldError);
    } else {
        const QuantisedField stored = readQuantised(in, form);
        errorField.resize(stored.levels.size());
        expand(stored, std::span(errorField));
    }
    errorFieldLoaded = true;
}

void Variable::skipErrorField(std::istream& in, FieldFileLayout& layout)
{
    if (const RecordForm form = readForm(in, layout); form == RecordForm::Uncompressed)
        skipBytes(in, readCount(in) * sizeof(float));
    else
        skipQuantised(in, form);
}

void Variable::writeErrorField(std::ostream& out, bool compressed) const
{
    if (errorField.empty())
        return;
    if (!compressed) {
        writeCount(out, errorField.size());
        writeBinaryArray(out, errorField);
        return;
    }
    const QuantisedField stored = quantise(std::span(errorField), Quantisation::Linear);
    writeBinary(out, rangeMagic);
    writeCount(out, errorField.size());
    writeBinary(out, stored.minimum);
    writeBinary(out, stored.maximum);
    writeBinaryArray(out, stored.levels);
}

void Variable::readErrorFieldText(std::istream& in)
{
    if (errorFieldLoaded) {
        skipErrorFieldText(in);
        return;
    }
    std::vector<float> read(readErrorTextHead(in, name));
    readTextValues(in, std::span(read), errorFieldError);
    errorField = std::move(read);
    errorFieldLoaded = true;
}

void Variable::skipErrorFieldText(std::istream& in) const
{
    std::vector<float> dropped(readErrorTextHead(in, name));
    readTextValues(in, std::span(dropped), errorFieldError);
}

void Variable::writeErrorFieldText(std::ostream& out) const
{
    if (errorField.empty())
        return;
    out << name << '\n' << errorField.size() << '\n';
    for (const float error : errorField)
        out << Utilities::toText(error) << '\n';
}

} // namespace Ventrix
