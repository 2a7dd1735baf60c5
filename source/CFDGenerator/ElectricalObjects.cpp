#include "CFDGenerator/ElectricalObjects.h"

#include "Ventrix/Attributes/Materials/Conductors.h"
#include "Ventrix/Attributes/Materials/ElectricalResistance.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <algorithm>

namespace CFDGenerator {

using namespace Ventrix;

namespace {

/// Of two bodies the later has the cells that they share.
BitSet conductingCells(CaseBuilder& builder)
{
    std::vector<Region*> regions;
    builder.project().GetRegionCntrl().topRegion().CollectRegions(regions);
    BitSet conducts;
    conducts.assign(builder.grid().cellCount());
    for (const Region* region : regions)
        if (const Material* material = region->attribute<Material>();
            region->asVolume() && (material || region->IsBlocked()))
            for (const int cell : region->asVolume()->cells)
                conducts.set(cell, material && conductsElectricity(*material));
    return conducts;
}

/// The faces whose own cell conducts, and whose other cell conducts too, or does not.
std::vector<FaceSide> conductingFaces(CaseBuilder& builder, std::initializer_list<Rectangle> sides, bool otherConducts)
{
    const BitSet conducts = conductingCells(builder);
    std::vector<FaceSide> faces;
    for (const Rectangle& side : sides)
        std::ranges::copy_if(builder.cutter().facesOn(side), std::back_inserter(faces), [&](FaceSide at) {
            const int other = builder.grid().neighbourAcrossFace(at.face, at.cell);
            return conducts[at.cell] && (other >= 0 && conducts[other]) == otherConducts;
        });
    std::ranges::sort(faces);
    return faces;
}

FaceRegion& addObject(CaseBuilder& builder, const Label& label, std::span<const FaceSide> faces)
{
    JouleHeatingSettings& settings = builder.project().features().jouleHeating;
    if (!std::exchange(settings.enabled, true)) {
        settings.useGradientReconstruction = true;
        settings.limits.terminationCriterion = 1e-6f;
        settings.limits.maxInnerIterations = 1000; // a long bar needs as many as it has cells in a row
    }
    FaceRegion* region = nullptr;
    builder.addComposite(label, [&] { region = &builder.addFaces(label.name, faces); });
    return *region;
}

} // namespace

FaceRegion& addTerminal(CaseBuilder& builder, const Label& label, const Rectangle& where, TerminalKind kind,
                        double value)
{
    const std::vector<FaceSide> faces = conductingFaces(builder, {where, where.reversed()}, false);
    if (faces.empty())
        throw std::runtime_error(label.name + " does not lie on the surface of a solid that conducts electricity.");
    FaceRegion& region = addObject(builder, label, faces);
    auto& terminal = builder.attach<ElectricalAttribute>(region);
    terminal.dataType = kind;
    terminal.value = static_cast<float>(value);
    return region;
}

FaceRegion& addElectricalContact(CaseBuilder& builder, const Label& label, const Rectangle& where, double resistance)
{
    const std::vector<FaceSide> faces = conductingFaces(builder, {where}, true);
    if (faces.empty())
        throw std::runtime_error(label.name + " does not lie between solids that conduct electricity.");
    FaceRegion& region = addObject(builder, label, faces);
    builder.attach<ElectricalResistance>(region).value = static_cast<float>(resistance);
    return region;
}

} // namespace CFDGenerator
