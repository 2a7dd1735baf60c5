#pragma once

#include "Ventrix/Variables/VariableStore.h"

#include <chrono>
#include <functional>
#include <thread>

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

/// How the size of a written file is checked. A shared folder may show it only after a while: each open that fails
/// is followed by a wait of 2^n seconds on the steady clock, n counting the opens.
struct FileSizeCheck {
    int opens = 6;
    /// A test hands in its own, to see the waits without taking them.
    std::function<void(std::chrono::seconds)> wait = [](std::chrono::seconds time) {
        std::this_thread::sleep_for(time);
    };
};

/// Whether the file holds `expected` bytes. When not, and `logPath` is not empty, that file is rewritten with the path,
/// the number of opens tried and both sizes (-1 for a file that never opened).
bool verifyFieldFileSize(const std::string& path, std::size_t expected, const std::string& logPath,
                         const FileSizeCheck& check = {});

/// Whether a file is in the binary form; nothing when it cannot be opened.
std::optional<bool> isBinaryFieldFile(const std::string& path);

/// The number in the first line of a text field file.
std::optional<int> readFieldCountLine(std::istream& in);

/// Returns the version: 0 for a file without a header.
int readStoreHeader(std::istream& in);
/// Returns the number of bytes.
std::size_t writeStoreHeader(std::ostream& out);

} // namespace Ventrix
