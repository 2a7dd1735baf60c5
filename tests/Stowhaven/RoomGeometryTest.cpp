#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/ModelVersion.h"
#include "EntityModel/Types.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "Stowhaven/AccessDBData.h"
#include "Stowhaven/JSONShapeGenerator.h"
#include "Stowhaven/Room/RoomTypes.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

using namespace EntityModel;
using testing::HasSubstr;
using testing::Not;

namespace {

/// Reads roomGeometry.json with Python and prints, for the group of one entity in each style, the bounds of its
/// vertices: "3D xmin ymin zmin xmax ymax zmax", then "Wireframe ...".
constexpr const char* objBounds = R"(
import json, sys
styles = json.load(open(sys.argv[1]))['RenderStyles']
assert set(styles) == {'3D', 'Wireframe'}
for name in ('3D', 'Wireframe'):
    group, points = None, []
    for line in styles[name]['OBJ'].splitlines():
        words = line.split()
        if words and words[0] == 'o':
            group = words[1]
        elif words and words[0] == 'v' and group == sys.argv[2]:
            points.append([float(w) for w in words[1:4]])
    assert styles[name]['MTL'].startswith('newmtl ')
    low = [min(p[i] for p in points) for i in range(3)]
    high = [max(p[i] for p in points) for i in range(3)]
    print(name, *['%.9f' % v for v in low + high])
)";

