// Decides from a region's attributes which variables get a boundary source there.

#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/GeometricalModellingLevel.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/LinearSolvers/Equations.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"
#include "Ventrix/Variables/WettedSurface.h"

namespace Ventrix {
namespace {

using Kind = RegionAttributeType;

/// The nearest attribute of the type on the parent or the grandparent.
const RegionAttribute* inherited(const Region& region, Kind type)
{
    return region.parent ? region.parent->findAttribute(type, 1) : nullptr;
}

/// An opening whose fixed flow takes its velocities from its environment.
bool laysOutFixedFlow(const Region& region)
{
    return !region.attributes().empty() && !region.has(Kind::FixPressure) && region.has(Kind::FixFlow) &&
           region.has(Kind::Environment);
}

bool isThin(const Region& region)
{
    const auto* level = region.attribute<GeometricalModellingLevel>();
    return level && level->levelType == 0;
}

class RegionSources {
public:
    RegionSources(const VariableCntrl& solved, Region& region)
        : solved_(solved), region_(region), temperature_(solved.temperature()), pressure_(solved.pressure()),
          humidity_(solved.findVariable(VariableNames::humidity))
    {
    }

    void addOpening()
    {
        if (region_.has(Kind::FixPressure))
            addFixedPressure();
        else if (region_.has(Kind::FixFlow))
            addFixedFlow();
        else if (region_.has(Kind::Environment))
            addFromEnvironment(temperature_, Kind::Environment);
    }

    void addResistances()
    {
        if (region_.has(Kind::Friction))
            addToVelocities(Kind::Friction, 1);
        // On the edge of the grid a resistance acts through the opening that it covers.
        if (region_.has(Kind::FaceResistance) && !(region_.asFace() && region_.asFace()->allOnGridBoundary))
            addToVelocities(Kind::FaceResistance, 1);
        if (region_.has(Kind::DeviceResistance) && region_.asComposite()) {
            region_.ResetItemFlows();
            add(pressure_, Kind::DeviceResistance, 1);
        }
    }

    // With heat radiation on, a radiating surface's heat still gets its source here, where the usual rule would keep
    // it back from the energy equation: the radiation's wall balance takes the same heat from the cell and gives it
    // to the surface (applySurfaceHeat, RadiatingFaces), so that it is counted once whether the surface radiates or
    // not. The heat per area that the radiation reads is the surface's own, or that of its object's heated area.
    void addHeat()
    {
        Heat* heat = region_.attribute<Heat>();
        if (!heat || !temperature_ || region_.has(Kind::HeatExchanger))
            return;
        if (const CompositeRegion* object = region_.asComposite())
            addObjectHeat(*object, *heat);
        else if (region_.GetSize() != 0)
            addFaceOrVolumeHeat(*heat);
    }

    void addHeatExchanger()
    {
        if (!region_.has(Kind::HeatExchanger) || !region_.asComposite())
            return;
        add(temperature_, Kind::HeatExchanger, 1);
        if (humidity_) { // the condensate also leaves the flow
            add(humidity_, Kind::HeatExchanger, 1);
            add(pressure_, Kind::HeatExchanger, 1);
        }
    }

    void addConcentrationSources()
    {
        if (evaporationOf(region_)) {
            addToMoistAir(Kind::FixConcentration);
        } else if (region_.asFace() && region_.has(Kind::FixConcentration)) {
            for (Variable* species : solved_.concentrations)
                if (isFilter(FixConcentration::Type::Concentration, species->name))
                    add(species, Kind::FixConcentration);
            if (isFilter(FixConcentration::Type::Humidity, {}))
                add(humidity_, Kind::FixConcentration);
        }
    }

    void addSpray()
    {
        if (region_.has(Kind::Spray) && region_.asVolume()) {
            addToMoistAir(Kind::Spray);
            addToVelocities(Kind::Spray, 0);
        }
    }

private:
    void add(Variable* variable, Kind kind, float coefficient = 0, float value = 0)
    {
        if (variable)
            variable->addBoundarySource(&region_, coefficient, value, nullptr, nullptr, kind);
    }

    void addFromEnvironment(Variable* variable, Kind kind)
    {
        const RegionAttribute* environment = region_.attribute(Kind::Environment);
        if (variable && environment)
            variable->addBoundarySource(
                &region_, environment->variableConditionWeight(*variable), environment->variableValue(*variable),
                environment->variableCurveControl(*variable), environment->variableValueControl(*variable), kind);
    }

    void addToVelocities(Kind kind, float coefficient, float value = 0)
    {
        for (Variable* component : solved_.velocity)
            add(component, kind, coefficient, value);
    }

