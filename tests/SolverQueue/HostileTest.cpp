#include "QueueService.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <set>

namespace {

using namespace Support;
using testing::HasSubstr;

QJsonObject lastLineJson(const std::string& output)
{
    const std::size_t end = output.find_last_not_of('\n');
    const std::size_t start = output.rfind('\n', end);
    return QJsonDocument::fromJson(
               QByteArray::fromStdString(output.substr(start == std::string::npos ? 0 : start + 1, end - start)))
        .object();
}

/// Every file below `folder`, but those below the parts that the service keeps.
std::set<std::string> filesOutside(const std::string& folder, const std::vector<std::string>& kept)
{
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        if (std::none_of(kept.begin(), kept.end(), [&](const std::string& k) { return path.starts_with(k); }))
            files.insert(path);
    }
    return files;
}

using Hostile = QueueService;

TEST_F(Hostile, PathsMadeOfMoreThanPlainNamesUnawaitedFilesAndBadFramesAreRefused)
{
    start();
    const std::string archive = makeArchive("duct");
    const std::vector<std::string> kept{store(), data() + "/Orvix/SolverServer"};
    const std::set<std::string> before = filesOutside(root.path(), kept);

    const ProcessResult result = python({"hostile", archive});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    const QJsonObject seen = lastLineJson(result.output);
    for (const char* key : {"version ..", "version a/b", "version ", "version .", "version a\\b", "model ..",
                            "archive ..", "user ../x"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(seen[key].toString(), "JobNotAdded");
    }
    for (const char* remote :
         {"/ann@desk7/nobody/v/x.zip", "/../../escape.zip", "/ann@desk7/duct.zip/../../../escape.zip"})
        EXPECT_EQ(seen[QString("upload ") + remote].toString(), "Error:") << remote;
    EXPECT_EQ(seen["oversized"].toString(), "closed");
    EXPECT_EQ(seen["noise"].toString(), "closed");
    EXPECT_EQ(seen["bad list"].toString(), "closed");
    EXPECT_EQ(seen["serves on"].toInt(), 1);

    EXPECT_EQ(filesOutside(root.path(), kept), before);
    for (const std::filesystem::path& folder :
         {std::filesystem::path(store()).parent_path(), std::filesystem::path(data()),
          std::filesystem::path(root.path()), std::filesystem::path(root.path()).parent_path()})
        EXPECT_FALSE(std::filesystem::exists(folder / "escape.zip")) << folder;
    EXPECT_FALSE(std::filesystem::exists(store() + "/ann@desk7/nobody"));
    EXPECT_EQ(stop(), 0);
}

} // namespace
