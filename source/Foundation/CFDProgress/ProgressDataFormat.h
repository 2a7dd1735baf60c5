#pragma once

#include <cstdint>
#include <string_view>

namespace CFDProgress {

/// The form of a progress stream: readable lines, or data records in one of four encodings.
enum class ProgressDataFormat : std::int32_t {
    None = 0,
    Standard = 1,
    CSVFiles = 10, ///< has a name, but no output
    Text = 100,
    Binary = 200,
    BinaryHex = 201,
    BinaryBase64 = 202
};

/// The format with exactly that name ("Binary") or short name ("B"), else `fallback`.
ProgressDataFormat parseProgressDataFormat(std::string_view name, ProgressDataFormat fallback);

} // namespace CFDProgress
