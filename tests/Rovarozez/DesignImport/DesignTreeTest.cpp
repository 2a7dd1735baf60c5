#include "Rovarozez/DesignImport/QuorvaneCompositeGeometryObject.h"
#include "Rovarozez/DesignImport/QuorvaneElements.h"
#include "Rovarozez/DesignImport/QuorvaneObjectTree.h"
#include "Rovarozez/DesignImport/QuorvaneSimplifiedLayerPart.h"
#include "Rovarozez/DesignImport/QuorvaneSolderBall.h"
#include "Rovarozez/DesignImport/QuorvaneXMLDomModelReader.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

namespace Quorvane {
namespace {

using Geometry::Vec3;

/// A piece of a design: a box of `dz` over the rectangle, at height z.
std::string geom(const std::string& name, const std::string& object, const std::string& type, double x0, double y0,
                 double x1, double y1, double z, double dz)
{
    std::string nodes;
    for (const auto& [x, y] : {std::pair(x0, y0), {x1, y0}, {x1, y1}, {x0, y1}})
        nodes += "<node x='" + std::to_string(x) + "' y='" + std::to_string(y) + "' z='" + std::to_string(z) + "'/>";
    return "<Geom Name='" + name + "' ObjectName='" + object + "' Type='" + type + "' dz='" + std::to_string(dz) +
           "'>" + nodes + "</Geom>";
}

class DesignFile : public testing::Test {
protected:
    QuorvaneModelDocument read(const std::string& body,
                               const std::string& top = "TESSALINE_SIMPLIFIED_DESIGN_THERMAL_MODEL")
    {
        Support::writeFile(path, "<" + top + ">" + body + "</" + top + ">");
        return QuorvaneXMLDomModelReader::readModel(QString::fromStdString(path));
    }

