#include "Support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Support {

TempDir::TempDir() : path_(std::filesystem::canonical(std::filesystem::temp_directory_path()) / "ventrix-test-XXXXXX")
{
    if (!mkdtemp(path_.data()))
        throw std::runtime_error("Cannot create " + path_);
}

TempDir::~TempDir()
{
    if (std::getenv("KEEP_TEST_FOLDERS"))
        return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("Cannot read " + path);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void writeFile(const std::string& path, std::string_view bytes)
{
    std::filesystem::create_directories(std::filesystem::absolute(path).parent_path());
    std::ofstream file(path, std::ios::binary);
    if (!(file << bytes).flush())
        throw std::runtime_error("Cannot write " + path);
}

} // namespace Support
