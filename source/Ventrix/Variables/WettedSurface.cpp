#include "Ventrix/Variables/WettedSurface.h"

#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/VolumeRegion.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

FixConcentration* evaporationOf(const Region& region)
{
    FixConcentration* source = region.FindFixConcentration(static_cast<int>(FixConcentration::Type::Humidity));
    return source && source->option == FixConcentration::Option::Evaporation ? source : nullptr;
}

WettedSurface::WettedSurface(const Region& region, const SolutionMatrix& matrix) : attribute(evaporationOf(region))
{
    if (!attribute)
        return;
    const ComputationalGrid& grid = matrix.GetGrid();
    const std::span<const float> density = matrix.densities();
    const auto addSite = [&](int cell, double size, float speed) {
        if (grid.isHaloCell(cell))
            return;
        const float referenceSpeed = attribute->referenceFlowSpeed;
        const double speedFactor = referenceSpeed > 0 ? std::pow(speed / referenceSpeed, 0.8) : 1;
        const double mass = size * density[cell];
        sites.push_back({cell, mass * attribute->moistureValue(cell, speed),
                         mass * speedFactor * attribute->massTransferCoefficient});
        unlimitedTotal += sites.back().evaporation;
    };

    sites.reserve(region.GetNumberOfLocalItems());
    if (const VolumeRegion* volume = region.asVolume()) {
        const std::span<const float> speeds = matrix.GetVariableControlValues();
        for (const int cell : volume->cells)
            addSite(cell, grid.cellVolume(cell), speeds.empty() ? 0.0f : speeds[cell]);
    } else if (const FaceRegion* surface = region.asFace()) {
        for (int i = 0; i < surface->size(); ++i) {
            const UpwindFace flow = matrix.GetFaceCellsAndVelocity(surface->faces[i]);
            const bool airGoesOn = flow.downwind >= 0 && grid.isFlowCell(flow.downwind);
            addSite(airGoesOn ? flow.downwind : surface->cells[i], grid.faceArea(surface->faces[i]),
                    std::abs(flow.value));
        }
    }

    unlimitedTotal = Mpi::sum(unlimitedTotal);
    if (unlimitedTotal > 0)
        supplyShare = std::min(1.0, attribute->waterSupplyRate() / unlimitedTotal);
}

} // namespace Ventrix
