#pragma once

#include "CFDGeometry/Surfaces/TriangleSurface.h"

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace RayTracing {

/// Triangulated surfaces, one for each region. A triangle radiates, and is seen, on the side of its normal only.
class RayTracerGeometry {
public:
    struct Surface {
        int regionId = -1;
        std::string name;
        double emissivity = 1;
        CFDGeometry::TriangleSurface surface;
        /// Its reflections in planes of symmetry: they are seen as the surface, but send no rays.
        std::vector<CFDGeometry::Triangle> images;
    };

    /// A ".mobj" file, which holds no emissivities. A missing file is an empty geometry; a malformed one throws.
    static RayTracerGeometry Read(const std::string& path);
    /// The images are written as a part of their surface.
    void Write(const std::string& path) const;

    /// Triangles of a region that is there already join its surface, which keeps its name and emissivity.
    void addSurface(int regionId, std::span<const CFDGeometry::Triangle> triangles, std::string name,
                    double emissivity);
    /// Reflects all that is there, earlier images too.
    void addMirrorImages(const CFDGeometry::Plane& plane);

    const std::vector<Surface>& surfaces() const { return surfaces_; }
    std::size_t getNumSurfaces() const { return surfaces_.size(); }
    bool empty() const { return surfaces_.empty(); }
    std::uint64_t sizeInBytes() const;

    bool containsRegionId(int regionId) const { return positions_.contains(regionId); }
    /// These two throw `std::out_of_range` for a region that is not there.
    int positionOf(int regionId) const { return positions_.at(regionId); }
    CFDGeometry::TriangleSurface& getTrianglesOfRegion(int regionId) { return surfaces_[positionOf(regionId)].surface; }

    void sortByRegionNumber();
    /// Moves the surfaces that only cast shadows behind the others.
    void partitionZeroEmissivities();

private:
    void updatePositions();

    std::vector<Surface> surfaces_;
    std::unordered_map<int, int> positions_;
};

} // namespace RayTracing
