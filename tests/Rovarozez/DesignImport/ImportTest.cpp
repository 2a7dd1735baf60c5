#include "DesignFixture.h"

#include "EntityModel/EntityFetcher.h"
#include "EntityModel/EntitySaver.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "Rovarozez/DesignImport/QuorvaneBasicPart.h"
#include "Rovarozez/DesignImport/QuorvaneCFDExport.h"
#include "Rovarozez/DesignImport/QuorvaneEntityBuilder.h"
#include "Rovarozez/DesignImport/QuorvaneEntityWrites.h"
#include "Rovarozez/DesignImport/QuorvaneImporter.h"
#include "Rovarozez/DesignImport/QuorvaneObject.h"
#include "Rovarozez/DesignImport/QuorvanePCBEntityBuilder.h"
#include "Rovarozez/DesignImport/QuorvaneTypes.h"
#include "Support/Environment.h"

namespace Quorvane::Testing {
namespace {

using namespace EntityModel;
using Geometry::Vec3;

/// The design's point in room axes.
Vec3 inRoom(double x, double y, double z)
{
    return {x, z, -y};
}

std::vector<Vec3> cornersOf(const Geometry::Part& part)
{
    std::vector<Vec3> corners;
    for (const Vec3& corner : part.getGeometry()->getBound().getCorners())
        corners.push_back(part.getTransform().transformedVector(corner));
    return corners;
}

class Import : public testing::Test {
protected:
    Import() { useModelDefinitions(); }

    Entity& named(std::string_view name) const
    {
        for (Entity* entity : root->getSubtree())
            if (entity->getName() == name || getStringValue(entity, Model_t) == name)
                return *entity;
        throw std::runtime_error("no " + std::string(name));
    }

    void importTurned(double degrees, const char* map = dieMap)
    {
        root = EntityLoader(modelDataFactory()).parseModel(equipmentModel).root;
        Support::writeFile(folder / "die.map", map);
        Support::writeFile(folder / "design.xml", designText(degrees));
        QuorvaneImporter().import(root.get(), QString::fromStdString(folder / "design.xml"), &builder);
        builder.buildPart(*root);
    }

    /// Each corner of the design's box turned into room axes lies at a corner of the part, after one common shift.
    void expectCorners(const Box& box, double degrees, const Vec3& shift) const
    {
        const Turn turn{degrees};
        const Geometry::Part& part = *builder.lookupPart(named(box.name == "Board" ? box.object : box.name));
        const std::vector<Vec3> built = cornersOf(part);
        for (const auto& [x, y] : {std::pair(box.x0, box.y0), {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}})
            for (const double z : {box.z, box.z + box.dz}) {
                const auto [tx, ty] = turn(x, y);
                const Vec3 expected = inRoom(tx, ty, z) + shift;
                EXPECT_TRUE(std::ranges::any_of(built, [&](const Vec3& c) { return distance(c, expected) < 2e-6; }))
                    << box.name << " at " << degrees << " degrees has no corner at " << expected.x << ", " << expected.y
                    << ", " << expected.z;
            }
    }

