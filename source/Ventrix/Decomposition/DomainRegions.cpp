#include "Ventrix/Decomposition/DomainRegions.h"

#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/VolumeRegion.h"

#include <algorithm>

namespace Ventrix {

std::unique_ptr<RegionCntrl> cutRegions(const RegionCntrl& model, const Domain& domain,
                                        const DomainNumbering& numbering)
{
    auto top = std::make_unique<CompositeRegion>(model.topRegion());
    top->SetGrid(model.topRegion().grid); // a copy has none, and plates ask it for their cells
    top->Reset(numbering.renumbering());
    top->SetGrid(domain.grid.get());
    auto own = std::make_unique<RegionCntrl>();
    own->replaceTopRegion(std::move(top));
    own->rebuildRegionLists();
    return own;
}

void zeroFaceValues(RegionCntrl& regions, std::vector<float> FaceRegion::*array)
{
    for (FaceRegion* region : regions.faceRegions)
        (region->*array).assign(region->faces.size(), 0.0f);
}

// Each face takes its value from the domain that owns the region's cell beside it, whatever that value is. Telling a
// value that was set from one that was not by a fill value would pass over a surface that stands at its initial
// temperature, or carries no heat, and keep there what another domain's copy of that face held.
void mergeFaceValues(const Domain& domain, const RegionCntrl& own, RegionCntrl& model,
                     std::vector<float> FaceRegion::*array)
{
    for (const FaceRegion* part : own.faceRegions) {
        FaceRegion* whole = model.region(part->index) ? model.region(part->index)->asFace() : nullptr;
        for (int i = 0, position = -1; whole && i < std::ssize(part->*array); ++i) {
            if (domain.haloCells[part->cells[i]])
                continue;
            position = whole->FindFace(domain.faces[part->faces[i]], domain.cells[part->cells[i]], position);
            (whole->*array).at(position) = (part->*array)[i];
        }
    }
}

void mergeAnisotropicCorrections(const Domain& domain, const RegionCntrl& own, RegionCntrl& model)
{
    for (const VolumeRegion* part : own.anisotropicConductivityRegions) {
        VolumeRegion& whole = *model.region(part->index)->asVolume();
        for (std::size_t axis = 0; axis < part->directionLists.size(); ++axis)
            for (std::size_t i = 0; i < part->directionLists[axis].size(); ++i)
                if (const int cell = part->cells[i]; !domain.haloCells[cell]) {
                    const auto position = std::ranges::lower_bound(whole.cells, domain.cells[cell]);
                    whole.directionLists[axis].at(position - whole.cells.begin()) = part->directionLists[axis][i];
                }
    }
}

} // namespace Ventrix
