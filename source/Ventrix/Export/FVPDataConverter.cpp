#include "Ventrix/Export/FVPDataConverter.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/Streams/BinaryIO.h"
#include "Ventrix/Export/PolyhedralMesh.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Store/ProjectStore.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

namespace Ventrix {
namespace {

using CustomStreams::writeBinaryArray;
using Face = PolyhedralMesh::Face;
using PatchType = OpenFoamPatch::Type;

// ---- polyMesh

std::string pointText(const CFDGeometry::Point& point)
{
    return fmt::format("({:g} {:g} {:g})", static_cast<float>(point.x), static_cast<float>(point.y),
                       static_cast<float>(point.z));
}

/// Turned to face away from its owner.
std::string faceText(Face face)
{
    if (face.facesOwner)
        std::swap(face.corners[0], face.corners[2]);
    return fmt::format("4({})", fmt::join(face.corners, " "));
}

std::string patchText(OpenFoamPatch patch)
{
    const char* type = patch.type == PatchType::Inlet    ? "inlet"
                       : patch.type == PatchType::Outlet ? "outlet"
                       : patch.type == PatchType::Wall   ? "wall"
                                                         : "symmetry";
    std::ranges::replace(patch.name, ' ', '_');
    return fmt::format("{}\n{{\n    type {};\n    nFaces {};\n    startFace {};\n}}", patch.name, type, patch.nFaces,
                       patch.startFace);
}

// ---- FVP

template <class... Numbers>
void writeInts(std::ostream& out, Numbers... numbers)
{
    (CustomStreams::writeBinary(out, static_cast<std::int32_t>(numbers)), ...);
}

void writeGrid(std::ostream& out, const PolyhedralMesh& mesh)
{
    writeInts(out, 0, 0, 0, 0, mesh.points.size(), mesh.faces.size(), mesh.cellCount);
    for (int axis = 0; axis < 3; ++axis)
        for (const CFDGeometry::Point& point : mesh.points)
            CustomStreams::writeBinary(out, static_cast<float>(point[axis]));
    for (const auto& [corners, owner, neighbour, facesOwner] : mesh.faces)
        writeInts(out, corners.size(), corners[0], corners[1], corners[2], corners[3], owner, neighbour);
}

void writeRegions(std::ostream& out, const PolyhedralMesh& mesh)
{
    constexpr int faceRegionKind = 3;
    const auto isListed = [](const OpenFoamPatch& patch) { return patch.type != PatchType::Symmetry; };
    writeInts(out, std::ranges::count_if(mesh.patches, isListed));
    for (const OpenFoamPatch& patch : mesh.patches) {
        if (!isListed(patch))
            continue;
        std::vector<int> faces(patch.nFaces), owners;
        std::iota(faces.begin(), faces.end(), patch.startFace);
        for (const int face : faces)
            owners.push_back(mesh.faces[face].owner);

        writeInts(out, patch.name.size());
        out << patch.name;
        writeInts(out, &patch - mesh.patches.data(), faceRegionKind, patch.type, 0, patch.nFaces, patch.nFaces);
        for (const std::vector<int>* list : {&owners, &faces, &owners})
            writeBinaryArray(out, *list);
    }
}

} // namespace

void FVPDataConverter::convert(ModelContext& model, int step, double)
{
    const PolyhedralMesh mesh(*model.GetComputationalGridPtr(), model.GetRegionCntrl());
    writeOpenFoamMesh(model, mesh, step);

    const std::string folder = outputFolder(model) + "/FVP", base = folder + '/' + model.GetStore().getName();
    if (step == finalResult)
        makeEmptyFolder(folder, "fvp");
    writeOrThrow(base + ".ssg", "Failed to open file for fvp grid!\n",
                 [&](std::ostream& out) { writeGrid(out, mesh); });
    writeOrThrow(base + ".ssr", "Failed to open file for fvp regions!\n",
                 [&](std::ostream& out) { writeRegions(out, mesh); });
}

void FVPDataConverter::writeOpenFoamMesh(const ModelContext& model, const PolyhedralMesh& mesh, int step) const
{
    std::string folder = outputFolder(model) + "/OFD";
    if (step == finalResult)
        makeEmptyFolder(folder, "OF");
    for (const std::string name : {"constant", "polyMesh"}) {
        folder += '/' + name;
        if (step == finalResult && !FileSystem::Directory::create(folder))
            throw std::runtime_error("Failed to create " + name + " directory for OF data!\n");
    }

    const auto writeList = [&](const char* name, const auto& items, auto textOf) {
        writeFile(folder + '/' + name, [&](std::ostream& out) {
            out << items.size() << "\n(\n";
            for (const auto& item : items)
                out << std::invoke(textOf, item) << '\n';
            out << ")\n";
        });
    };
    writeList("points", mesh.points, pointText);
    writeList("faces", mesh.faces, faceText);
    writeList("owner", mesh.faces, &Face::owner);
    writeList("neighbour", mesh.faces, &Face::neighbour);
    writeList("boundary", mesh.patches, patchText);
}

} // namespace Ventrix