int count(const std::string& text, const std::string& part)
{
    int found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

TEST(RoomGeometry, writesBothStylesOfAColumnWithinItsBoundsAndPutsTheRoomBack)
{
    Support::TempDir folder;
    EntityPtr root = modelDataFactory().createNewEntity(Room_Project_t);
    Entity& room = EntityEditor::createEntity(Room_t, *root, {}, "Hall");
    room.setValue(Hidden_t, "1");
    for (const char* size : {"Width", "Depth", "Height"})
        room.setValue(TypeRef(size), "20");
    Entity& column = EntityEditor::createEntity(Column_t, room, {}, "Pillar");
    column.setValue(Width_t, "0.5");
    column.setValue(Depth_t, "0.5");
    column.setValue(Height_t, "3");
    column.setValue(X_Location_t, "4.25");
    column.setValue(Z_Location_t, "7.5");
    Entity& cabinet = EntityEditor::createEntity(Cabinet_t, room, {}, "Rack");
    // A server that shows a texture, standing in the room.
    Entity& server = EntityEditor::createEntity(IT_Equipment_t, room, {}, "Server");
    server.setValue(TypeRef("Front Texture"), "door.png");

    RoomConstructor::RoomGeometryBuilder builder;
    RoomModelExtractor::JSONShapeGenerator generator;
    generator.setGeometryBuilder(&builder, nullptr);
    AccessDBData::AccessDBFileReferences references;
    const std::string path = folder / "roomGeometry.json";
    ASSERT_TRUE(generator.writeGeometryFile(root.get(), QString::fromStdString(path), references));
    EXPECT_EQ(room.integer(Hidden_t), 1) << "the room is hidden again afterwards";
    EXPECT_EQ(references.paths(), std::vector<std::string>{server.resolvePath("door.png")});

    const Support::ProcessResult read = Support::run({Support::pythonPath(), "-c", objBounds, path, "Pillar"});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    std::istringstream lines(read.output);
    const Geometry::Bound bound = builder.lookupPart(column)->getBound();
    for (const char* style : {"3D", "Wireframe"}) {
        std::string name;
        std::array<double, 6> box{};
        lines >> name >> box[0] >> box[1] >> box[2] >> box[3] >> box[4] >> box[5];
        SCOPED_TRACE(style);
        EXPECT_EQ(name, style);
        EXPECT_NEAR(box[0], bound.getLow().x, 1e-6);
        EXPECT_NEAR(box[2], bound.getLow().z, 1e-6);
        EXPECT_NEAR(box[3], bound.getHigh().x, 1e-6);
        EXPECT_NEAR(box[5], bound.getHigh().z, 1e-6);
        EXPECT_NEAR(box[3] - box[0], 0.5, 1e-6);
        EXPECT_NEAR(box[1], bound.getLow().y, 1e-6);
        EXPECT_NEAR(box[4] - box[1], std::string(style) == "3D" ? 3.0 : 0.0, 1e-6);
    }

    AccessDBData::AccessDBFileReferences unwritten;
    EXPECT_FALSE(generator.writeGeometryFile(root.get(), QString::fromStdString(folder / "missing/roomGeometry.json"),
                                             unwritten))
        << "a file that cannot be written is not counted as written";
    EXPECT_EQ(unwritten.paths(), references.paths()) << "its textures are named all the same";
    EXPECT_FALSE(generator.writeGeometryFile(nullptr, QString::fromStdString(path), references));

    EXPECT_TRUE(generator.raisedFloorJson(root.get()).isEmpty()) << "no raised floor, and nothing kept";
    EntityEditor::createEntity(Raised_Floor_t, room);
    const QJsonObject floor = generator.raisedFloorJson(root.get());
    EXPECT_EQ(floor.value("EntityType").toString(), "Raised_Floor");
    EXPECT_TRUE(floor.value("Bounds").toObject().contains("Max"));
    EXPECT_EQ(generator.raisedFloorJson(&column), floor);

    // Two UPS of one size: one stands on the floor and is drawn, the other is inside the cabinet and is not.
    Entity& raisedFloor = *EntityFetcher::getRaisedFloor(&room);
    for (Entity* ups : {&EntityEditor::createEntity(UPS_t, raisedFloor, {}, "Floor UPS"),
                        &EntityEditor::createEntity(UPS_t, cabinet, TypeRef("Units"), "Inner UPS")})
        for (const TypeRef size : {Width_t, Depth_t, Height_t})
            ups->setValue(size, "0.6");
    RoomConstructor::RoomGeometryBuilder withUps;
    generator.setGeometryBuilder(&withUps, nullptr);
    ASSERT_TRUE(generator.writeGeometryFile(root.get(), QString::fromStdString(path), references));
    const std::string drawn = Support::readFile(path);
    EXPECT_EQ(count(drawn, "o Floor_UPS"), 2) << "in each style";
    EXPECT_EQ(count(drawn, "Inner_UPS"), 0);
}

TEST(RoomGeometry, VersionDataTakesTheLogsThatAreJSONAndLeavesOutTheModulesThatTheModelLacks)
{
    EntityPtr root = modelDataFactory().createNewEntity(Room_Project_t);
    Entity& room = EntityEditor::createEntity(Room_t, *root, {}, "Hall");
    root->setValue(ModelServer::Last_Merge_Log_t, "not { json");
    RoomConstructor::RoomGeometryBuilder builder;
    RoomModelExtractor::JSONShapeGenerator generator;
    generator.setGeometryBuilder(&builder, nullptr);
    const QJsonObject base{{"Kept", 1}};

    EXPECT_EQ(generator.addModelVersionData(nullptr, &room, base, ""), base) << "no version, nothing added";
    ModelVersion version("Baseline", "Baseline");
    const QJsonObject out = generator.addModelVersionData(&version, &room, base, "");
    EXPECT_EQ(out.value("Kept").toInt(), 1);
    EXPECT_EQ(out.value("Cooling").toObject().value("Solve Status").toString(), "Not Solved");
    // The version's flags as the solve set them: results (1), converged (2), diverged (8).
    for (const auto& [flags, said] :
         {std::pair{3, "Converged"}, std::pair{1, "Not Converged"}, std::pair{9, "Diverged"}}) {
        version.setStatusFlags(flags);
        const QJsonObject cooling =
            generator.addModelVersionData(&version, &room, base, "").value("Cooling").toObject();
        EXPECT_EQ(cooling.value("Solve Status").toString(), QString(said)) << flags;
    }
    version.setStatusFlags(0);
    EXPECT_TRUE(out.value("Power").toObject().isEmpty());
    EXPECT_TRUE(out.value("Network").toObject().isEmpty()) << "no data networks without their module";
    EXPECT_EQ(out.value("ActiveModules").toInt(-1), 0);
    EXPECT_FALSE(out.contains("Merge Log")) << "a log that is not JSON is left out";
    EXPECT_FALSE(out.contains("Gateway Import Log")) << "a model without the log";
    root->setValue(ModelServer::Last_Merge_Log_t, R"({"Merged": 3})");
    EXPECT_EQ(generator.addModelVersionData(&version, &room, base, "").value("Merge Log").toObject().value("Merged"),
              3);
}

} // namespace
