#include "CommandRun.h"

// Solids read from STL and OBJ files, judged by admesh and by the volumes of the exported OBJ.

namespace {

/// Python that writes the triangles of two separate cubes, of sides 0.5 m and 0.3 m.
constexpr const char* twoCubes = R"(
def cube(origin, side):
    x, y, z = origin
    corner = lambda i, j, k: (x + i * side, y + j * side, z + k * side)
    quads = [((0,0,0),(0,1,0),(1,1,0),(1,0,0)), ((0,0,1),(1,0,1),(1,1,1),(0,1,1)), ((0,0,0),(1,0,0),(1,0,1),(0,0,1)),
             ((0,1,0),(0,1,1),(1,1,1),(1,1,0)), ((0,0,0),(0,0,1),(0,1,1),(0,1,0)), ((1,0,0),(1,1,0),(1,1,1),(1,0,1))]
    triangles = []
    for quad in quads:
        a, b, c, d = [corner(*q) for q in quad]
        triangles += [(a, b, c), (a, c, d)]
    return triangles
triangles = cube((1, 0, 1), 0.5) + cube((3, 0.2, 2), 0.3)
with open('two.stl', 'w') as stl:
    stl.write('solid two\n')
    for t in triangles:
        stl.write('facet normal 0 0 0\nouter loop\n' + ''.join('vertex %r %r %r\n' % v for v in t) + 'endloop\nendfacet\n')
    stl.write('endsolid two\n')
with open('two.obj', 'w') as obj:
    for t in triangles:
        obj.write(''.join('v %r %r %r\n' % v for v in t))
    obj.write(''.join('f %d %d %d\n' % (3 * i + 1, 3 * i + 2, 3 * i + 3) for i in range(len(triangles))))
print('ok')
)";

/// The volume of each object of an OBJ file whose name begins with the text given, by the divergence theorem, to the
/// six decimals of admesh: CAD readers, as STL files, keep their corners as floats.
constexpr const char* objVolumes = R"(
import sys
vertices, volumes, name = [], {}, None
for line in open('hall.obj'):
    w = line.split()
    if not w: continue
    if w[0] == 'o': name = w[1]
    elif w[0] == 'v': vertices.append([float(x) for x in w[1:4]])
    elif w[0] == 'f' and name.startswith(sys.argv[1]):
        a, b, c = [vertices[int(x.split('/')[0]) - 1] for x in w[1:4]]
        volumes[name] = volumes.get(name, 0) + (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0])
                                               + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6
print(' '.join('%s=%.6f' % (k, abs(v)) for k, v in sorted(volumes.items())))
)";

} // namespace

class CadImport : public CommandRun {
protected:
    CadImport()
    {
        write("hall.xml", Support::exampleText("data-hall.xml"));
        python(twoCubes);
    }

    std::string admeshVolume(const std::string& file) const
    {
        const std::string report = printed({"admesh", path(file)});
        const std::size_t at = report.find("Volume   :");
        return at == std::string::npos ? report : report.substr(at + 10, report.find('\n', at) - at - 10);
    }
};