    const Support::TempDir folder;
    EntityPtr root;
    RoomConstructor::RoomGeometryBuilder builder;
    std::vector<std::string> refused;
    /// Every value that the model refuses to take.
    const RefusalObservation refusals{[this](const Entity& entity, const AttributePath& path) {
        refused.push_back(entity.describe() + ": " + path.toString());
    }};
};

TEST_F(Import, BoardAndPackageLieWhereTheDesignPutsThemAtAnyTurn)
{
    for (const double degrees : {0.0, 30.0, 120.0, 180.0}) {
        importTurned(degrees);
        EXPECT_THAT(refused, testing::IsEmpty()) << degrees;
        // The shift that centres the design, from the centres of the board's corners.
        const Geometry::Part& board = *builder.lookupPart(named("MainPCB"));
        Vec3 designCentre, builtCentre;
        for (const auto& [x, y] : {std::pair(0.0, 0.0), {0.04, 0.0}, {0.04, 0.02}, {0.0, 0.02}}) {
            const auto [tx, ty] = Turn{degrees}(x, y);
            designCentre += 0.125 * (inRoom(tx, ty, 0) + inRoom(tx, ty, 0.0016));
        }
        for (const Vec3& corner : cornersOf(board))
            builtCentre += 0.125 * corner;
        const Vec3 shift = builtCentre - designCentre;
        // Wherever the design puts the board, it comes to the middle of the chamber.
        EXPECT_LT(distance(board.getBound().getCentre(), builder.lookupPart(named("Chamber"))->getBound().getCentre()),
                  1e-9)
            << degrees;
        for (const Box& box : designBoxes)
            expectCorners(box, degrees, shift);
        for (int i = 0; i < 4; ++i) {
            const auto [x, y] = Turn{degrees}(ballCentres[i].first, ballCentres[i].second);
            const Geometry::Part& ball = *builder.lookupPart(named(fmt::format("Ball{}", i)));
            const Vec3 centre = ball.getBound().getCentre();
            EXPECT_LT(distance(centre, inRoom(x, y, ballBase + ballHeight / 2) + shift), 2e-6) << degrees;
        }
    }
}

/// Without a geometry builder nothing can be centred: the import fails after the entities were made, and they stay.
TEST_F(Import, WithoutAGeometryBuilderTheEntitiesAreMadeAndTheImportFails)
{
    root = EntityLoader(modelDataFactory()).parseModel(equipmentModel).root;
    Support::writeFile(folder / "die.map", dieMap);
    Support::writeFile(folder / "design.xml", designText(0));
    EXPECT_THAT([&] { QuorvaneImporter().import(root.get(), QString::fromStdString(folder / "design.xml"), nullptr); },
                testing::ThrowsMessage<std::runtime_error>("No geometry builder"));
    EXPECT_NO_THROW(named("MainPCB"));
}

/// The design's solids give their power by temperature and their convective coefficients: the model is set to take
/// the one and report the other.
TEST_F(Import, SwitchesOnTheSolidObjectSettingsThatTheDesignNeeds)
{
    root = EntityLoader(modelDataFactory()).parseModel(equipmentModel).root;
    Entity& control = *EntityFetcher::getSolutionControl(root.get());
    const AttributePath settings[] = {Solid_Objects_t / Allow_Temperature_Dependent_Power_t,
                                      Solid_Objects_t / Output_convective_HTC_t};
    for (const AttributePath& setting : settings)
        EntityEditor::setValue(control, setting, "No");
    Support::writeFile(folder / "die.map", dieMap);
    Support::writeFile(folder / "design.xml", designText(0));
    QuorvaneImporter().import(root.get(), QString::fromStdString(folder / "design.xml"), &builder);
    for (const AttributePath& setting : settings)
        EXPECT_EQ(getStringValue(&control, setting), "Yes") << setting.toString();
}

TEST_F(Import, ALeakageMapGivesEachCellItsCurve)
{
    // A cell's leakage at 25 °C is well below a microwatt, and the sections add at 85 °C.
    importTurned(0, "POWER_MAP_AREA 0 0 4000 3000\n"
                    "AREA_LEAKAGE_POWER_MAP\n25 1\n0 0 4000 3000 0.00000012\n"
                    "AREA_LEAKAGE_POWER_MAP\n85 2\n0 0 4000 3000 0.5\n0 0 4000 3000 0.25\n");
    EXPECT_THAT(refused, testing::IsEmpty());
    const Entities sources = root->getOwnedChildEntitiesOfType(Heat_Source_t);
    ASSERT_EQ(sources.size(), 1u);
    const Entity& source = *sources.front();
    EXPECT_TRUE(source.isYes(Temperature_Dependent_Heat_Dissipation_t));
    const Curve& curve = source.curve(Heat_Dissipated_Temperature_Curve_t);
    ASSERT_EQ(curve.size(), 2u);
    EXPECT_DOUBLE_EQ(curve[0].x, 25);
    EXPECT_DOUBLE_EQ(curve[0].y, 0.00000012 * powerScale);
    EXPECT_DOUBLE_EQ(curve[1].x, 85);
    EXPECT_DOUBLE_EQ(curve[1].y, 0.75 * powerScale);
    EXPECT_DOUBLE_EQ(source.number(Heat_Dissipated_t), 0.75 * powerScale);
}

TEST_F(Import, MaterialsPowerAndTerminalsAreThoseOfTheDesign)
{
    importTurned(30);
    EXPECT_THAT(refused, testing::IsEmpty());
    const Entity& silicon = named("Si");
    EXPECT_EQ(silicon.number(Conductivity_t / K1_t), 1);
    EXPECT_EQ(silicon.number(Conductivity_t / K2_t), 3);
    EXPECT_EQ(silicon.number(Conductivity_t / K3_t), 2);
    EXPECT_EQ(named("U1_Die").choice(Type_t), Die_t);
    EXPECT_EQ(getLinkedEntity(&named("U1_Die"), MaterialLink_t), &silicon);

    double heat = 0;
    int sources = 0;
    for (const Entity* source : root->getOwnedChildEntitiesOfType(Heat_Source_t)) {
        heat += source->number(Heat_Dissipated_t);
        ++sources;
        EXPECT_EQ(source->getOwnerEntity(), &named("U1_Die"));
    }
    EXPECT_EQ(sources, 9);
    EXPECT_NEAR(heat, mapPower * powerScale, 1e-12);

    const Entity& pads = named("Pad");
    EXPECT_TRUE(pads.is(Terminal_Group_t));
    EXPECT_EQ(pads.getOwnerEntity(), &named("Pads"));
    const Entities members = pads.getOwnedChildEntitiesOfType(Terminal_t);
    ASSERT_EQ(members.size(), 6u);
    EXPECT_EQ(members[1]->getName(), "Pad_1_0");
    EXPECT_EQ(members[1]->choice(Side_t), Bottom_t);
    EXPECT_NEAR(members[1]->number(Width_t) * 3, 0.01, 1e-9);
    EXPECT_NEAR(members[1]->number(Depth_t) * 2, 0.006, 1e-9);
    EXPECT_EQ(named("Case").choice(Side_t), Top_t);
    EXPECT_TRUE(named("Top").isYes(Hidden_t));

    // The saved model, counted by another reader.
    EntitySaver(modelDataFactory()).saveEntity(*root, folder / "imported.equipment.xml");
    const auto count = [&](const std::string& element) {
        return Support::run({"xmllint", "--xpath", "count(//" + element + ")", folder / "imported.equipment.xml"})
            .output;
    };
    EXPECT_EQ(count("PCB"), "1\n");
    EXPECT_EQ(count("Component"), "1\n");
    EXPECT_EQ(count("Subcomponent_Group"), "3\n");
    EXPECT_EQ(count("Solid_Obstruction"), "8\n");
    EXPECT_EQ(count("Terminal_Group"), "3\n");
    EXPECT_EQ(count("Terminal"), "7\n");
    EXPECT_EQ(count("Heat_Source"), "9\n");
    EXPECT_EQ(count("Material[@id]"), "5\n"); // entities, and not the design's groups of that name
    EXPECT_EQ(count("PCB/Quorvane_Simplified/Quorvane_Simple_Definition/Material"), "1\n");
}

/// A pin lies at the centre of the face that its terminal names, in the design's axes, however the design turns it.
TEST_F(Import, PinsSitAtTheCentresOfTheFacesThatTheyName)
{
    for (const double degrees : {0.0, 30.0}) {
        importTurned(degrees);
        const auto [x, y] = Turn{degrees}(0.02, 0.01); // the centre of the package's outline
        const auto pinOf = [](const Entity& terminal) {
            const AttributePath pin = Quorvane_Simplified_t / Pin_Position_t;
            return Vec3{terminal.number(pin / X_Location_t), terminal.number(pin / Y_Location_t),
                        terminal.number(pin / Z_Location_t)};
        };
        EXPECT_LT(distance(pinOf(named("Case")), Vec3{x, y, 0.0024 + 0.0006}), 1e-9) << degrees;
        for (const Entity* member : named("Pad").getOwnedChildEntitiesOfType(Terminal_t))
            EXPECT_LT(distance(pinOf(*member), Vec3{x, y, 0.002}), 1e-9) << member->getName() << " at " << degrees;
    }
}

/// A board whose outline is no rectangle is a polygon of its bottom corners, in room axes, as thick as the design says.
TEST_F(Import, AnLShapedBoardIsAPolygonOfItsCorners)
{
    root = EntityLoader(modelDataFactory()).parseModel(equipmentModel).root;
    std::string nodes;
    for (const auto& [x, y] : {std::pair(0.0, 0.0), {0.04, 0.0}, {0.04, 0.01}, {0.02, 0.01}, {0.02, 0.02}, {0.0, 0.02}})
        nodes += fmt::format("<node x='{}' y='{}' z='0'/>", x, y);
    Support::writeFile(folder / "l.xml",
                       "<TESSALINE_SIMPLIFIED_DESIGN_THERMAL_MODEL><MaterialSet><Material Name='FR4' k='0.3'/>"
                       "</MaterialSet><GEOMSet><Geom Name='Board' ObjectName='L_PCB' Type='PCB' MatName='FR4' "
                       "dz='0.0016'>" +
                           nodes + "</Geom></GEOMSet></TESSALINE_SIMPLIFIED_DESIGN_THERMAL_MODEL>");
    QuorvaneImporter().import(root.get(), QString::fromStdString(folder / "l.xml"), &builder);
    EXPECT_THAT(refused, testing::IsEmpty());
    const Entity& board = named("L_PCB");
    EXPECT_EQ(getTypeValue(&board, Geometry_t / Shape_t), Polygon_t);
    EXPECT_NEAR(getStandardDoubleValue(&board, Thickness_t), 0.0016, 1e-12);
    // The design's corners in order, each (x, -y) from the board's low corner, which lies at y = 0.02.
    EXPECT_THAT(getStringValue(&board, Outline_t),
                testing::StartsWith("0,0.02,0.04,0.02,0.04,0.01,0.02,0.01,0.02,0,0,0 <"));
}

/// A terminal on the face of a board that is no rectangle takes the board's outline.
TEST_F(Import, ATerminalOnAnLShapedBoardHasItsOutline)
{
    root = EntityLoader(modelDataFactory()).parseModel(equipmentModel).root;
    std::string nodes;
    for (const auto& [x, y] : {std::pair(0.0, 0.0), {0.04, 0.0}, {0.04, 0.01}, {0.02, 0.01}, {0.02, 0.02}, {0.0, 0.02}})
        nodes += fmt::format("<node x='{}' y='{}' z='0'/>", x, y);
    Support::writeFile(
        folder / "l.xml",
        "<TESSALINE_SIMPLIFIED_DESIGN_THERMAL_MODEL><MaterialSet><Material Name='FR4' k='0.3'/>"
        "</MaterialSet><GEOMSet><Geom Name='Board' ObjectName='L_PCB' Type='PCB' MatName='FR4' "
        "dz='0.0016'>" +
            nodes +
            "</Geom></GEOMSet><SimplificationOptions><Model ObjectName='L_PCB'/>"
            "</SimplificationOptions><TerminalSet><TerminalGroup Name='Face_Group' "
            "ConnectionType='External' TerminalType='Lump'><Terminal ObjectName='Board' Name='Face' "
            "Normal='(0,0,1)'/></TerminalGroup></TerminalSet></TESSALINE_SIMPLIFIED_DESIGN_THERMAL_MODEL>");
    QuorvaneImporter().import(root.get(), QString::fromStdString(folder / "l.xml"), &builder);
    EXPECT_THAT(refused, testing::IsEmpty());
    const Entities terminals = named("Face").getOwnedChildEntitiesOfType(Terminal_t); // in its group of that name
    ASSERT_EQ(terminals.size(), 1u);
    const Entity& face = *terminals.front();
    EXPECT_EQ(face.choice(Side_t), Top_t);
    EXPECT_EQ(getTypeValue(&face, Shape_t), Polygon_t);
    EXPECT_THAT(getStringValue(&face, Outline_t),
                testing::StartsWith("0,0.02,0.04,0.02,0.04,0.01,0.02,0.01,0.02,0,0,0 <"));
}

TEST_F(Import, ALayeredBoardKeepsItsLayersItemsAndTerminals)
{
    root = EntityLoader(modelDataFactory()).parseModel(equipmentModel).root;
    Support::writeFile(folder / "layers.xml", layeredBoardText());
    QuorvaneImporter().import(root.get(), QString::fromStdString(folder / "layers.xml"), &builder);
    EXPECT_THAT(refused, testing::IsEmpty());

    const Entity& board = named("Main_PCB");
    EXPECT_EQ(board.choice("Quorvane Simplified.Definition Type"), Layers_t);
    const AttributePath layers = "Quorvane Simplified.Quorvane Layers Definition.Quorvane Layers";
    ASSERT_EQ(board[layers].getComposite()->attributes().size(), 2u);
    const Attribute& top = *board[layers].getComposite()->attributes()[1];
    EXPECT_NEAR(top.getComposite()->number(Thickness_t), 0.0008, 1e-12);
    EXPECT_NEAR(top.getComposite()->number(Y_Location_t), 0.0008, 1e-12);
    const auto& items = top.getComposite()->findAttribute(Quorvane_Layer_Items_t)->getComposite()->attributes();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1]->getComposite()->text(Name_t), "Right");
    EXPECT_NEAR(items[1]->getComposite()->number(X_Location_t), 0.02, 1e-12);
    EXPECT_NEAR(items[1]->getComposite()->number("Power.Value"), 0.25, 1e-12);
    EXPECT_EQ(items[1]->getComposite()->number("Material.Conductivity.K2"), 1);

