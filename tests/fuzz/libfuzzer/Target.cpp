#include "Target.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace FuzzTarget {

namespace fs = std::filesystem;

const std::string& freshFolder()
{
    // In memory where it can be: the engine calls a target thousands of times a second.
    static const std::string folder = [] {
        const fs::path base = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        return (base / ("ventrix-fuzz-" + std::to_string(getpid()))).string();
    }();
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void writeBytes(const std::string& path, std::string_view bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string preparedFolder()
{
    const char* folder = std::getenv("FUZZ_PREPARED");
    if (!folder || !fs::exists(folder))
        throw std::logic_error("FUZZ_PREPARED must name the folder that tests/fuzz/libfuzzer/prepare-corpus made.");
    return folder;
}

void copyFolder(const std::string& from, const std::string& to)
{
    // The engine's timer interrupts system calls.
    std::error_code error;
    for (int attempt = 0; attempt < 10; ++attempt) {
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        if (!error)
            return;
    }
    throw fs::filesystem_error("Cannot copy the prepared store", from, to, error);
}

} // namespace FuzzTarget
