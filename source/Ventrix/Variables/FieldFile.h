#pragma once

#include "Ventrix/Variables/VariableStore.h"

namespace Ventrix {

/// One field file: the number of variables, a record for each, and perhaps one more value. The binary form starts with
/// a header, the text form with the word "Fields". A variable that could not be read is marked `readFailed`.
struct FieldFile {
    std::string path;
    std::span<Variable* const> variables;
    float* extraValue = nullptr;

    /// `countAlways`: even a file without a header starts with the number of variables.
    void readBinary(int step, const NameSet* names, bool countAlways) const;
    void readText(int step, const NameSet* names) const;
    /// Tries again when the file does not come out whole, and leaves a note on the last failure at `logPath`.
    void writeBinary(bool compressed, const std::string& logPath) const;
    void writeText() const;

private:
    [[noreturn]] void failRead(const NameSet* names, const std::string& message) const;
    std::size_t writeBinaryContent(std::ostream& out, bool compressed) const;
};

/// Whether a file is in the binary form; nothing when it cannot be opened.
std::optional<bool> isBinaryFieldFile(const std::string& path);

/// The number in the first line of a text field file.
std::optional<int> readFieldCountLine(std::istream& in);

/// Returns the version: 0 for a file without a header.
int readStoreHeader(std::istream& in);
/// Returns the number of bytes.
std::size_t writeStoreHeader(std::ostream& out);

} // namespace Ventrix
