#include "Ventrix/Store/FloatFieldFile.h"

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/CheckedCount.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Foundation/Zip/OutputFile.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace Ventrix {

std::optional<std::vector<float>> readFloatField(std::istream& file, bool binary, const FloatFieldErrors& errors,
                                                 std::optional<std::size_t> expected)
{
    std::string line;
    const auto readText = [&](auto& value) {
        return CustomStreams::getlineWithoutCR(file, line) && Utilities::scanLine(line, value) == 1;
    };

    // The binary form is refused with the text form's messages as well: a cut or empty file would otherwise leave the
    // field part new and part old, and the run would go on from it as if it had been read.
    std::int32_t count = 0;
    if (!(binary ? CustomStreams::readBinary(file, count) : readText(count)))
        throw std::runtime_error(errors.badCount);
    if (count <= 0 || (expected && static_cast<std::size_t>(count) != *expected))
        return std::nullopt;
    std::vector<float> values(CustomStreams::canHold(file, count) ? count : 0);
    if (values.empty() ||
        !(binary ? CustomStreams::readBinaryArray(file, values) : std::ranges::all_of(values, readText)))
        throw std::runtime_error(errors.badValue);
    return values;
}

void writeFloatField(const std::string& path, std::span<const float> values, bool binary, const char* openError)
{
    FileSystem::OutputFile file(path);
    if (!file)
        throw std::runtime_error(openError);
    const auto count = static_cast<std::int32_t>(values.size());
    if (binary) {
        CustomStreams::writeBinary(file, count);
        CustomStreams::writeBinaryArray(file, values);
    } else {
        file << count << '\n';
        for (const float value : values)
            file << value << '\n';
    }
    file.commit();
}

} // namespace Ventrix