    void addToMoistAir(Kind kind)
    {
        for (Variable* variable : {temperature_, pressure_, humidity_})
            add(variable, kind);
    }

    bool isFilter(FixConcentration::Type type, std::string_view species) const
    {
        const FixConcentration* found = region_.FindFixConcentration(static_cast<int>(type), species);
        return found && found->option == FixConcentration::Option::Filter;
    }

    void addFixedPressure()
    {
        region_.ResetItemFlows();
        for (Variable* variable : solved_.variables)
            if (variable != temperature_ || !region_.has(Kind::FlowNetwork))
                addFromEnvironment(variable, Kind::FixPressure);
    }

    /// The velocities of an opening with an environment have been laid out before.
    void addFixedFlow()
    {
        if (!region_.has(Kind::Environment)) {
            region_.ResetItemFlows();
            // An opening with no area on this process gives its velocities 0, where the flow over the area would be
            // an infinite velocity fixed on no face.
            const float area = region_.GetSize();
            addToVelocities(Kind::FixFlow, fixedCoefficient,
                            area > 0 ? region_.attribute<FixFlow>()->flowValue / area : 0);
            return;
        }
        // A network, or the equipment that the opening belongs to, works out what its air carries.
        const bool carriesOwnScalars = !region_.has(Kind::FlowNetwork) && !inherited(region_, Kind::Heat) &&
                                       !inherited(region_, Kind::DeviceResistance);
        for (Variable* variable : solved_.variables)
            if (carriesOwnScalars ||
                !(variable == temperature_ || variable == humidity_ || variable->isConcentration()))
                addFromEnvironment(variable, Kind::FixFlow);
    }

    void addHeatSource(const Heat& heat, float value)
    {
        add(temperature_, Kind::Heat, heat.dataType == HeatDataType::FixedTemperature ? fixedCoefficient : 0, value);
    }

    void addFaceOrVolumeHeat(Heat& heat)
    {
        const float value = heat.currentValue();
        if (heat.dataType != HeatDataType::HeatLoad) {
            addHeatSource(heat, value);
            return;
        }
        const auto* objectHeat = static_cast<const Heat*>(inherited(region_, Kind::Heat));
        const bool objectAppliesIt = objectHeat && objectHeat->dataType == HeatDataType::SubRegionHeat;
        const bool canChange = heat.transientCurve != -1 || heat.isTemperatureDependent() || heat.value != 0;
        if (!objectAppliesIt && (value != 0 || canChange))
            addHeatSource(heat, value / region_.GetSize());
    }

    void addObjectHeat(const CompositeRegion& object, Heat& heat)
    {
        const float value = heat.currentValue();
        if (object.IsSupplyReturnPath()) {
            add(temperature_, Kind::Heat, 0, value);
            for (Variable* species : solved_.concentrations)
                add(species, Kind::FixConcentration);
            add(humidity_, Kind::FixConcentration);
        } else if (isThin(object)) {
            const FaceRegion* plate = object.GetThinSolidConductionFace();
            if (!plate || plate->totalArea <= 0)
                return;
            if (heat.dataType != HeatDataType::FixedTemperature)
                heat.heatedArea = plate->totalArea;
            addHeatSource(heat, value);
        } else {
            if (!object.HasResistanceHeat())
                heat.heatedArea = object.HeatedSurfaceArea();
            add(temperature_, Kind::Heat, 0, value);
        }
    }

    const VariableCntrl& solved_;
    Region& region_;
    Variable* const temperature_;
    Variable* const pressure_;
    Variable* const humidity_;
};

} // namespace

void VariableCntrl::addRegionSources(std::span<Region* const> regions, bool useConsistentMomentum)
{
    // The fixed flows are laid out first, so that one reduction finds what all of them carry.
    std::vector<Region*> fixedFlows;
    for (Region* region : regions)
        if (laysOutFixedFlow(*region)) {
            region->ResetItemFlows();
            fixedFlows.push_back(region);
        }
    computeFixFlowVelocities(fixedFlows, useConsistentMomentum);

    for (Region* region : regions) {
        if (region->attributes().empty())
            continue;
        RegionSources sources(*this, *region);
        sources.addOpening();
        sources.addResistances();
        sources.addHeat();
        sources.addHeatExchanger();
        sources.addConcentrationSources();
        sources.addSpray();
    }
}

void VariableCntrl::addRegionSources(Region& region, bool useConsistentMomentum)
{
    Region* const one = &region;
    addRegionSources(std::span(&one, 1), useConsistentMomentum);
}

} // namespace Ventrix
