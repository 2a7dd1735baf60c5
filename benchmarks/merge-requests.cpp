// Times the merge of 100 and 1,000 change requests (or the counts that the arguments give) into a room of 1,000
// cabinets, each request with an edit, a move and an install, and reports the memory that the process reached.

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntityMap.h"
#include "Foundation/FileSystem/Path.h"
#include "Stowhaven/ChangeRequests/JSONModelVersion.h"
#include "Stowhaven/Room/GeometryEditor.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <fmt/core.h>

#include <chrono>

#include <sys/resource.h>

using namespace EntityModel;

namespace {

constexpr int cabinets = 1000;

std::string roomXml()
{
    std::string xml = R"(<Room_Project><Room Width="60" Height="3" Depth="60"><Raised_Floor>)";
    for (int c = 0; c < cabinets; ++c)
        xml += fmt::format(R"(<Cabinet id="cab-{}" Name="C{}" X_Location="{}" Z_Location="{}">)"
                           R"(<Slot Slot_Number="1"><IT_Equipment Name="S{}" Name_Plate_Power="500 W"/></Slot>)"
                           R"(</Cabinet>)",
                           c, c, c % 50 * 1.2, c / 50 * 2.4, c);
    return xml + "</Raised_Floor></Room></Room_Project>";
}

std::string request(int number)
{
    const int cabinet = number % cabinets;
    return fmt::format(
        R"({{"ChangeNumber": "{0}", "changes": [
             {{"name": "Edit Property", "entity": {{"entityID": "cab-{1}"}},
               "properties": [{{"propertyName": "Height", "siValue": 2.1}}]}},
             {{"name": "Move Cabinet", "floorID": "", "tile": "B{2:02}", "cabinet": {{"entityID": "cab-{1}"}}}},
             {{"name": "Install New Equipment To Cabinet", "slotNumber": {3}, "cabinet": {{"entityID": "cab-{1}"}},
               "equipment": {{"EntityType": "IT Equipment", "EntityID": "NEW-{0}"}}}}]}})",
        number, cabinet, number % 90 + 1, number / cabinets + 3);
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    const Support::TempDir library;
    setenv("KV_ORVIX_LIBRARY_FOLDER", library.path().c_str(), 1);
    DataFactory& factory = modelDataFactory();
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::stoi(argv[i]));
    if (counts.empty())
        counts = {100, 1000};
    for (const int count : counts) {
        EntityPtr root = EntityLoader(factory).parseModel(roomXml()).root;
        EntityEditor::setRootEntity(root.get());
        EntityMap map;
        map.addToMap(*root);
        Geometry::GeometryEditor floorTiles;
        Utilities::ToolLog log;
        const long before = peakKilobytes();
        const auto start = std::chrono::steady_clock::now();
        {
            UndoStackOpener step(*root, "Merge Pending Changes");
            for (int n = 0; n < count; ++n) {
                ModelServer::JSONModelVersion changes;
                changes.initFromData(request(n));
                changes.applyChanges(root.get(), &floorTiles, map, nullptr, &log);
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fmt::print("{:5} requests into {} cabinets: {:8.3f} s, {:7.3f} ms a request, peak memory {} MB (+{} MB)\n",
                   count, cabinets, seconds, 1e3 * seconds / count, peakKilobytes() / 1024,
                   (peakKilobytes() - before) / 1024);
        // Every request merged, and every cabinet found.
        if (log.summary.value("Change Requests") != count || log.formatMergeLogText().contains("Failed to map"))
            return 1;
        EntityEditor::setRootEntity(nullptr);
    }
}
