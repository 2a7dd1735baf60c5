#include "Geometry/ObjWriter.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityLoader.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <sstream>

using namespace EntityModel;
using namespace Geometry;

namespace {

/// Python's reading of an OBJ file: for each object, its material and the bound of its vertices.
constexpr const char* objReader = R"(
import sys
objects, vertices, name, faces = [], [], None, {}
materials = set(l.split()[1] for l in open(sys.argv[1][:-4] + '.mtl') if l.startswith('newmtl '))
for line in open(sys.argv[1]):
    w = line.split()
    if not w: continue
    if w[0] == 'o': objects.append([line[2:].rstrip('\n'), None, []])
    elif w[0] == 'usemtl': objects[-1][1] = w[1]; assert w[1] in materials
    elif w[0] == 'v': vertices.append([float(x) for x in w[1:4]])
    elif w[0] == 'f': objects[-1][2] += [vertices[int(c.split('/')[0]) - 1] for c in w[1:]]
for name, material, points in objects:
    low = ['%.17g' % min(p[i] for p in points) for i in range(3)]
    high = ['%.17g' % max(p[i] for p in points) for i in range(3)]
    print(name, '|', material, *low, *high)
)";

} // namespace

TEST(ObjWriter, WritesEachPartWithItsBoundAndAMaterialPerType)
{
    const EntityPtr root = EntityLoader(modelDataFactory())
                               .parseModel(R"(<Room_Project><Room Name="Hall" Width="12" Height="3" Depth="9">
        <Cabinet Name="A 01" X_Location="2" Z_Location="3" Angle="90" Width="0.6" Height="2" Depth="1.2"/>
        <Cabinet Name="A02" X_Location="2.6" Z_Location="3" Width="0.6" Height="2" Depth="1.2"/>
        <Column Name="Pillar" Shape="Cylinder" Diameter="1" X_Location="6" Z_Location="6" Origin_Point="Centre"/>
        <Solid_Obstruction Name="Wedge" Shape="Polygon" Outline="8,1, 10,1, 10,2" Height="1" Angle="33"/>
        <Sensor Name="Probe" X_Location="1" Y_Location="2" Z_Location="3"/>
      </Room></Room_Project>)")
                               .root;
    RoomConstructor::RoomGeometryBuilder builder;
    const Part& project = builder.buildPart(*root);

    const Support::TempDir dir;
    const ObjScene scene = objSceneOf(project);
    writeObjFiles(scene, dir / "hall.obj");
    const std::vector<Part*> parts = project.findChildrenOfTypes({Room_t, Cabinet_t, Column_t, Solid_Obstruction_t});
    const Support::ProcessResult read = Support::run({"/usr/bin/python3", "-c", objReader, dir / "hall.obj"});
    ASSERT_EQ(read.exitCode, 0) << read.output;
    EXPECT_EQ(scene.materials.size(), 4u); // the sensor has no shape

    std::istringstream lines(read.output);
    std::string line;
    for (const Part* part : parts) {
        ASSERT_TRUE(std::getline(lines, line));
        const std::size_t bar = line.find(" | ");
        ASSERT_NE(bar, std::string::npos) << line;
        std::string name = part->getEntity().getName();
        std::ranges::replace(name, ' ', '_');
        EXPECT_EQ(line.substr(0, bar), name);
        std::istringstream fields(line.substr(bar + 3));
        std::string material;
        Vec3 low, high;
        fields >> material >> low.x >> low.y >> low.z >> high.x >> high.y >> high.z;
        EXPECT_EQ(material, part->getType().getElementName());
        const Bound bound = part->getBound();
        EXPECT_LT(distance(low, bound.getLow()) + distance(high, bound.getHigh()), 1e-12) << line;
    }
    EXPECT_FALSE(std::getline(lines, line)) << line;
}