    const Support::TempDir folder;
    const std::string path = folder / "design.xml";
};

TEST_F(DesignFile, UnusableFilesGiveNoRoot)
{
    EXPECT_TRUE(read("", "OTHER").root.isNull());
    Support::writeFile(path, "not < xml");
    EXPECT_TRUE(QuorvaneXMLDomModelReader::readModel(QString::fromStdString(path)).root.isNull());
    EXPECT_TRUE(QuorvaneXMLDomModelReader::readModel("/no/such/design.xml").root.isNull());
}

TEST_F(DesignFile, PowerMapsAreFoundBesideTheDesign)
{
    Support::writeFile(folder / "die.map", "");
    const QuorvaneModelDocument document =
        read("<Power2DSourceSet><Power2DSource Name='P' GeomName='D' PowerMapFile='C:\\work\\die.map'/>"
             "<Power2DSource Name='Q' GeomName='D' PowerMapFile='/elsewhere/die.map'/></Power2DSourceSet>");
    const QList<QDomElement> sources = document.powerSources("D");
    ASSERT_EQ(sources.size(), 2);
    for (const QDomElement& source : sources)
        EXPECT_EQ(powerMapFileOf(source).toStdString(), folder / "die.map");

    EXPECT_THAT(
        [&] { read("<Power2DSourceSet><Power2DSource Name='P' PowerMapFile='/x/gone.map'/></Power2DSourceSet>"); },
        testing::ThrowsMessage<std::runtime_error>("Unable to locate power map P - file /x/gone.map"));
}

TEST_F(DesignFile, LookUpsKeepTheOrderOfTheFile)
{
    const QuorvaneModelDocument document = read(
        "<SimplifictionOptions><Model ObjectName='U1' Tag='misspelt'/><Model ObjectName='U2'/></SimplifictionOptions>"
        "<SimplificationOptions><Model ObjectName='U1' Tag='right'/></SimplificationOptions>"
        "<MaterialSet><Material Name='Cu' k='390'/></MaterialSet><MaterialSet><Material Name='Cu' k='1'/></MaterialSet>"
        "<TerminalSet><Terminal ObjectName='G'/><TerminalGroup Name='VDD_Group'><Terminal ObjectName='G' NX='4' "
        "Nx='7'/>"
        "<Terminal ObjectName='G' NX='x' Nx='7' Normal='(0, 0 ,1)'/><Terminal ObjectName='G' Nx='7' Normal='0,0,1'/>"
        "</TerminalGroup></TerminalSet>");
    EXPECT_EQ(document.findModel("U1").attribute("Tag"), "right");
    EXPECT_FALSE(document.findModel("U2").isNull());
    EXPECT_EQ(attributeNumber(document.findMaterial("Cu"), "k"), 390);
    const QList<QDomElement> terminals = document.terminals("G");
    ASSERT_EQ(terminals.size(), 3);
    EXPECT_EQ(gridCountX(terminals[0]), 4);
    EXPECT_EQ(gridCountX(terminals[1]), 0);
    EXPECT_EQ(gridCountX(terminals[2]), 7);
    EXPECT_EQ(normal(terminals[1]), (Vec3{0, 0, 1}));
    EXPECT_EQ(normal(terminals[2]), Vec3{});
    EXPECT_EQ(terminalGroupName(terminals[0]), "VDD_Group");
}

TEST(DesignElements, PositionsAndDiameters)
{
    QDomDocument document;
    QDomElement ball = document.createElement("SolderBall");
    const std::pair<const char*, Vec3> positions[] = {
        {"1,2,0.5", {1, 2, 0.5}}, {"1,,3", {1, 0, 3}}, {"1,2", {}}, {"1,2,3,4", {}}};
    for (const auto& [text, expected] : positions) {
        ball.setAttribute("position", text);
        EXPECT_EQ(ballPosition(ball), expected) << text;
    }
    ball.setAttribute("d1", "0.3");
    ball.setAttribute("d2", "0.35");
    EXPECT_EQ(ballDiameter(ball), 0);
    ball.setAttribute("dmax", "0.4");
    EXPECT_EQ(ballDiameter(ball), 0.3);
}

TEST_F(DesignFile, PiecesMustBeLevelAndHaveNodes)
{
    const auto tree = [&](const std::string& nodes) {
        buildObjectTree(
            read("<GEOMSet><Geom Name='A' ObjectName='A' Type='Die' dz='1'>" + nodes + "</Geom></GEOMSet>"));
    };
    EXPECT_NO_THROW(
        tree("<node x='0' y='0' z='1'/><node x='1' y='0' z='1.0000005'/><node x='1' y='1' z='0.9999995'/>"));
    EXPECT_THAT([&] { tree("<node x='0' y='0' z='1'/><node x='1' y='0' z='1.00001'/><node x='1' y='1' z='1'/>"); },
                testing::ThrowsMessage<std::runtime_error>("Z variation"));
    EXPECT_THAT([&] { tree(""); }, testing::ThrowsMessage<std::runtime_error>("Geom A has no nodes"));
}

TEST_F(DesignFile, PackagesAndPartsNestOnTheirBoards)
{
    const QuorvaneModelDocument document =
        read("<GEOMSet>" + geom("B", "Board", "PCB", 0, 0, 40, 20, 0, 1.6) +
             geom("S", "U1", "Package", 10, 5, 20, 11, 1.6, 0.4) + geom("D", "U1_JB", "Die", 12, 6, 18, 10, 2, 0.3) +
             geom("M", "U1_JC", "Mold", 10, 5, 20, 11, 2.3, 0.5) + geom("R", "R9", "Die", 30, 2, 32, 4, 1.6, 0.5) +
             geom("X", "Loose", "Die", 100, 100, 101, 101, 0, 1) +
             "</GEOMSet><SimplificationOptions><Model ObjectName='Board'/></SimplificationOptions>"
             "<SolderBallSet><SolderBall Name='b1' position='12,6,1.6' d1='0.3' d2='0.3' dmax='0.3' ht='0.2'/>"
             "<SolderBall Name='b2' position='200,6,1.6' d1='0.3' d2='0.3' dmax='0.3' ht='0.2'/></SolderBallSet>");
    const QuorvaneObjects objects = buildObjectTree(document);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0]->part()->kind(), PartKind::Simplified);
    EXPECT_EQ(objects[1]->part()->name(), "X");
    EXPECT_EQ(objects[2]->part()->name(), "b2");

    const auto& onBoard = objects[0]->children();
    ASSERT_EQ(onBoard.size(), 2u);
    const auto* package = dynamic_cast<const QuorvaneCompositeGeometryObject*>(onBoard[0]->part());
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(package->typeName(), "Package");
    ASSERT_EQ(package->children().size(), 2u); // its group of three pieces, and the ball that it holds
    const auto* group = dynamic_cast<const QuorvaneCompositeGeometryObject*>(package->children()[0].get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->children().size(), 3u);
    EXPECT_EQ(package->children()[1]->name(), "b1");
    EXPECT_EQ(onBoard[1]->part()->name(), "R");
    EXPECT_EQ(onBoard[1]->parent(), objects[0].get());
}

