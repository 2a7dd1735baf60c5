#pragma once

// What the readers' targets of the coverage-guided fuzzer share. Each target defines the engine's entry point,
// LLVMFuzzerTestOneInput, which hands a reader one input. The preset "fuzz" links them with libFuzzer; the test build
// links them with Driver.cpp, which runs them on the inputs of a folder, so that CI runs the corpus and the inputs
// that have found faults.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <string_view>

namespace FuzzTarget {

/// A folder of this process's own, empty at each call.
const std::string& freshFolder();
void writeBytes(const std::string& path, std::string_view bytes);
/// The folder that `prepare-corpus` filled, from FUZZ_PREPARED: a solved store and its checkpoints.
std::string preparedFolder();
void copyFolder(const std::string& from, const std::string& to);

/// A reader refuses damaged input with an exception: that is a pass, which FUZZ_SHOW_REFUSALS shows. A crash, a
/// sanitizer's report, a hang or a failed allocation is not, so that goes on to end the process.
template <class Read>
int refusing(Read read)
{
    try {
        read();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        if (std::getenv("FUZZ_SHOW_REFUSALS"))
            std::fprintf(stderr, "Refused: %s\n", error.what());
    }
    return 0;
}

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace FuzzTarget