    const Entities terminals = root->getOwnedChildEntitiesOfType(Terminal_t);
    ASSERT_EQ(terminals.size(), 1u);
    const Entity& skin = *terminals.front();
    EXPECT_EQ(skin.getName(), "Skin");
    ASSERT_EQ(skin.getOwnerEntity()->getName(), "Skin");
    EXPECT_EQ(skin.getOwnerEntity()->getOwnerEntity(), &board);
    EXPECT_EQ(skin.getOwnerEntity()->number("Quorvane Simplified.Array Size.Nx"), 2);
    EXPECT_EQ(skin.choice(Side_t), Top_t);
    EXPECT_EQ(QuorvaneCFDExport::terminalNodes(*skin.getOwnerEntity()).size(), 4u);
    EXPECT_EQ(QuorvaneCFDExport::pinPosition(skin), (Geometry::Vec3{0.01, 0.01, 0.0016}));
}

/// Groups are named without "_Group", made once for each top-level part, and a slanted terminal makes none of its own.
TEST_F(Import, TerminalGroupsAreMadeForEachTopLevelPart)
{
    std::string design = layeredBoardText();
    const std::string lid = "<Geom Name='Lid' ObjectName='Lid' Type='Package' MatName='Cu' dz='0.001'>"
                            "<node x='0.1' y='0' z='0'/><node x='0.11' y='0' z='0'/><node x='0.11' y='0.01' z='0'/>"
                            "<node x='0.1' y='0.01' z='0'/></Geom>";
    design.insert(design.find("</GEOMSet>"), lid);
    design.insert(design.find("</TerminalGroup>"), "<Terminal ObjectName='Lid' Name='Cap' Normal='(0,0,1)'/>");
    design.insert(design.find("</TerminalSet>"),
                  "<TerminalGroup Name='Core_group' ConnectionType='Internal' TerminalType='Lump'>"
                  "<Terminal ObjectName='Left' Name='Slant' Normal='(0.7,0.7,0)'/></TerminalGroup>");
    root = EntityLoader(modelDataFactory()).parseModel(equipmentModel).root;
    Support::writeFile(folder / "layers.xml", design);
    QuorvaneImporter().import(root.get(), QString::fromStdString(folder / "layers.xml"), &builder);
    EXPECT_THAT(refused, testing::IsEmpty());

    std::map<std::string, std::vector<std::string>> groups; // each group's name with the names of its terminals
    int skins = 0;
    for (const Entity* entity : root->getSubtree())
        if (entity->is(Terminal_Group_t)) {
            skins += entity->getName() == "Skin";
            auto& names = groups[entity->getName()];
            for (const Entity* terminal : entity->getOwnedChildEntitiesOfType(Terminal_t))
                names.push_back(terminal->getName());
        }
    EXPECT_EQ(skins, 2); // one on the board, one on the lid
    EXPECT_THAT(groups["Skin"], testing::UnorderedElementsAre("Skin", "Cap"));
    ASSERT_TRUE(groups.contains("Core_group"));
    EXPECT_THAT(groups["Core_group"], testing::IsEmpty());
}

