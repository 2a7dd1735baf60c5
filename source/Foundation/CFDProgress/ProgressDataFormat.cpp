#include "Foundation/CFDProgress/ProgressDataFormat.h"

namespace CFDProgress {

ProgressDataFormat parseProgressDataFormat(std::string_view name, ProgressDataFormat fallback)
{
    using enum ProgressDataFormat;
    static constexpr struct {
        ProgressDataFormat format;
        std::string_view name;
        std::string_view shortName;
    } formats[] = {{Standard, "Standard", "S"}, {CSVFiles, "CSVFiles", "CSV"},   {Text, "Text", "T"},
                   {Binary, "Binary", "B"},     {BinaryHex, "BinaryHex", "B16"}, {BinaryBase64, "BinaryBase64", "B64"}};

    for (const auto& entry : formats)
        if (name == entry.name || name == entry.shortName)
            return entry.format;
    return fallback;
}

} // namespace CFDProgress
