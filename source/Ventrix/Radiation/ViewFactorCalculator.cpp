#include "Ventrix/Radiation/ViewFactorCalculator.h"

#include "Ventrix/Radiation/HeatRadiationSettings.h"
#include "Ventrix/Radiation/HemisphereViewFactorCalculator.h"
#include "Ventrix/Radiation/RayTracingViewFactorCalculator.h"

#include <utility>

namespace Ventrix {

namespace {

constexpr double reciprocityTolerance = 0.05;
constexpr double largestViewFactor = 0.9999;

/// From surface i to j, and back. Where the two ends disagree by more than the tolerance the larger factor stays and
/// the smaller follows from reciprocity. Where they agree within it, both take the mean of their exchange areas: the
/// heat balance of the radiation holds only for factors that are reciprocal, and the hemispheres of the two ends, each
/// sampled on its own, leave a few per cent between them, which left 0.2 to 0.5 % of a room's balance open.
std::pair<double, double> adjustedPair(double forth, double back, double ownArea, double otherArea)
{
    const double sent = ownArea * forth, returned = otherArea * back;
    if (std::abs(sent - returned) > reciprocityTolerance * std::max(sent, returned)) {
        if (back > forth && ownArea > 0)
            forth = returned / ownArea;
        else if (otherArea > 0)
            back = sent / otherArea;
    } else if (ownArea > 0 && otherArea > 0) {
        const double exchange = 0.5 * (sent + returned);
        forth = exchange / ownArea;
        back = exchange / otherArea;
    }
    const double scale = std::min(largestViewFactor / std::max(forth, back), 1.0);
    return {scale * forth, scale * back};
}

} // namespace

std::unique_ptr<ViewFactorCalculator> ViewFactorCalculator::create(const HeatRadiationSettings& settings)
{
    if (settings.radiationMethod == RadiationMethod::RayTracing && !settings.simplified)
        return std::make_unique<RayTracingViewFactorCalculator>(settings);
    return std::make_unique<HemisphereViewFactorCalculator>(settings);
}

void adjustViewFactors(RadiationSurfaces& surfaces)
{
    const int count = static_cast<int>(surfaces.size());
    std::vector<FactorMap> incoming(count);
    for (int i = 0; i < count; ++i)
        for (const auto [j, factor] : surfaces[i].viewFactors)
            incoming[j].set(i, factor);

    // Each row is made from the factors as they were, so both rows of a pair come to the same result.
    std::vector<double> forth(count), back(count);
    for (int i = 0; i < count; ++i) {
        for (const auto [j, factor] : std::exchange(surfaces[i].viewFactors, {}))
            forth[j] = factor;
        for (const auto [j, factor] : incoming[i])
            back[j] = factor;
        for (int j = 0; j < count; ++j) {
            if (j != i && (forth[j] > 0 || back[j] > 0))
                forth[j] = i < j ? adjustedPair(forth[j], back[j], surfaces[i].area, surfaces[j].area).first
                                 : adjustedPair(back[j], forth[j], surfaces[j].area, surfaces[i].area).second;
            if (forth[j] > 0)
                surfaces[i].viewFactors.set(j, forth[j]);
            forth[j] = back[j] = 0;
        }
    }
}

void removeUnseenSurfaces(RadiationSurfaces& surfaces)
{
    const auto isUnseen = [](const RadiationSurface& surface) { return surface.viewFactors.sum() == 0; };
    std::vector<int> newIndex;
    for (int next = 0; const RadiationSurface& surface : surfaces)
        newIndex.push_back(isUnseen(surface) ? -1 : next++);
    if (std::erase_if(surfaces, isUnseen) == 0)
        return;
    for (RadiationSurface& surface : surfaces)
        for (const auto [key, factor] : std::exchange(surface.viewFactors, {}))
            if (newIndex[key] >= 0)
                surface.viewFactors.set(newIndex[key], factor);
}

} // namespace Ventrix
