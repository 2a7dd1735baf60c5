// What kind of object a composite region is, and whether it is built as that kind must be.

#include "Ventrix/Attributes/AttributeContext.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/GeometricalModellingLevel.h"
#include "Ventrix/Attributes/Heat/GenericResistor.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/ElectricalResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/ConnectedModels.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/Objects/Coil.h"
#include "Ventrix/Regions/Objects/FlowPaths.h"
#include "Ventrix/Regions/Objects/ObjectHeat.h"
#include "Ventrix/Regions/Objects/ThinSolid.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

namespace {

using Type = RegionAttributeType;

constexpr int thinSolidLevel = 0;

// A controller's first estimates: the kelvins that the whole travel of its output is worth.
constexpr Controller::GainEstimate coilGainEstimate{20, 20000};
constexpr Controller::GainEstimate networkGainEstimate{10, 100};

template <class Predicate>
bool anyMember(const CompositeRegion& composite, Predicate holds)
{
    return std::ranges::any_of(composite.GetMembers(), [&](const auto& member) { return holds(*member); });
}

bool isFaceWith(const Region& region, Type type)
{
    return region.kind == RegionKind::Face && region.has(type);
}

bool isConductionFace(const Region& region)
{
    return isFaceWith(region, Type::ThermalResistance) && !region.has(Type::Friction);
}

bool hasThinSolidLayout(const CompositeRegion& object)
{
    return object.GetNumberOfMembers() == 3 && isFaceWith(*object.GetMember(0), Type::Blockage) &&
           isFaceWith(*object.GetMember(1), Type::Blockage) &&
           isFaceWith(*object.GetMember(2), Type::ThermalResistance);
}

bool feedsCompactNetwork(const Region& region)
{
    const auto network = region.kind == RegionKind::Face ? networkBoundaryOf(region) : std::nullopt;
    return network && network->connection == NetworkBoundary::Connection::CompactModel;
}

ProjectError errorOf(const Region& object, const char* message)
{
    return {.number = object.index, .message = message, .details = object.pathName()};
}

/// The faces of an object whose resistance of class R is given for the whole object.
template <class R>
std::vector<FaceRegion*> facesWithObjectResistance(const CompositeRegion& object)
{
    std::vector<FaceRegion*> faces;
    object.CollectFaceMembers(0, faces);
    std::erase_if(faces, [](const FaceRegion* face) {
        const R* resistance = face->attribute<R>();
        return !resistance || resistance->resistanceType != R::Type::PerObject || resistance->converted;
    });
    return faces;
}

double sumOf(const std::vector<FaceRegion*>& faces, float FaceRegion::*area)
{
    double sum = 0;
    for (const FaceRegion* face : faces)
        sum += face->*area;
    return sum;
}

} // namespace

// Classification ------------------------------------------------------------------------------------------------------

CompositeRegion* CompositeRegion::supplyComposite() const
{
    return members_.size() > 0 ? members_[0]->asComposite() : nullptr;
}

CompositeRegion* CompositeRegion::returnComposite() const
{
    return members_.size() > 1 ? members_[1]->asComposite() : nullptr;
}

bool CompositeRegion::IsSupplyReturnPath() const
{
    const Heat* heat = attribute<Heat>();
    return heat && heat->surfaceDepth < 0 && supplyComposite() && returnComposite();
}

bool CompositeRegion::HasCoupledReturnFlows() const
{
    return IsSupplyReturnPath() && !anyMember(*returnComposite(), [](const Region& member) {
               const FixFlow* flow = member.attribute<FixFlow>();
               return flow && flow->option != FixFlowOption::Coupling;
           });
}

bool CompositeRegion::IsDeviceResistancePath() const
{
    return has(Type::DeviceResistance) && supplyComposite() && returnComposite();
}

bool CompositeRegion::HasResistanceHeat() const
{
    return has(Type::Heat) && anyMember(*this, [](const Region& member) {
               return isFaceWith(member, Type::FaceResistance) ||
                      (member.kind == RegionKind::Volume && member.has(Type::VolumeResistance) &&
                       !member.has(Type::Heat));
           });
}

bool CompositeRegion::HasSurfaceHeat() const
{
    const auto isOpenFace = [](const Region& member) {
        return member.kind == RegionKind::Face && !member.IsBlocked() && !member.IsOutsideSurface();
    };
    const Heat* heat = attribute<Heat>();
    return heat && (heat->surfaceDepth >= 0 || (!IsEmpty() && !anyMember(*this, isOpenFace)));
}

