#pragma once

#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <algorithm>
#include <optional>
#include <span>

namespace Ventrix {

/// Calls `visit(region, resistance)` for the resistances inside the model that narrow their faces to their open area.
template <class Visit>
void forEachNarrowingResistance(const RegionCntrl& regions, Visit&& visit)
{
    for (const FaceRegion* region : regions.faceResistanceRegions) {
        const FaceResistance& resistance = *region->attribute<FaceResistance>(FaceResistance::listType);
        if (resistance.useOpenArea && !resistance.isNeutral() && !region->has(RegionAttributeType::Environment))
            visit(*region, resistance);
    }
}

/// Where a grid keeps one face's open fraction, and whether a controller sets it.
struct FaceOpening {
    std::span<float> fractions;
    BitSet& controlled;
    int slot;

    void narrowTo(float fraction) const { fractions[slot] = std::min(fractions[slot], fraction); }
};

/// `openingOf(face)` gives an optional `FaceOpening`, here and below.
template <class OpeningOf>
void narrowFaces(const RegionCntrl& regions, int faceCount, const OpeningOf& openingOf)
{
    BitSet narrowed(faceCount);
    forEachNarrowingResistance(regions, [&](const FaceRegion& region, const FaceResistance& resistance) {
        const bool isControlled = resistance.controllerNarrowsFaces();
        for (const int face : region.faces) {
            // A face that a solid already cuts keeps that opening.
            const std::optional<FaceOpening> opening = openingOf(face);
            if (!opening || (opening->fractions[opening->slot] != 1 && !narrowed[face]))
                continue;
            opening->narrowTo(resistance.openArea);
            narrowed.set(face);
            if (isControlled)
                opening->controlled.set(opening->slot);
        }
    });
}

/// The controlled faces must have been opened fully.
template <class OpeningOf>
void narrowControlledFaces(const RegionCntrl& regions, const OpeningOf& openingOf)
{
    forEachNarrowingResistance(regions, [&](const FaceRegion& region, const FaceResistance& resistance) {
        if (!resistance.controllerNarrowsFaces())
            return;
        const float fraction = resistance.controlledOpenAreaFraction();
        for (const int face : region.faces)
            if (const std::optional<FaceOpening> opening = openingOf(face);
                opening && opening->controlled[opening->slot])
                opening->narrowTo(fraction);
    });
}

} // namespace Ventrix
