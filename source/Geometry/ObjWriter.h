#pragma once

#include "CFDGeometry/Shapes/Triangle.h"

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

namespace Geometry {

class Part;

/// One body of an OBJ file: a named group of triangles, in m, with the material of the MTL file that colours it.
struct ObjObject {
    std::string name;
    std::string material;
    std::vector<CFDGeometry::Triangle> triangles;
};

/// A flat colour of the MTL file; each component from 0 to 1.
struct ObjMaterial {
    std::string name;
    std::array<double, 3> diffuse{0.7, 0.7, 0.7};
};

/// What a pair of OBJ and MTL files holds.
struct ObjScene {
    std::vector<ObjObject> objects;
    std::vector<ObjMaterial> materials;
};

/// One object for each part of the tree that has a shape, its own included, in room coordinates and named after its
/// entity (blanks become underscores), and one material for each entity type among them.
ObjScene objSceneOf(const Part& root);

/// The OBJ text, which names `materialLibrary` (a file name beside it) as its MTL file. Coordinates are written in
/// full precision, so that a reader finds the very bounds of the parts.
void writeObj(std::ostream& out, const ObjScene& scene, const std::string& materialLibrary);
void writeMtl(std::ostream& out, const ObjScene& scene);

/// The MTL file of an OBJ file: its path with ".mtl" in place of its extension.
std::string materialFilePath(const std::string& objPath);
/// Writes the OBJ file and its MTL file, each whole or not at all. Throws std::runtime_error, which names the file.
void writeObjFiles(const ObjScene& scene, const std::string& objPath);

} // namespace Geometry