bool CompositeRegion::IsThinSolid() const
{
    const auto* level = attribute<GeometricalModellingLevel>();
    return level && level->levelType == thinSolidLevel;
}

bool CompositeRegion::HasRadiatingFace() const
{
    return anyMember(
        *this, [](const Region& member) { return member.asFace() && member.asFace()->radiationSurfaceIndex >= 0; });
}

ThinSolidFaces CompositeRegion::GetThinSolidFaces() const
{
    ThinSolidFaces found;
    if (!IsThinSolid())
        return found;
    for (const auto& member : members_) {
        if (found.second && found.resistance)
            break;
        if (isConductionFace(*member))
            found.resistance = member->asFace();
        else if (!found.second)
            (found.first ? found.second : found.first) = member->asFace();
    }
    return found;
}

FaceRegion* CompositeRegion::GetThinSolidConductionFace() const
{
    for (const auto& member : members_)
        if (isConductionFace(*member))
            return member->asFace();
    return nullptr;
}

bool CompositeRegion::HasThinSolidConductionFace() const
{
    const FaceRegion* face = IsThinSolid() ? GetThinSolidConductionFace() : nullptr;
    return face && Mpi::any(!face->faceRadiationDataB.empty());
}

Material* CompositeRegion::GetMaterial() const
{
    Material* material = attribute<Material>();
    for (auto member = members_.begin(); !material && member != members_.end(); ++member)
        material = (*member)->attribute<Material>();
    return material;
}

CompositeRegion& CompositeRegion::outermostOfObject()
{
    CompositeRegion* object = this;
    while (regionId != RegionId{} && object->parent && object->parent->regionId == regionId)
        object = object->parent;
    return *object;
}

std::vector<FaceRegion*> CompositeRegion::HeatedSurfaces() const
{
    std::vector<FaceRegion*> faces;
    if (const int depth = attribute<Heat>()->surfaceDepth; depth >= 0)
        CollectFaceMembers(depth, faces);
    else
        CollectFaceRegions(faces, false);
    std::erase_if(faces, [](const FaceRegion* face) { return face->outsideSurface; });
    return faces;
}

float CompositeRegion::HeatedSurfaceArea() const
{
    return static_cast<float>(sumOf(HeatedSurfaces(), &FaceRegion::flowCellArea));
}

// Resistances of whole objects ----------------------------------------------------------------------------------------

void CompositeRegion::SpreadThermalResistance(const ThermalResistance& given)
{
    const std::vector<FaceRegion*> faces = facesWithObjectResistance<ThermalResistance>(*this);
    const double area = sumOf(faces, &FaceRegion::totalArea);
    // A second value holds for the part of the surface that faces the air.
    const bool twoParts = given.hasSecondaryValue();
    const double airArea = twoParts ? sumOf(faces, &FaceRegion::flowCellArea) : 0;
    const auto value = static_cast<float>(given.value * (area - airArea));
    const auto airValue = static_cast<float>(given.secondaryValue * airArea);

    for (const FaceRegion* face : faces) {
        ThermalResistance& resistance = *face->attribute<ThermalResistance>();
        resistance.resistanceType = ThermalResistance::Type::PerArea;
        resistance.value = value;
        if (twoParts)
            resistance.secondaryValue = airValue;
        resistance.converted = true;
    }
}

void CompositeRegion::SpreadElectricalResistance(const ElectricalResistance& given)
{
    const std::vector<FaceRegion*> faces = facesWithObjectResistance<ElectricalResistance>(*this);
    const auto value = static_cast<float>(given.value * sumOf(faces, &FaceRegion::totalArea));
    for (const FaceRegion* face : faces) {
        ElectricalResistance& resistance = *face->attribute<ElectricalResistance>();
        resistance.resistanceType = ElectricalResistance::Type::PerArea;
        resistance.value = value;
        resistance.converted = true;
    }
}

// Checks --------------------------------------------------------------------------------------------------------------