TEST_F(DesignFile, LayersOrderByBaseHeight)
{
    const QuorvaneModelDocument document =
        read("<GEOMSet>" + geom("a", "P", "PCB", 0, 0, 1, 1, 1, 1) + geom("b", "P", "PCB", 0, 0, 1, 1, 0, 1) +
             geom("c", "P", "PCB", 1, 0, 2, 1, 1, 1) + geom("d", "P", "PCB", 0, 0, 1, 1, 0.5, 0.5) +
             "</GEOMSet><SimplificationOptions><Model ObjectName='P'/></SimplificationOptions>");
    const QuorvaneObjects objects = buildObjectTree(document);
    ASSERT_EQ(objects.size(), 1u);
    const auto& board = dynamic_cast<const QuorvaneSimplifiedLayeredPart&>(*objects[0]->part());
    ASSERT_EQ(board.layerCount(), 3u);
    EXPECT_EQ(board.layer(0)->part(0)->name(), "b");
    EXPECT_EQ(board.layer(1)->part(0)->name(), "d");
    EXPECT_EQ(board.layer(2)->size(), 2u);
    // The two pieces of the top layer meet along an edge, and make one body.
    EXPECT_NE(board.layer(2)->geometry().geometry, nullptr);
    EXPECT_EQ(board.layer(2)->geometry().bound.getHigh(), (Vec3{2, 1, 1}));
}

/// A part's frame starts at the low corner of its body, and the placement carries the offset.
TEST(DesignParts, PartsLieAtTheLowCornersOfTheirBodies)
{
    QDomDocument document;
    const auto piece = [&](double x0, double y0, double z) {
        QDomElement geom = document.createElement("Geom");
        geom.setAttribute("dz", "1");
        for (const auto& [x, y] : {std::pair(x0, y0), {x0 + 2, y0}, {x0 + 2, y0 + 1}, {x0, y0 + 1}}) {
            QDomElement node = document.createElement("node");
            node.setAttribute("x", x);
            node.setAttribute("y", y);
            node.setAttribute("z", z);
            geom.appendChild(node);
        }
        return geom;
    };
    QDomElement ball = document.createElement("SolderBall");
    ball.setAttribute("position", "1,2,0.5");
    ball.setAttribute("d1", "0.3");
    ball.setAttribute("d2", "0.35");
    ball.setAttribute("dmax", "0.4");
    ball.setAttribute("ht", "0.2");

    const QuorvaneBasicPart raised(piece(2, 3, 5), {}, {}, {}), atOrigin(piece(0, 0, 0), {}, {}, {});
    const QuorvaneSolderBall solder(ball, {});
    const struct {
        const QuorvanePart& part;
        Vec3 low, size;
    } cases[] = {
        {raised, {2, 3, 5}, {2, 1, 1}}, {atOrigin, {}, {2, 1, 1}}, {solder, {0.85, 1.85, 0.5}, {0.3, 0.3, 0.2}}};
    for (const auto& [part, low, size] : cases) {
        const QuorvanePlacedGeometry& placed = part.geometry();
        ASSERT_NE(placed.geometry, nullptr);
        EXPECT_EQ(placed.bound.getLow(), Vec3{}) << low.x;
        EXPECT_LT(distance(placed.bound.getSize(), size), 1e-12) << low.x;
        EXPECT_LT(distance(placed.transform.getTranslation(), low), 1e-12) << low.x;
    }
    EXPECT_TRUE(atOrigin.geometry().transform.isIdentity());
}

/// Records the walk of a tree of objects, or of the layers of a part.
class Walk : public QuorvaneObjectVisitorConst, public QuorvanePartVisitorConst {
public:
    explicit Walk(bool descend) : descend(descend) {}
    bool visitChildren() const override { return descend; }
    bool visitChildren(const QuorvanePart&) override { return descend; }
    void visit(const QuorvaneObject& object) override { seen.push_back(object.part()->name().toStdString()); }
    void visit(const QuorvaneSolderBall&) override { seen.push_back("ball"); }
    void visit(const QuorvaneCompositeGeometryObject&) override { seen.push_back("composite"); }
    void visit(const QuorvaneSimplifiedLayerPart&) override { seen.push_back("layer"); }
    void visit(const QuorvaneSimplifiedLayeredPart&) override { seen.push_back("layered"); }
    void visit(const QuorvaneBasicPart& part) override { seen.push_back(part.name().toStdString()); }

    const bool descend;
    std::vector<std::string> seen;
};

/// A part that counts how often its geometry is built.
class CountedPart final : public QuorvanePartBase {
public:
    explicit CountedPart(const char* name) : label(name) {}
    PartKind kind() const override { return PartKind::Basic; }
    QString name() const override { return label; }
    QString objectName() const override { return label; }
    QString typeName() const override { return {}; }
    void accept(QuorvanePartVisitorConst&) const override {}

