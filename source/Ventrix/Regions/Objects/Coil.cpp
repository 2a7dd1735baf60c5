// Heat is positive when it warms the air.

#include "Ventrix/Regions/Objects/Coil.h"

#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Attributes/Heat/A2AHXHeat.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/VolumeRegion.h"
#include "Ventrix/Regions/WeightedMean.h"
#include "Ventrix/Variables/Humidity.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/WettedSurface.h"

#include <cmath>

namespace Ventrix {

namespace {

using Configuration = HeatExchanger::Configuration;

/// The air that one cell or face of a division exchanges heat with.
struct CoilSite {
    int cell;
    int face;    ///< -1 in a volume
    double size; ///< m³ or m²
    double temperature, density, specificHeat;
    double transfer; ///< kg/s: the air that is brought to the coil's temperature

    double conductance() const { return transfer * specificHeat; }
};

/// Those of this process. The air that crosses a face takes the heat into the cell downstream.
std::vector<CoilSite> sitesOf(const Region& division, const HeatExchanger::TransferLaw& law,
                              const SolutionMatrix& matrix)
{
    const ComputationalGrid& grid = matrix.GetGrid();
    const std::span<const float> density = matrix.densities(), speeds = matrix.GetVariableControlValues();
    const Variable& temperature = *matrix.temperatureVariable();
    std::vector<CoilSite> sites;
    const auto add = [&](int cell, int face, double size, float speed) {
        if (!grid.isOwnedFlowCell(cell))
            return;
        const auto air = static_cast<float>(temperature.value(cell));
        sites.push_back({cell, face, size, air, density[cell], matrix.GetCellMaterial(cell)->specificHeatAt(air),
                         law.at(speed) * density[cell] * size});
    };

    if (const VolumeRegion* volume = division.asVolume()) {
        if (!volume->has(RegionAttributeType::VolumeResistance))
            for (const int cell : volume->cells)
                add(cell, -1, grid.cellVolume(cell), speeds.empty() ? 0 : speeds[cell]);
    } else if (const FaceRegion* surface = division.asFace(); surface && !speeds.empty()) {
        for (int i = 0; i < surface->size(); ++i)
            if (const int face = surface->faces[i]; grid.isFlowFace(face, surface->cells[i])) {
                const UpwindFace flow = matrix.GetFaceCellsAndVelocity(face);
                add(flow.downwind, face, grid.faceAreaSeenFrom(face, surface->cells[i]), std::abs(flow.value));
            }
    }
    return sites;
}

/// The sibling whose air is the coolant of an air-to-air exchanger, or null.
A2AHXHeat* secondaryAirOf(const CompositeRegion& object, const HeatExchanger& exchanger)
{
    if (exchanger.coolingConfiguration == Configuration::SecondaryAir && object.parent)
        for (const auto& sibling : object.parent->GetMembers())
            if (auto* air = sibling->attribute<A2AHXHeat>(); air && sibling->partType == PartType::AirToAirExchanger)
                return air;
    return nullptr;
}

class CoolantMarch {
public:
    CoolantMarch(const CompositeRegion& object, HeatExchanger& exchanger, Variable& variable)
        : object_(object), exchanger_(exchanger), variable_(variable), matrix_(*variable.solutionMatrix),
          humidity_(matrix_.GetProject().GetVariableCntrl().humidity()),
          secondaryAir_(secondaryAirOf(object, exchanger)), coolant_(exchanger.coolantInletTemperature),
          flowFactor_(exchanger.coolantFlowFactor()), storage_(exchanger.storageRate() / object.GetNumberOfMembers())
    {
        if (secondaryAir_)
            takeSecondaryAir();
        capacityFlow_ = flowFactor_ * exchanger.coolantFlowRate * exchanger.coolantHeatCapacity;
    }

    void run()
    {
        const HeatExchanger::TransferLaw law = exchanger_.transferLaw();
        for (int position = 0; position < object_.GetNumberOfMembers(); ++position)
            passDivision(position, sitesOf(*object_.GetMember(position), law, matrix_));

        // Every variable's march starts the secondary air anew, so every one must finish it.
        if (secondaryAir_) {
            secondaryAir_->exchangerHeat = static_cast<float>(heat_);
            coolant_ = secondaryAir_->afterExchange(static_cast<float>(coolant_));
        }
        if (variable_.isTemperature()) {
            exchanger_.coolantOutletTemperature = static_cast<float>(coolant_);
            exchanger_.coolingPower = static_cast<float>(heat_);
            exchanger_.condensation = static_cast<float>(condensate_);
        }
    }

private:
    /// The air side of a division, were the coil at the temperature of the arriving coolant.
    struct AirSide {
        double conductance = 0; ///< W/K
        double supply = 0;      ///< W: Σ (conductance × air temperature + latent heat)
        double heat = 0;        ///< W
        WeightedMean temperature;
    };