void CompositeRegion::CheckObject(std::vector<ProjectError>& errors) const
{
    const auto report = [&](bool wrong, const char* message) {
        if (wrong)
            errors.push_back(errorOf(*this, message));
    };

    if (IsSupplyReturnPath() || IsDeviceResistancePath()) {
        const Heat* heat = attribute<Heat>();
        const bool needsAirPath = !heat || !heat->usesLogicalHeatLoad();
        report(needsAirPath && (supplyComposite()->IsEmpty() || returnComposite()->IsEmpty()),
               "Object has no inflows and/or outflows: ");
        report(heat && heat->dataType == HeatDataType::ControlledHeat && !heat->controller(),
               "Controlled heat source has no attached Controller: ");
        const FixConcentration* humidity = FindFixConcentration(static_cast<int>(FixConcentration::Type::Humidity));
        report(humidity && humidity->option == FixConcentration::Option::Controlled && humidity->controllerIndex < 0,
               "Controlled humidity source has no attached Controller: ");
    }
    report(IsDeviceResistancePath() && !IsSupplyReturnPath(),
           "Object with device resistance has no attached heat attribute: ");
    report(IsThinSolid() && !hasThinSolidLayout(*this), "Thin solid object has additional regions present: ");

    for (const auto& member : members_)
        member->CheckObject(errors);
}

void CompositeRegion::AddFlowTotals(double tolerance, FlowTotals& totals, std::vector<ProjectError>& errors) const
{
    const auto addMembers = [&](const CompositeRegion& composite, FlowTotals& to) {
        for (const auto& member : composite.members_)
            member->AddFlowTotals(tolerance, to, errors);
    };
    if (!HasCoupledReturnFlows()) {
        addMembers(*this, totals);
        return;
    }

    // The object must give back what it takes, and then adds nothing to the model's flow.
    FlowTotals own;
    addMembers(*supplyComposite(), own);
    addMembers(*returnComposite(), own);
    if (own.inflow == 0 && own.outflow == 0)
        return;
    if (anyMember(*supplyComposite(), feedsCompactNetwork) || anyMember(*returnComposite(), feedsCompactNetwork)) {
        totals += own;
        return;
    }

    if (own.inflowFaces == 0)
        errors.push_back(errorOf(*this, "Object has no flow supply regions: "));
    if (own.outflowFaces == 0)
        errors.push_back(errorOf(*this, "Object has no flow return regions: "));
    if (tolerance < std::abs(own.net()) / (own.inflow != 0 ? own.inflow : own.outflow)) {
        totals += own;
        errors.push_back(errorOf(*this, "Object has local mass imbalance: "));
    }
}

// Solving -------------------------------------------------------------------------------------------------------------

void CompositeRegion::ResetItemFlows()
{
    if (!IsDeviceResistancePath())
        return;
    for (const CompositeRegion* side : {returnComposite(), supplyComposite()})
        for (const auto& member : side->members_)
            if (isFaceWith(*member, Type::FixFlow))
                member->ResetItemFlows();
}

void CompositeRegion::InitAttributeStates(Variable* variable)
{
    for (const auto& member : members_)
        member->InitAttributeStates(variable);

    const bool forTemperature = variable && variable->isTemperature();
    if (IsSupplyReturnPath()) {
        if (forTemperature)
            registerPathWithControllers(*this, *variable);
    } else if (IsEmpty()) {
        return;
    } else if (const auto* coil = attribute<HeatExchanger>()) {
        if (Controller* controller = coil->controller(); controller && forTemperature)
            controller->setGainEstimate(*coil, coilGainEstimate.gain, coilGainEstimate.weight);
    } else if (const auto* network = attribute<GenericResistor>(); network && network->context()) {
        if (auto* controller = network->context()->find<Controller>(network->controllerIndex))
            controller->setGainEstimate(*network, networkGainEstimate.gain, networkGainEstimate.weight);
    }
}

void CompositeRegion::ApplyBndrySource(BndrySource& source)
{
    if (has(Type::HeatExchanger) && !IsEmpty())
        applyHeatExchanger(*this, *source.variable);
    else if (IsSupplyReturnPath())
        applyPathSources({&source, 1});
    else if (!source.variable->isTemperature())
        return;
    else if (HasResistanceHeat())
        applyResistanceHeat(*this, *source.variable->solutionMatrix);
    else if (HasSurfaceHeat())
        applySurfaceHeat(*this, *source.variable->solutionMatrix);
    else if (IsThinSolid())
        applyThinSolidConduction(std::array{this}, *source.variable->solutionMatrix);
}

} // namespace Ventrix