    const QString label;
    mutable int builds = 0;

protected:
    QuorvanePlacedGeometry buildGeometry() const override
    {
        ++builds;
        return {};
    }
};

TEST_F(DesignFile, WalksGoParentsFirstAndStopWhereTheVisitorSays)
{
    const auto object = [](const char* name) {
        return std::make_unique<QuorvaneObject>(std::make_unique<CountedPart>(name));
    };
    auto top = object("A"), first = object("B");
    first->addChild(object("D"));
    EXPECT_EQ(first->children()[0]->parent(), first.get());
    top->addChild(std::move(first));
    top->addChild(object("C"));
    Walk all(true), none(false);
    top->accept(all);
    top->accept(none);
    EXPECT_EQ(all.seen, (std::vector<std::string>{"A", "B", "D", "C"}));
    EXPECT_EQ(none.seen, std::vector<std::string>{"A"});

    // The geometry is built on first use, and again only when asked.
    const auto& counted = static_cast<const CountedPart&>(*top->part());
    top->geometry();
    top->geometry();
    EXPECT_EQ(counted.builds, 1);
    counted.rebuildGeometry();
    EXPECT_EQ(counted.builds, 2);

    // Layers that cannot become one body leave the box round them all; the walk of a part's layers stops likewise.
    const QuorvaneModelDocument document =
        read("<GEOMSet>" + geom("a", "P", "PCB", 0, 0, 1, 1, 0, 1) + geom("b", "P", "PCB", 0, 0, 1, 1, 5, 1) +
             "</GEOMSet><SimplificationOptions><Model ObjectName='P'/></SimplificationOptions>");
    const QuorvaneObjects objects = buildObjectTree(document);
    ASSERT_EQ(objects.size(), 1u);
    const QuorvanePart& layered = *objects[0]->part();
    const QuorvanePlacedGeometry& placed = layered.geometry();
    EXPECT_EQ(placed.geometry, nullptr);
    EXPECT_LT(distance(placed.bound.getSize(), Vec3{1, 1, 6}), 1e-9);
    Walk layers(true), topOnly(false);
    layered.accept(layers);
    layered.accept(topOnly);
    EXPECT_EQ(layers.seen, (std::vector<std::string>{"layered", "layer", "a", "layer", "b"}));
    EXPECT_EQ(topOnly.seen, std::vector<std::string>{"layered"});
}

// A composite is named after its first part, gives its walk to its children, and unites their geometries anew once
// it has taken another.
TEST(DesignParts, ACompositeTakesItsFirstPartsNamesAndRebuildsWhenItGrows)
{
    const QuorvaneCompositeGeometryObject empty(nullptr);
    EXPECT_TRUE(empty.objectName().isEmpty() && empty.typeName().isEmpty() && empty.children().empty());
    EXPECT_EQ(empty.geometry().geometry, nullptr);

    QuorvaneCompositeGeometryObject group(std::make_unique<QuorvaneCompositeGeometryObject>("U1", "Package"));
    EXPECT_EQ(group.typeName(), "Package");
    EXPECT_EQ(group.name(), "U1");
    EXPECT_EQ(group.kind(), PartKind::Composite);
    EXPECT_EQ(group.children()[0]->parent(), &group);

    group.geometry();
    auto later = std::make_unique<CountedPart>("later");
    const CountedPart& added = *later;
    group.addChild(std::move(later));
    EXPECT_EQ(added.parent(), &group);
    group.geometry();
    EXPECT_EQ(added.builds, 1);

    Walk all(true), none(false);
    group.accept(all);
    group.accept(none);
    EXPECT_EQ(all.seen, (std::vector<std::string>{"composite", "composite"}));
    EXPECT_EQ(none.seen, std::vector<std::string>{"composite"});
}

TEST(DesignElements, ObjectNamesDropJointSuffixes)
{
    QDomDocument document;
    QDomElement element = document.createElement("Geom");
    const std::pair<const char*, const char*> names[] = {
        {"U1_JB", "U1"}, {"U1_JC", "U1"}, {"A_JB_B_JC", "A_B"}, {"X_JBY", "X_JBY"}, {"u1_jb", "u1_jb"}};
    for (const auto& [given, expected] : names) {
        element.setAttribute("ObjectName", given);
        EXPECT_EQ(objectNameOf(element), expected);
    }
}

} // namespace
} // namespace Quorvane
