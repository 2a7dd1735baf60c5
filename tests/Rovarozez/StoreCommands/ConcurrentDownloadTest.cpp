#include "StoreFixture.h"

#include <filesystem>
#include <map>
#include <regex>

namespace {

std::string sha256(const std::string& path)
{
    const Support::ProcessResult sum = Support::run({"sha256sum", path});
    EXPECT_EQ(sum.exitCode, 0) << sum.output;
    return sum.output.substr(0, 64);
}

} // namespace

// Separate runs of one user fetch one room at once into an empty cache: half into one folder that they share, half
// into folders of their own. Each gets the store's bytes, and so does the cache.
TEST_F(StoreCommands, FiftyRunsDownloadOneRoomAtOnceAndAllGetTheStoresFiles)
{
    constexpr int runs = 50;
    std::vector<std::unique_ptr<Support::Process>> processes;
    for (int i = 0; i < runs; ++i) {
        const std::string folder = i % 2 == 0 ? "shared" : "own-" + std::to_string(i);
        const std::string file = "run-" + std::to_string(i) + ".json";
        writeCommands({command("Download Room Model", storeOptions(", 'modelFolder': '" + folder + "'"))}, file);
        processes.push_back(std::make_unique<Support::Process>(commandLine({"salle é/" + file})));
    }
    for (int i = 0; i < runs; ++i) {
        const Support::ProcessResult result = processes[i]->wait();
        EXPECT_EQ(result.exitCode, 0) << "run " << i << '\n' << result.output;
    }

    // The store's own blobs, by id.
    std::map<std::string, std::string> blobs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(store.dataFolder() + "/blobs"))
        if (entry.is_regular_file())
            blobs[entry.path().filename()] = sha256(entry.path());
    const std::string cache = store.dir() / ("data/Orvix/ModelStore/" + modelId + "/DBCache");
    int cached = 0;
    for (const auto& entry : std::filesystem::directory_iterator(cache)) {
        // The files that the store names by its ids; the others are what the fixture's own upload left.
        const std::string name = entry.path().filename();
        if (!std::regex_match(name, std::regex("[0-9a-f]{24}")))
            continue;
        ASSERT_TRUE(blobs.contains(name)) << name;
        EXPECT_EQ(sha256(entry.path()), blobs[name]) << name;
        ++cached;
    }
    EXPECT_GT(cached, 0);
    // Nothing is left half-written beside the files.
    EXPECT_EQ(printed({"sh", "-c", "find '" + path("") + "' '" + cache + "' -name '*.partial' -o -name '.*' -type f"}),
              "");

    // Every folder holds each file of the version, as the store keeps it.
    ModelServer::ModelFiles manifest;
    manifest.populateDBResources(latestVersion().value("Manifest").toObject());
    int files = 0;
    for (const ModelServer::ModelResource& resource : manifest.getDBResources()) {
        ASSERT_TRUE(blobs.contains(resource.storeId)) << resource.fileName;
        for (int i = 0; i < runs; ++i) {
            const std::string folder = i % 2 == 0 ? "shared" : "own-" + std::to_string(i);
            EXPECT_EQ(sha256(path(folder + "/" + resource.fileName)), blobs[resource.storeId])
                << folder << '/' << resource.fileName;
        }
        ++files;
    }
    EXPECT_GT(files, 0);
}