    bool isCapped() const { return exchanger_.coolingConfiguration == Configuration::NominalCapacity; }

    void takeSecondaryAir()
    {
        coolant_ = secondaryAir_->beginExchange();
        exchanger_.coolantFlowRate = secondaryAir_->secondaryMassFlow();
        exchanger_.coolantInletTemperature = secondaryAir_->secondaryInletTemperature;
        exchanger_.referenceCoolantTemperature = secondaryAir_->secondaryInletTemperature;
        exchanger_.coolantDensity = secondaryAir_->secondaryDensity;
        exchanger_.coolantHeatCapacity = secondaryAir_->secondarySpecificHeat;
    }

    /// kg/s. The wet surface lies midway between the air and the coolant, and so has twice the transfer.
    double condensation(const CoilSite& site, double coilTemperature, double transfer) const
    {
        if (!humidity_)
            return 0;
        const double surface = 0.5 * (site.temperature + coilTemperature);
        const double excess =
            humidity_->value(site.cell) - Psychrometry::saturationHumidity(surface, surface, site.density);
        const double rate = 2 * exchanger_.massTransferScaling * transfer * excess;
        return exchanger_.externalWetting ? rate : std::max(rate, 0.0);
    }

    AirSide measure(std::span<const CoilSite> sites) const
    {
        AirSide air;
        for (const CoilSite& site : sites) {
            air.conductance += site.conductance();
            air.supply += site.conductance() * site.temperature +
                          latentHeatOfEvaporation * condensation(site, coolant_, site.transfer);
            air.heat += site.conductance() * (coolant_ - site.temperature);
            air.temperature.add(site.temperature, site.size);
        }
        Mpi::sumAll(air.conductance, air.supply, air.heat, air.temperature.weightedSum, air.temperature.weight);
        return air;
    }

    /// The mean of the coolant's inlet and outlet temperatures, which the coil's mass follows with a lag.
    double coilTemperature(const AirSide& air, double previous) const
    {
        const double total = 2 * capacityFlow_ + air.conductance;
        if (isCapped() || !(total > 0))
            return coolant_;
        const double steady = (2 * capacityFlow_ * coolant_ + air.supply) / total;
        if (!(storage_ > 0 && air.conductance > 0))
            return steady;
        return steady + std::expm1(-total / storage_) * (steady - previous) * storage_ / total;
    }

    /// The share of the transfer that is left when the coil is held to its nominal capacity.
    double effectiveness(const AirSide& air) const
    {
        const double remaining = flowFactor_ * exchanger_.nominalCoolingCapacity + heat_;
        return isCapped() && air.heat < 0 && -air.heat > remaining ? -remaining / air.heat : 1;
    }

    /// The energy equation is kept in W over the reference specific heat, so the coil's conductance and heat, and the
    /// latent heat, are divided by the reference one, as the object heats are (ObjectHeat.cpp); divided by the cell's
    /// own, as a coil taken alone would be, the air would get them times the reference over its specific heat.
    template <class Equation>
    void addTerms(const CoilSite& site, double transfer, double heat, double water, const Equation& equation) const
    {
        const double wetTransfer = humidity_ ? 2 * exchanger_.massTransferScaling * transfer : 0;
        if (variable_.isTemperature()) {
            const double wetSlope =
                humidity_ ? Psychrometry::saturationSlope(site.temperature, site.density) * wetTransfer : 0;
            equation.addSources(site.cell,
                                (transfer * site.specificHeat + latentHeatOfEvaporation * wetSlope) / specificHeat_,
                                (heat + latentHeatOfEvaporation * water) / specificHeat_);
        } else if (variable_.isPressure()) {
            equation.addSu(site.cell, -water);
        } else if (&variable_ == humidity_) {
            equation.addSources(site.cell, std::abs(water) + wetTransfer, -(1 - equation.x[site.cell]) * water);
        }
    }

    void passDivision(int position, std::span<const CoilSite> sites)
    {
        const double previous = position < std::ssize(exchanger_.coolantTemperatures)
                                    ? exchanger_.coolantTemperatures[position]
                                    : exchanger_.referenceCoolantTemperature;
        const AirSide air = measure(sites);
        const double coil = coilTemperature(air, previous), share = effectiveness(air);

        double fromCoolant = 0, condensed = 0;
        matrix_.VisitEquation([&](const auto& equation) {
            for (const CoilSite& site : sites) {
                const double transfer = share * site.transfer;
                const double heat = transfer * site.specificHeat * (coil - site.temperature);
                const double water = condensation(site, coil, transfer);
                addTerms(site, transfer, heat, water, equation);
                fromCoolant += heat;
                condensed += water;
            }
        });
        Mpi::sumAll(fromCoolant, condensed);
        condensate_ += condensed;
        heat_ += fromCoolant + latentHeatOfEvaporation * condensed;

        if (variable_.isTemperature() && position < std::ssize(exchanger_.divisionHeat)) {
            exchanger_.divisionHeat[position] = static_cast<float>(fromCoolant);
            exchanger_.divisionAirTemperatures.at(position) = air.temperature.mean();
        }
        advanceCoolant(air, fromCoolant, previous);
    }

