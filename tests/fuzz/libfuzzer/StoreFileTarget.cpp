// One file of a solved store, which FUZZ_STORE_FILE names ("m.project"), read with the rest of the store as the solver
// and the post-processor read it. A zipped data file stays one: the input is what it holds, since its checksum would
// stop all other damage.

#include "Foundation/Zip/ZipStream.h"
#include "Target.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Store/ProjectStore.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

std::string storeFile()
{
    const char* name = std::getenv("FUZZ_STORE_FILE");
    if (!name || std::string(name).find('/') != std::string::npos)
        throw std::logic_error("FUZZ_STORE_FILE must name a file of the store, such as m.project.");
    return name;
}

std::string solvedFolder()
{
    return FuzzTarget::preparedFolder() + "/solved";
}

bool isZipped()
{
    static const bool zipped = FileSystem::readZippedFile(solvedFolder() + "/m/Baseline/" + storeFile()).has_value();
    return zipped;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The seed of its corpus: what the file holds.
    const std::string file = solvedFolder() + "/m/Baseline/" + storeFile();
    const std::string corpus = FuzzTarget::preparedFolder() + "/corpus/store-file-" + storeFile();
    if (!std::filesystem::exists(corpus)) {
        const std::optional<std::string> content = FileSystem::readZippedFile(file);
        std::ifstream plain(file, std::ios::binary);
        FuzzTarget::writeBytes(corpus + "/seed",
                               content ? *content : std::string{std::istreambuf_iterator<char>(plain), {}});
    }
    isZipped();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = FuzzTarget::freshFolder();
    FuzzTarget::copyFolder(solvedFolder(), folder);
    const std::string file = folder + "/m/Baseline/" + storeFile();
    const std::string_view bytes = FuzzTarget::bytesOf(data, size);
    if (!isZipped() || !FileSystem::writeZippedFile(file, std::string(bytes)))
        FuzzTarget::writeBytes(file, bytes);
    return FuzzTarget::refusing([&] {
        Ventrix::Project project(ProjectData::ProjectStore(folder + "/m.xml", "Baseline"));
        project.SetViewOnly(true);
        project.Read();
        project.Init();
        project.ReadProjectErrors();
    });
}