TEST_F(Import, ResistorModelsSubstratesAndSharedMaterials)
{
    root = EntityLoader(modelDataFactory()).parseModel(equipmentModel).root;
    const auto piece = [](const char* name, const char* object, const char* type, double x0, double z, double dz,
                          const char* extra = "") {
        return fmt::format("<Geom Name='{}' ObjectName='{}' Type='{}' MatName='Si' dz='{}' {}>"
                           "<node x='{}' y='0' z='{}'/><node x='{}' y='0' z='{}'/><node x='{}' y='0.004' z='{}'/>"
                           "<node x='{}' y='0.004' z='{}'/></Geom>",
                           name, object, type, dz, extra, x0, z, x0 + 0.004, z, x0 + 0.004, z, x0, z);
    };
    Support::writeFile(folder / "parts.xml",
                       "<TESSALINE_SIMPLIFIED_DESIGN_THERMAL_MODEL><MaterialSet><Material Name='Si' k='150'/>"
                       "</MaterialSet><GEOMSet>" +
                           piece("R1", "R1", "TwoResistor", 0, 0, 0.001, "ThetaJC='2' ThetaJB='7' Power='3'") +
                           piece("S", "U2", "Package", 0.01, 0, 0.0005) +
                           piece("D", "U2", "Die", 0.01, 0.0005, 0.0003) + piece("Q", "Q9", "Die", 0.03, 0, 0.001) +
                           piece("Q2", "Q8", "Die", 0.04, 0, 0.001) +
                           "</GEOMSet><SimplificationOptions><Model ObjectName='U2'/></SimplificationOptions>"
                           "</TESSALINE_SIMPLIFIED_DESIGN_THERMAL_MODEL>");
    QuorvaneImporter().import(root.get(), QString::fromStdString(folder / "parts.xml"), &builder);
    EXPECT_THAT(refused, testing::IsEmpty());

    const Entity& resistor = named("R1");
    EXPECT_EQ(resistor.choice(Modelling_Level_t), _2R_t);
    EXPECT_EQ(resistor.number(Junction_to_Case_Thermal_Resistance_t), 2);
    EXPECT_EQ(resistor.number(Junction_to_Board_Thermal_Resistance_t), 7);
    EXPECT_EQ(resistor.number(Thermal_Design_Power_t), 3);
    EXPECT_TRUE(resistor.getChildren().empty());

    // The simplified package becomes a substrate whose layers are the design's own.
    const Entities substrates = root->getOwnedChildEntitiesOfType(Substrate_t);
    ASSERT_EQ(substrates.size(), 1u);
    EXPECT_EQ(substrates.front()->number("Quorvane Simplified.Quorvane Layers Definition.Quorvane Layers"), 2);
    EXPECT_TRUE(substrates.front()->getOwnerEntity()->is(Subcomponent_Group_t));
    EXPECT_EQ(root->getOwnedChildEntitiesOfType(Material_t).size(), 1u); // Q9 and Q8 share it
}

