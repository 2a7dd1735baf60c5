// The rules by which regions are sorted into the control's lists.

#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/VolumeResistance.h"
#include "Ventrix/Attributes/Heat/HeatTransfer.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Regions/ConnectedModels.h"
#include "Ventrix/Regions/HybridCellRegion.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <algorithm>

namespace Ventrix {

namespace {

using Type = RegionAttributeType;

/// Appends one region to the lists whose rule it meets.
template <class RegionClass>
auto lister(RegionClass& region)
{
    return [&region](auto& list, bool belongs) {
        if (belongs)
            list.push_back(&region);
    };
}

bool overridesHeatTransfer(const Region& region)
{
    const HeatTransfer* transfer = region.attribute<HeatTransfer>();
    return transfer && (transfer->fluidOption != HeatTransfer::Option::Calculated ||
                        transfer->solidOption != HeatTransfer::Option::Calculated);
}

void listFace(FaceRegion& face, RegionLists& lists)
{
    const auto add = lister(face);
    const FixFlow* flow = face.attribute<FixFlow>();
    const FaceResistance* resistance = face.attribute<FaceResistance>();
    const ThermalResistance* thermal = face.attribute<ThermalResistance>();
    const bool turnsFlow =
        resistance && (resistance->action != FaceResistance::Action::None || (face.has(Type::FlowDevice) && !flow));

    add(lists.faceRegions, true);
    add(lists.frictionFaceRegions, face.has(Type::Friction));
    add(lists.faceResistanceRegions, resistance);
    add(lists.flowResistanceFaceRegions, turnsFlow && !face.has(Type::FixPressure));
    add(lists.thermalResistanceFaceRegions, thermal);
    add(lists.correctedThermalResistanceFaceRegions, thermal && thermal->anisotropicCorrection);
    add(lists.blockedFaceRegions, face.IsBlocked() && !face.IsFlowBoundary());
    add(lists.outsideBlockedFaceRegions, face.IsBlocked() && face.outsideSurface);
    add(lists.turbulenceBoundaryRegions, face.IsFlowBoundary() || (resistance && !resistance->turbulenceGeneration));
    add(lists.fixedFlowFaceRegions, face.IsFlowBoundary());
    add(lists.negativeFixFlowFaceRegions, flow && flow->flowValue < 0);
    add(lists.electricalFaceRegions, face.has(Type::Electrical));
    add(lists.electricalResistanceFaceRegions, face.has(Type::ElectricalResistance));
    add(lists.heatTransferRegions, overridesHeatTransfer(face));
    add(lists.flowNetworkFaceRegions, face.has(Type::FlowNetwork));
    add(lists.environmentOnlyFaceRegions, face.attributes().size() == 1 && face.has(Type::Environment));
}

void listVolume(VolumeRegion& volume, RegionLists& lists)
{
    const auto add = lister(volume);
    const Material* material = volume.attribute<Material>();
    const VolumeResistance* resistance = volume.attribute<VolumeResistance>();
    const bool solid = material && material->isSolid();

    add(lists.volumeRegions, true);
    // The zone of air about a moving object is no plain volume, though it holds none of these: the cells of a plain
    // volume take the tiny diffusion coefficient of a blockage, and the zone's air would insulate the object.
    add(lists.plainVolumeRegions, !material && !resistance && !volume.has(Type::Heat) &&
                                      !volume.has(Type::FixConcentration) && volume.partType != PartType::MotionZone);
    add(lists.resistanceVolumeRegions, resistance && !material);
    add(lists.turbulenceBoundaryRegions, resistance && !resistance->turbulenceGeneration);
    add(lists.anisotropicConductivityRegions,
        material && material->thermalConductivity().type() == ThermalConductivity::Type::Anisotropic);
    add(lists.type1MaterialRegions, solid);
    add(lists.heatTransferRegions, solid && overridesHeatTransfer(volume));
    add(lists.compositeMaterialRegions, solid && material->isComposite());
    add(lists.materialNormalRegions, solid && material->thermalConductivity().usesMaterialNormalField());
}

void listComposite(CompositeRegion& object, RegionLists& lists)
{
    using Kind = CompactModelLayout::Kind;
    const auto add = lister(object);
    const bool heated = object.has(Type::Heat);
    const CompactModelLayout* model = compactModelOf(object);
    const Kind modelKind = model ? model->compactModelKind() : Kind::Other;

    add(lists.compositeRegions, true);
    add(lists.heatedCompositeRegions, heated && !object.has(Type::GeometricalModellingLevel));
    add(lists.heatedThinSolidRegions, object.IsThinSolid() && heated);
    add(lists.thinSolidRegions, object.IsThinSolid() && !heated);
    add(lists.twoResistorRegions, modelKind == Kind::TwoResistor);
    add(lists.genericResistorRegions, modelKind == Kind::GenericResistor);
    add(lists.compactHeatSinkRegions, modelKind == Kind::HeatSink);
}

template <class List>
void sortByNetwork(List& regions, Type type)
{
    std::ranges::stable_sort(regions, {},
                             [&](const Region* region) { return networkConnectionOf(*region, type)->networkIndex(); });
}

} // namespace

void RegionCntrl::rebuildRegionLists()
{
    RegionLists lists;
    for (Region* listed : allRegions) {
        const auto add = lister(*listed);
        if (listed->kind == RegionKind::HybridCell)
            lists.hybridCellRegions.push_back(static_cast<HybridCellRegion*>(listed));
        add(lists.monitoredRegions, countMonitorHistoryItems(listed->monitor.history) > 0);
        add(lists.sensorRegions, listed->has(Type::Sensor));
        add(lists.coolingNetworkRegions, listed->has(Type::CWFlowNetwork));
        if (FaceRegion* face = listed->asFace())
            listFace(*face, lists);
        else if (VolumeRegion* volume = listed->asVolume())
            listVolume(*volume, lists);
        else if (CompositeRegion* object = listed->asComposite())
            listComposite(*object, lists);
    }
    sortByNetwork(lists.flowNetworkFaceRegions, Type::FlowNetwork);
    sortByNetwork(lists.coolingNetworkRegions, Type::CWFlowNetwork);
    static_cast<RegionLists&>(*this) = std::move(lists);
}

} // namespace Ventrix