    void advanceCoolant(const AirSide& air, double fromCoolant, double previous)
    {
        if (isCapped())
            return;
        if (const double total = 2 * capacityFlow_ + storage_; total > 0) {
            const double mean = (2 * capacityFlow_ * coolant_ - fromCoolant + storage_ * previous) / total;
            coolant_ = 2 * mean - coolant_;
            if (secondaryAir_)
                coolant_ = secondaryAir_->afterExchange(static_cast<float>(coolant_));
        } else if (!matrix_.GetProject().isTransient() &&
                   exchanger_.coolingConfiguration != Configuration::SecondaryAir) {
            coolant_ = air.temperature.mean(); // standing coolant takes the temperature of the air
        }
    }

    const CompositeRegion& object_;
    HeatExchanger& exchanger_;
    Variable& variable_;
    SolutionMatrix& matrix_;
    const Variable* humidity_;
    A2AHXHeat* secondaryAir_;
    const double specificHeat_ = matrix_.ReferenceSpecificHeat();
    double coolant_; ///< °C, as it arrives at the next division
    double flowFactor_;
    double storage_;          ///< W/K of one division
    double capacityFlow_ = 0; ///< W/K
    double heat_ = 0;         ///< W, of the divisions passed
    double condensate_ = 0;   ///< kg/s
};

/// W: what the air that flows into a site, or across it, has gained.
double heatGainOf(const CoilSite& site, const SolutionMatrix& matrix, std::vector<int>& faces)
{
    faces.clear();
    if (site.face >= 0)
        faces.push_back(site.face);
    else
        matrix.GetGrid().cellFaces(site.cell, faces);
    double gain = 0;
    for (const int face : faces)
        if (const UpwindFace flow = matrix.GetFaceCellsAndFlux(face);
            flow.downwind == site.cell && matrix.GetGrid().isFaceOpen(face))
            gain += std::abs(flow.value) * (site.temperature - matrix.temperatureVariable()->value(flow.upwind));
    return gain * site.specificHeat;
}

} // namespace

void applyHeatExchanger(CompositeRegion& object, Variable& variable)
{
    HeatExchanger& exchanger = *object.attribute<HeatExchanger>();
    if (!exchanger.active)
        exchanger.coolingPower = 0;
    else if (variable.solutionMatrix->temperatureVariable())
        CoolantMarch(object, exchanger, variable).run();
}

void updateHeatExchangerFromFields(CompositeRegion& object, const Temperature& temperature)
{
    HeatExchanger& exchanger = *object.attribute<HeatExchanger>();
    const SolutionMatrix& matrix = *temperature.solutionMatrix;
    const ModelContext& model = matrix.GetProject();
    const int count = object.GetNumberOfMembers();
    const bool keepsCoolant =
        !model.settings().restart && model.isTransient() && std::ssize(exchanger.coolantTemperatures) == count;
    exchanger.setDivisionCount(count);

    const HeatExchanger::TransferLaw law = exchanger.transferLaw();
    const bool airFlows = !matrix.GetVariableControlValues().empty();
    std::vector<int> faces;
    double coolant = exchanger.coolantInletTemperature, total = 0;
    for (int position = 0; position < count; ++position) {
        double gain = 0;
        WeightedMean air;
        for (const CoilSite& site : sitesOf(*object.GetMember(position), law, matrix)) {
            gain += airFlows ? heatGainOf(site, matrix, faces) : 0;
            air.add(site.temperature, site.conductance());
        }
        Mpi::sumAll(gain, air.weightedSum, air.weight);
        if (air.weight > 0)
            coolant = (air.weightedSum + gain) / air.weight;
        total += gain;
        exchanger.divisionHeat[position] = static_cast<float>(gain);
        exchanger.divisionAirTemperatures[position] = air.weight > 0 ? air.mean() : temperature.referenceTemperature;
        if (!keepsCoolant)
            exchanger.coolantTemperatures[position] = static_cast<float>(coolant);
    }
    exchanger.coolingPower = static_cast<float>(total);
    if (model.settings().restart)
        exchanger.updateOutletTemperature(false);
}

} // namespace Ventrix