/// A flat block of the design, 40 mm by 20 mm and 1.6 mm high.
std::unique_ptr<QuorvaneBasicPart> flatPart(QDomDocument& document, const char* type, const char* name)
{
    QDomElement geom = document.createElement("Geom");
    geom.setAttribute("Type", type);
    geom.setAttribute("ObjectName", name);
    geom.setAttribute("dz", "0.0016");
    for (const auto& [x, y] : {std::pair(0.0, 0.0), {0.04, 0.0}, {0.04, 0.02}, {0.0, 0.02}}) {
        QDomElement node = document.createElement("node");
        node.setAttribute("x", x);
        node.setAttribute("y", y);
        node.setAttribute("z", 0);
        geom.appendChild(node);
    }
    return std::make_unique<QuorvaneBasicPart>(geom, QDomElement(), QList<QDomElement>(), QList<QDomElement>());
}

TEST_F(Import, TheBoardBuilderTakesABoardOrAPackageAndRefusesAnythingElse)
{
    root = EntityLoader(modelDataFactory()).parseModel(equipmentModel).root;
    QDomDocument document;
    NamedEntities named;
    const auto build = [&](const char* type, const char* name) {
        return QuorvanePCBEntityBuilder::createPcbEntity(*flatPart(document, type, name), root.get(),
                                                         Geometry::Transform(), named);
    };
    // "PCB" in the name makes an STL part a board only in capitals.
    EXPECT_THAT([&] { build("STL", "main_pcb"); },
                testing::ThrowsMessage<std::runtime_error>("Unable to create PCB/Substrate Entity incorrect object"));
    EXPECT_THAT([&] { build("Die", "U1"); },
                testing::ThrowsMessage<std::runtime_error>("Unable to create PCB/Substrate Entity incorrect object"));
    const Entity* board = build("STL", "Main_PCB");
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->is(PCB_t));
    const Entity* substrate = build("Package", "U2");
    ASSERT_NE(substrate, nullptr);
    EXPECT_TRUE(substrate->is(Substrate_t));
}

TEST_F(Import, AnObjectWhoseEntityCouldNotBeMadeIsLeftOutAndWhatItHoldsFindsNoParent)
{
    root = EntityLoader(modelDataFactory()).parseModel(equipmentModel).root;
    // A material holds no boards: the board's entity cannot be made under it.
    Entity& material = EntityEditor::createEntity(Material_t, *root, Materials_t);
    QDomDocument document;
    std::vector<std::unique_ptr<QuorvaneObject>> objects;
    objects.push_back(std::make_unique<QuorvaneObject>(flatPart(document, "STL", "Main_PCB")));
    EXPECT_TRUE(buildEntities(objects, &material).empty());
    EXPECT_FALSE(refused.empty()); // the model said no

    objects.front()->addChild(std::make_unique<QuorvaneObject>(flatPart(document, "Die", "U1")));
    EXPECT_THAT([&] { buildEntities(objects, &material); },
                testing::ThrowsMessage<std::runtime_error>("Parent not found"));
    // Under the room, the board and what it holds are made.
    EXPECT_EQ(buildEntities(objects, root.get()).size(), 1u);
}

} // namespace
} // namespace Quorvane::Testing
