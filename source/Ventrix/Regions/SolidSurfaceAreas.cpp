#include "Ventrix/Regions/SolidSurfaceAreas.h"

#include "Foundation/FileSystem/File.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Store/ProjectStore.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace Ventrix {
namespace {

using CFDGeometry::MeshSurface;

/// The pieces of a true surface, by the cell that they lie in.
class SurfacePieces {
public:
    explicit SurfacePieces(const MeshSurface& surface)
    {
        for (int face = 0; face < std::ssize(surface.faces); ++face)
            if (const auto normal = surface.faceNormal(face); normal && surface.faceIds[face] >= 0)
                pieces_[surface.faceIds[face]].push_back({surface.faceArea(face), *normal});
    }

    /// The mean by area of the normals in a cell that have a part along `direction`. It is not of unit length.
    std::optional<Vector> meanNormal(int cell, const Vector& direction) const
    {
        double area = 0;
        Vector sum;
        if (const auto found = pieces_.find(cell); found != pieces_.end())
            for (const Piece& piece : found->second)
                if (dot(piece.normal, direction) > 0) {
                    area += piece.area;
                    sum += piece.area * piece.normal;
                }
        return area > 0 ? std::optional(sum / area) : std::nullopt;
    }

private:
    struct Piece {
        double area;
        Vector normal;
    };

    std::unordered_map<int, std::vector<Piece>> pieces_;
};

/// Returns the area of the region's faces, each projected onto the true surface.
double setFaceNormals(FaceRegion& region, const SurfacePieces& pieces)
{
    const ComputationalGrid& grid = *region.grid;
    region.faceNormals.resize(region.faces.size());
    double projectedArea = 0;
    for (int i = 0; i < region.size(); ++i) {
        const int face = region.faces[i], cell = region.cells[i], axis = grid.faceDirection(face);
        // Only a face on the edge of the domain, with no cell across it, is passed over. The solve closes every face
        // beside a solid cell to the flow, so passing over the closed faces would pass over the whole surface.
        if (!grid.isBoundaryFace(face)) {
            Vector outwards;
            outwards[axis] = grid.faceSign(face, cell);
            const auto own = pieces.meanNormal(cell, outwards);
            region.faceNormals[i] =
                own ? *own : pieces.meanNormal(grid.neighbourAcrossFace(face, cell), outwards).value_or(outwards);
        }
        projectedArea += std::abs(region.faceNormals[i][axis]) * grid.faceArea(face);
    }
    if (projectedArea == 0)
        region.faceNormals.clear();
    return projectedArea;
}

} // namespace

std::optional<MeshSurface> readTrueSurface(const ModelContext& project, int objectIndex)
{
    if (objectIndex < 0)
        return std::nullopt;
    const std::string path = project.GetStore().geometryStore().getGeometryFileName(objectIndex);
    if (!FileSystem::File::exists(path))
        return std::nullopt;
    MeshSurface surface;
    surface.readFile(path);
    surface.faceIds.resize(surface.faces.size(), -1);
    const int cellCount = project.GetComputationalGridPtr()->cellCount();
    std::ranges::replace_if(
        surface.faceIds, [&](int cell) { return cell < 0 || cell >= cellCount; }, -1);
    return surface;
}

void adjustSolidSurfaceAreas(ModelContext& project)
{
    RegionCntrl& control = project.GetRegionCntrl();
    if (Mpi::isParallel()) {
        control.readAreaFractions(project.GetStore().getRegAreaFractionFileName());
        return;
    }

    std::vector<FaceRegion*> adjusted;
    std::set<int> done; // an object may have several volumes
    for (const VolumeRegion* solid : control.type1MaterialRegions) {
        const int object = control.findRegionIndex(solid->regionId);
        const auto surface = done.insert(object).second ? readTrueSurface(project, object) : std::nullopt;
        if (!surface)
            continue;
        const SurfacePieces pieces(*surface);
        const std::size_t first = adjusted.size();
        double projectedArea = 0;
        for (FaceRegion* region : control.faceRegionsOf(object, false)) {
            projectedArea += setFaceNormals(*region, pieces);
            if (region->HasFaceNormals())
                adjusted.push_back(region);
        }
        for (FaceRegion* region : std::span(adjusted).subspan(first))
            region->scaleB = static_cast<float>(std::min(surface->totalArea() / projectedArea, 1.0));
    }
    if (!adjusted.empty())
        control.faceNormalRegions = std::move(adjusted);
}

} // namespace Ventrix
