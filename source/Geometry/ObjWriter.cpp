#include "Geometry/ObjWriter.h"

#include "Foundation/FileSystem/Path.h"
#include "Foundation/Zip/OutputFile.h"
#include "Geometry/Part.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <ostream>

namespace Geometry {

namespace {

/// A name as one word of the file: readers end a statement at the line's end, and take names up to a blank.
std::string oneWord(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == ' ' || c == '\t')
            c = '_';
    return text;
}

/// A colour that stays the same for a type from run to run, light enough for the shading of a viewer.
std::array<double, 3> colourOf(const std::string& type)
{
    // FNV-1a, because std::hash may differ between builds.
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : type)
        hash = (hash ^ c) * 16777619u;
    std::array<double, 3> colour{};
    for (std::size_t i = 0; i < 3; ++i)
        colour[i] = 0.35 + 0.6 * static_cast<double>((hash >> (8 * i)) & 0xff) / 255.0;
    return colour;
}

void addParts(const Part& part, ObjScene& scene)
{
    if (part.getGeometry()) {
        const std::string material = oneWord(part.getType().getElementName());
        std::string name = part.getEntity().getName();
        scene.objects.push_back(
            {oneWord(name.empty() ? part.getType().getName() : name), material, part.getTriangles()});
        if (std::ranges::none_of(scene.materials, [&](const ObjMaterial& m) { return m.name == material; }))
            scene.materials.push_back({material, colourOf(material)});
    }
    for (const std::unique_ptr<Part>& child : part.getChildren())
        addParts(*child, scene);
}

} // namespace

ObjScene objSceneOf(const Part& root)
{
    ObjScene scene;
    addParts(root, scene);
    return scene;
}

void writeObj(std::ostream& out, const ObjScene& scene, const std::string& materialLibrary)
{
    out << "mtllib " << materialLibrary << '\n';
    std::size_t vertices = 0;
    std::size_t normals = 0;
    for (const ObjObject& object : scene.objects) {
        out << "o " << object.name << '\n';
        out << "usemtl " << object.material << '\n';
        for (const CFDGeometry::Triangle& triangle : object.triangles) {
            for (const CFDGeometry::Point& p : triangle.corners())
                out << fmt::format("v {} {} {}\n", p.x, p.y, p.z);
            const CFDGeometry::Vector n = triangle.unitNormal();
            out << fmt::format("vn {} {} {}\n", n.x, n.y, n.z);
            ++normals;
            out << fmt::format("f {0}//{3} {1}//{3} {2}//{3}\n", vertices + 1, vertices + 2, vertices + 3, normals);
            vertices += 3;
        }
    }
}

void writeMtl(std::ostream& out, const ObjScene& scene)
{
    for (const ObjMaterial& material : scene.materials) {
        const auto& [r, g, b] = material.diffuse;
        out << "newmtl " << material.name << '\n'
            << fmt::format("Ka {} {} {}\nKd {} {} {}\n", r / 4, g / 4, b / 4, r, g, b) << "Ks 0 0 0\nd 1\nillum 1\n\n";
    }
}

std::string materialFilePath(const std::string& objPath)
{
    return FileSystem::Path::stripExtension(objPath) + ".mtl";
}

void writeObjFiles(const ObjScene& scene, const std::string& objPath)
{
    const std::string mtlPath = materialFilePath(objPath);
    FileSystem::OutputFile obj(objPath);
    writeObj(obj, scene, FileSystem::Path::getLastToken(mtlPath));
    FileSystem::OutputFile mtl(mtlPath);
    writeMtl(mtl, scene);
    mtl.commit();
    obj.commit();
}

} // namespace Geometry
