// Times a room of about 100,000 entities (or as many as the argument says): full cabinets of 20 servers each.

#include "EntityModel/ChangeManager.h"
#include "EntityModel/DataDefinitions.h"
#include "Foundation/FileSystem/Path.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"
#include "Yardstick.h"

#include <fmt/core.h>

using namespace EntityModel;

namespace {

constexpr int serversPerCabinet = 20;

std::string roomXml(int cabinets)
{
    std::string xml = R"(<Room_Project><Room Width="100" Height="3" Depth="200">)";
    for (int c = 0; c < cabinets; ++c) {
        xml += fmt::format(R"(<Cabinet Name="C{}" X_Location="{} mm" Z_Location="{}">)", c, c % 100 * 600, c / 100 * 3);
        for (int s = 0; s < serversPerCabinet; ++s)
            xml += fmt::format(R"(<Slot Slot_Number="{}"><IT_Equipment Name="S{}" Manufacturer="Acme" Model="R2" )"
                               R"(Height="2 U" Name_Plate_Power="750 W" Power_Utilisation="60 %"/></Slot>)",
                               2 * s + 1, s);
        xml += "</Cabinet>\n";
    }
    return xml + "</Room></Room_Project>";
}

template <class Work>
void report(std::string_view what, Work&& work)
{
    fmt::print("{:<24} {:8.3f} s\n", what, Benchmark::medianSeconds(1, work));
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> definitions;
    for (const std::string& stem : toolDataDefinitionStems())
        definitions.push_back(Support::sourcePath("config/" + FileSystem::Path::getLastToken(stem) + ".xml"));
    const DataFactory factory(definitions);
    const EntityLoader loader(factory);
    const Support::TempDir folder;

    const int wanted = argc > 1 ? std::stoi(argv[1]) : 100'000;
    const EntityPtr root = loader.parseModel(roomXml(wanted / (2 * serversPerCabinet + 1) + 1)).root;
    const Entities all = root->getSubtree();
    fmt::print("{} entities\n", all.size());

    for (const char* name : {"hall.xml", "hall.room"}) {
        ModelFile loaded;
        report(fmt::format("save {}", name), [&] { EntitySaver(factory).saveEntity(*root, folder / name); });
        report(fmt::format("load {}", name), [&] { loaded = loader.loadModel(folder / name); });
        if (!loaded.root->isEqual(*root))
            return 1;
    }

    std::size_t found = 0;
    report("find each by its ID", [&] {
        for (const Entity* entity : all)
            found += root->findEntity(entity->getID()) == entity;
    });
    RoomConstructor::RoomGeometryBuilder builder;
    report("build the parts", [&] { builder.buildPart(*root); });
    builder.deleteParts();
    ChangeManager changes(factory, *root, {});
    report("start a version", [&] { changes.startNewVersion("Next"); });
    report("switch to it", [&] { changes.setCurrentVersion("Next"); });
    return found == all.size() ? 0 : 1;
}
