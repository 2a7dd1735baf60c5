#pragma once

#include "Support/BoxGrid.h"
#include "Support/Records.h"
#include "Support/TestAttributeContext.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <gmock/gmock.h>

namespace Ventrix {

/// Adds the faces on one side (0 low, 1 high) of some cells to a composite, as a new region.
inline FaceRegion& addSides(CompositeRegion& parent, std::string name, const ComputationalGrid& grid,
                            const std::vector<int>& cells, int axis, int side)
{
    auto& region = parent.add<FaceRegion>(std::move(name));
    for (int face = 0; face < grid.faceCount(); ++face)
        for (const int cell : cells)
            if (grid.faceDirection(face) == axis && grid.faceCell(face, 1 - side) == cell)
                region.AddFace(face, cell);
    region.regionId = parent.regionId;
    return region;
}

inline void prepare(RegionCntrl& regions, ComputationalGrid& grid)
{
    regions.numberRegions();
    regions.setGrid(grid);
    regions.rebuildRegionLists();
    regions.updateRegionSizes();
}

/// Cells 0 to 3 and 4 to 7 are two rows along x, 1 m and 3 m wide; every cell is 1 m long and high.
inline MultiLevelGrid twoRows()
{
    return Support::boxGrid({4, 2, 1}, {4, 4, 1}, {1, 3, 1});
}

class RegionFixture : public testing::Test {
protected:
    MultiLevelGrid grid = twoRows();
    Support::TestAttributeContext context;
    RegionCntrl regions;
    CompositeRegion& top = regions.topRegion();

    /// The low x sides of the cells.
    FaceRegion& faces(CompositeRegion& parent, std::string name, const std::vector<int>& cells = {0, 4})
    {
        return addSides(parent, std::move(name), grid, cells, 0, 0);
    }

    template <class T>
    T& give(Region& region)
    {
        T& attribute = context.add<T>();
        region.attach(attribute);
        return attribute;
    }

    void finish()
    {
        prepare(regions, grid);
        context.regions = regions.allRegions;
    }
};

template <class List>
std::vector<std::string> namesOf(const List& regions)
{
    std::vector<std::string> names;
    for (const Region* region : regions)
        names.push_back(region->name);
    return names;
}

} // namespace Ventrix