TEST_F(CadImport, TwoSeparateCubesBecomeTwoObstructionsOfTheirVolumes)
{
    EXPECT_THAT(run(0, {command("Import 3D CAD", "'modelFilename': 'hall.xml', 'cadFilename': 'two.stl', 'xLocation': "
                                                 "500, 'locationUnits': 'mm', 'rotationOrder': 'XYZ'"),
                        command("Export OBJ", "'objFilename': 'hall.obj'")}),
                HasSubstr("Subdivided into 2 parts."));
    EXPECT_EQ(xpath("hall.xml", "count(//Solid_Obstruction)"), "2");
    EXPECT_EQ(xpath("hall.xml", "string(//Solid_Obstruction[Identification/Name='two 2']/Placement/X_Location)"),
              "3500 mm");
    EXPECT_EQ(xpath("hall.xml", "string(//Solid_Obstruction[Identification/Name='two 2']/Placement/Rotation_Order)"),
              "XYZ");
    EXPECT_EQ(
        xpath("hall.xml", "string(//Solid_Obstruction[Identification/Name='two 2']/Placement/Rotation_Mechanism)"),
        "Ordered");
    EXPECT_THAT(admeshVolume("hall/ImportedGeometry/two 1.stl"), HasSubstr("0.125000"));
    EXPECT_THAT(admeshVolume("hall/ImportedGeometry/two 2.stl"), HasSubstr("0.027000"));
    EXPECT_EQ(python(objVolumes, {"two"}), "two_1=0.125000 two_2=0.027000");

    // Kept as solid definitions, the parts stay where their triangles lie, whatever the placement options say.
    write("hall.xml", Support::exampleText("data-hall.xml"));
    run(0, {command("Import 3D CAD", "'modelFilename': 'hall.xml', 'cadFilename': 'two.stl', 'convertSolids': false, "
                                     "'xLocation': 500, 'locationUnits': 'mm'")});
    EXPECT_EQ(xpath("hall.xml", "count(//Solid_Obstruction)"), "0");
    EXPECT_EQ(xpath("hall.xml", "count(//Solid_Definition)"), "2");
    EXPECT_EQ(xpath("hall.xml", "string(//Solid_Definition[Identification/Name='two 2']/Placement/X_Location)"), "3 m");

    // A binary STL and an OBJ, which is not split.
    write("hall.xml", Support::exampleText("data-hall.xml"));
    printed({"admesh", "-b", path("binary.stl"), path("two.stl")});
    run(0, {command("Import 3D CAD", "'modelFilename': 'hall.xml', 'cadFilename': 'binary.stl'"),
            command("Import 3D CAD", "'cadFilename': 'two.obj'"), command("Export OBJ", "'objFilename': 'hall.obj'")});
    EXPECT_EQ(python(objVolumes, {"binary"}), "binary_1=0.125000 binary_2=0.027000");
    EXPECT_EQ(python(objVolumes, {"two"}), "two=0.152000");

    // Another file of the same name gets files of its own: those of the first import keep their solids.
    write("other/two.stl",
          "solid tetra\n"
          "facet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 0 1 0\nvertex 1 0 0\nendloop\nendfacet\n"
          "facet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 0 1\nendloop\nendfacet\n"
          "facet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 0 0 1\nvertex 0 1 0\nendloop\nendfacet\n"
          "facet normal 0 0 0\nouter loop\nvertex 1 0 0\nvertex 0 1 0\nvertex 0 0 1\nendloop\nendfacet\n"
          "endsolid tetra\n");
    run(0, {command("Import 3D CAD", "'modelFilename': 'hall.xml', 'cadFilename': 'other/two.stl'")});
    EXPECT_THAT(admeshVolume("hall/ImportedGeometry/two.stl"), HasSubstr("0.152000"));
    EXPECT_THAT(admeshVolume("hall/ImportedGeometry/two_2.stl"), HasSubstr("0.166667"));
    EXPECT_EQ(xpath("hall.xml", "string((//Solid_Obstruction[Identification/Name='two'])[2]/Geometry/STL_File)"),
              "hall/ImportedGeometry/two_2.stl");
}

TEST_F(CadImport, WhatItCannotReadChangesNothing)
{
    const std::string hall = read("hall.xml");
    write("part.step", "ISO-10303-21;");
    write("empty.stl", "solid empty\nendsolid empty\n");
    const std::tuple<std::string, std::string> cases[] = {
        {"'cadFilename': 'part.step'", "Error: No CAD reader for .step"},
        {"'cadFilename': 'empty.stl'", "Error: Failed to read any triangles from "},
        {"'cadFilename': 'two.stl', 'locationUnits': 'furlong'", "Error: Unknown locationUnits furlong"},
        {"'cadFilename': 'two.stl', 'rotationOrder': 'XQZ'", "Error: Failed to set rotation. "},
        {"", "Error: CAD file not specified.\n1>    Error: CAD file does not exist."},
    };
    for (const auto& [options, error] : cases)
        EXPECT_THAT(
            run(1, {command("Import 3D CAD", "'modelFilename': 'hall.xml'" + (options.empty() ? "" : ", " + options))}),
            HasSubstr(error));
    EXPECT_EQ(read("hall.xml"), hall);
    // Nor are the solids of a failed import left behind.
    EXPECT_TRUE(std::filesystem::is_empty(path("hall/ImportedGeometry")));

    // Nor the obstructions that it placed before it failed to turn one: a later save of the run holds none of them.
    run(1, {command("Import 3D CAD", "'modelFilename': 'hall.xml', 'cadFilename': 'two.stl', 'rotationOrder': 'XQZ', "
                                     "'abortOnFail': false"),
            command("Save Model As", "'newFilename': 'after.xml', 'saveAsASCIIXML': true")});
    EXPECT_EQ(xpath("after.xml", "count(//Solid_Obstruction)"), "0");

    // Without a model there is nothing to import into, and no folder for its solids is made anywhere.
    EXPECT_THAT(run(1, {command("Import 3D CAD", "'cadFilename': 'two.stl'")}),
                HasSubstr("Error: Need to specify a model file."));
    EXPECT_FALSE(std::filesystem::exists(root / "user/Orvix/CADCache"));
}
