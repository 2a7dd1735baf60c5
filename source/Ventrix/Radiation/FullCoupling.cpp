// Balances are per area, in W and K; the equation takes them over the reference specific heat.
//
//   air --- film --- inner surface --- thermal resistance --- outer surface --- outside film --- environment
//                    radiation                                heat unless held, given flux, the surroundings' radiation

#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Matrix/SurfaceHeatFluxes.h"
#include "Ventrix/Radiation/RadiatingFaces.h"
#include "Ventrix/Radiation/RadiativeCoupling.h"
#include "Ventrix/Radiation/SurfaceTemperatures.h"
#include "Ventrix/Regions/Objects/ThinSolid.h"
#include "Ventrix/Variables/HalfCells.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <set>

namespace Ventrix {

using Psychrometry::zeroCelsius;

namespace {

/// Who finds a face's temperature, and where its radiation goes.
enum class Backing {
    Wall,        ///< nothing is solved behind it: it has a balance of its own
    Solid,       ///< the cell behind it
    TwoResistor, ///< a balance between the air and a solid behind a resistance
    Fixed,       ///< a heat holds its temperature
    OtherModel   ///< a plate, the node of a network, or a held surface
};

struct Face : ExposedFace {
    Backing backing;
    double share; ///< of its area that radiates: a stair-stepped surface has more than the true one
};

struct Surface {
    RadiationSurface& record;
    FaceRegion& region;
    SurfaceHeat heat;
    std::vector<Face> faces = {};
    double openArea = 0;              ///< m², of an opening's faces on this process
    double absorbed = 0, emitted = 0; ///< W
    double fromSky = 0;               ///< W, by the lit faces of an object on this process
};

const Heat* fixedTemperatureOf(const Region& region)
{
    const Heat* heat = region.attribute<Heat>();
    return heat && heat->dataType == HeatDataType::FixedTemperature ? heat : nullptr;
}

bool isSideOfPlate(const FaceRegion& region)
{
    const ThinSolidFaces plate = region.parent ? region.parent->GetThinSolidFaces() : ThinSolidFaces{};
    return plate.second && plate.resistance;
}

double radiatingShare(const FaceRegion& region, const RadiationSurface& surface, const ExposedFace& face)
{
    if (region.HasFaceNormals())
        return region.scaleB * std::abs(region.faceNormals[face.position][face.axis]);
    return surface.normal == Vector{} ? 1 : std::abs(surface.normal[face.axis]);
}

class FullCoupling final : public RadiativeCoupling {
public:
    FullCoupling(SolutionMatrix& matrix, RadiationSurfaces& records)
        : matrix_(matrix), model_(matrix.GetProject()), temperature_(*model_.GetVariableCntrl().temperature())
    {
        const RegionCntrl& regions = model_.GetRegionCntrl();
        for (const auto& [position, link] : regions.resistorNetworkFaces())
            networkLinks_.insert(link);
        surfaces_.reserve(records.size());
        for (RadiationSurface& record : records) {
            FaceRegion& region = *regions.region(record.regionIndex)->asFace();
            surfaces_.push_back({record, region, SurfaceHeat(region)});
            if (hasOwnTemperatures(region))
                classifyFaces(surfaces_.back());
            else
                for (const ExposedFace& face : exposedFacesOf(region))
                    surfaces_.back().openArea += face.owned ? face.area : 0;
        }
        for (CompositeRegion* plate : regions.thinSolidRegions)
            if (plate->HasRadiatingFace())
                unheatedPlates_.push_back(plate);
    }

    void apply(bool addToEquation) override
    {
        specificHeat_ = matrix_.ReferenceSpecificHeat();
        equation_ = addToEquation ? std::optional(matrix_.CurrentEquation()) : std::nullopt;
        updateSurfaceTemperatures();
        updateAbsorbedRadiation();
        if (addToEquation) // a heated plate is among the plain sources
            applyThinSolidConduction(unheatedPlates_, matrix_, PlateFlows::Relaxed);

        Mpi::Reduction reduction;
        for (Surface& surface : surfaces_) {
            exchange(surface);
            reduction.sum(surface.absorbed, surface.emitted, surface.fromSky);
        }
        reduction.run();
        for (Surface& surface : surfaces_) {
            surface.region.SetRadiationTotals(surface.absorbed, surface.emitted);
            surface.record.fromSky = surface.fromSky;
        }
    }

private:
    // ---- Set-up

    /// An opening has the temperature of its environment.
    static bool hasOwnTemperatures(const FaceRegion& region) { return region.IsBlocked() && !region.IsFlowBoundary(); }

    Backing backingOf(const FaceRegion& region, const ExposedFace& face) const
    {
        const ComputationalGrid& grid = matrix_.GetGrid();
        if (networkLinks_.contains(&region) ||
            (isSideOfPlate(region) && !grid.isBoundaryFaceOfCell(face.number, face.cell)))
            return Backing::OtherModel;
        if (fixedTemperatureOf(region))
            return Backing::Fixed;
        if (face.other >= 0 && grid.isSolidCell(face.other))
            return region.has(RegionAttributeType::ThermalResistance) || reportsOwnSurface(region)
                       ? Backing::TwoResistor
                       : Backing::Solid;
        const bool held =
            model_.settings().surfaceTemperatureFromInitialCellValue && isHeldSurface(region, face.position);
        return held ? Backing::OtherModel : Backing::Wall;
    }

    void classifyFaces(Surface& surface) const
    {
        FaceRegion& region = surface.region;
        region.radiationFaceFlags.assign(region.size());
        for (const ExposedFace& face : exposedFacesOf(region)) {
            const Backing backing = backingOf(region, face);
            surface.faces.push_back(
                {face, backing, backing == Backing::OtherModel ? 1 : radiatingShare(region, surface.record, face)});
            region.radiationFaceFlags.set(face.position, backing != Backing::Solid && backing != Backing::OtherModel);
        }
    }

    // ---- The exchange between the surfaces

    double cellKelvin(int cell) const { return temperature_.value(cell) + zeroCelsius; }

    double surfaceKelvin(const Surface& surface, const Face& face) const
    {
        return face.backing == Backing::Solid ? cellKelvin(face.other)
                                              : surface.region.faceTemperatures[face.position] + zeroCelsius;
    }

    double curveFactor(int index) const
    {
        auto* curve = model_.find<CurveControl>(index);
        return curve ? curve->evaluate() : 1.0;
    }

    double radiantKelvin(const ExternalHeatTransfer& transfer) const
    {
        return transfer.radiantTemperature * curveFactor(transfer.radiantTemperatureCurve) + zeroCelsius;
    }

    /// An opening without a temperature of its environment takes the model's reference temperature, where keeping
    /// the value that it had would have it radiate at 0 K before any was set.
    double openingKelvin(const FaceRegion& opening) const
    {
        const Environment* environment = opening.attribute<Environment>();
        if (environment && environment->externalHeatTransfer.heatRadiation)
            return radiantKelvin(environment->externalHeatTransfer);
        const EnvironmentEntry* entry = environment ? environment->entryFor(temperature_.name) : nullptr;
        const bool isGiven = entry && entry->option == EnvironmentEntry::Option::Value;
        return (isGiven ? entry->value() : std::nullopt).value_or(model_.referenceTemperature()) + zeroCelsius;
    }

    void updateSurfaceTemperatures()
    {
        std::vector<double> sums(2 * surfaces_.size()); // of a T⁴ and of a
        for (std::size_t i = 0; i < surfaces_.size(); ++i)
            for (const Face& face : surfaces_[i].faces)
                if (face.owned) {
                    sums[2 * i] += face.share * face.area * fourthPower(surfaceKelvin(surfaces_[i], face));
                    sums[2 * i + 1] += face.share * face.area;
                }
        Mpi::sumEach(sums);
        meanTemperatures4_.resize(surfaces_.size());
        for (std::size_t i = 0; i < surfaces_.size(); ++i)
            meanTemperatures4_[i] = surfaces_[i].record.meanTemperature4 =
                sums[2 * i + 1] > 0 ? sums[2 * i] / sums[2 * i + 1] : fourthPower(openingKelvin(surfaces_[i].region));
    }

    void updateAbsorbedRadiation()
    {
        for (int i = 0; i < std::ssize(surfaces_); ++i) {
            RadiationSurface& record = surfaces_[i].record;
            double factors = 0, powers = 0;
            for (const auto [j, factor] : record.absorptionFactors)
                if (j != i) {
                    factors += factor;
                    powers += factor * meanTemperatures4_[j];
                }
            record.emissionCoefficient = record.emissivity * stefanBoltzmann * factors;
            record.absorbedRadiation = record.emissivity * stefanBoltzmann * powers;
            surfaces_[i].region.radiantExchange = {record.emissionCoefficient, record.absorbedRadiation};
        }
    }

    // ---- Face by face

    SurfaceBalance outerSurface(const Surface& surface, const Environment* environment) const
    {
        SurfaceBalance outer;
        const EnvironmentEntry* entry = environment ? environment->entryFor(temperature_.name) : nullptr;
        const std::optional<float> value = entry ? entry->value() : std::nullopt;
        if (!value)
            return outer;
        const ExternalHeatTransfer& transfer = environment->externalHeatTransfer;
        // A given flux or total heat is taken in full; the outside coefficient ties the wall only to a temperature
        // that the environment gives, as on a wall without radiation, not to 0 °C in place of the flux.
        if (entry->option != EnvironmentEntry::Option::Value) {
            outer.supply = entry->option == EnvironmentEntry::Option::Flux ? *value : *value / surface.region.totalArea;
        } else if (!transfer.on || transfer.fromWall) {
            // Held behind the wall's resistance, as it is without radiation, not on the surface itself.
            outer.tie(infiniteConductance, *value + zeroCelsius);
        } else {
            outer.tie(transfer.coefficient * curveFactor(transfer.coefficientCurve), *value + zeroCelsius);
            if (transfer.heatRadiation)
                outer.radiation = RadiantExchange::with(radiantKelvin(transfer), surface.record.emissivity);
        }
        return outer;
    }

    /// What is the same for all faces of a surface.
    struct Conditions {
        double heatFlux;
        double contact;
        std::map<const Environment*, SurfaceBalance> outerSurfaces = {};
    };

    void exchange(Surface& surface)
    {
        FaceRegion& region = surface.region;
        const auto* resistance = region.attribute<ThermalResistance>();
        Conditions conditions{surface.heat.flux(),
                              resistance && resistance->value > 0 ? 1 / resistance->value : infiniteConductance};
        const Environment* environment = region.attribute<Environment>();
        if (hasOwnTemperatures(region))
            conditions.outerSurfaces[environment] = outerSurface(surface, environment);

        // Each face takes its balance also where the surface exchanges nothing: the environment's boundary leaves the
        // faces flagged as radiating to this coupling, so skipping them would leave their walls without conduction.
        const HalfCells halves(matrix_);
        surface.absorbed = surface.emitted = surface.fromSky = 0;
        for (const Face& face : surface.faces) {
            const RadiantExchange radiation = region.radiantExchange * face.share;
            // A solid behind the face takes its radiation linearised about its present temperature, with the tangent
            // 4 e sigma T^3 as coefficient rather than the secant e sigma (T^2 + Tr^2)(T + Tr) towards the radiant
            // temperature Tr. The source is the gain itself either way, so both settle on the same temperature; they
            // differ only in the steps by which the passes approach it.
            if (face.backing == Backing::Solid)
                addToCell(face.other, face, radiation.slope(cellKelvin(face.other)),
                          radiation.gain(cellKelvin(face.other)));
            else if (face.backing != Backing::OtherModel)
                balance(surface, face, radiation, halves, conditions);
            if (face.owned)
                surface.fromSky += fromSky(surface, face);

            // Every face with a known temperature counts towards what the surface absorbs and emits, a wall's too:
            // leaving walls out would report a radiating wall as exchanging nothing.
            const double gain = face.area * radiation.gain(surfaceKelvin(surface, face));
            if (!region.faceRadiationValues.empty())
                region.faceRadiationValues[face.position] = static_cast<float>(-gain);
            if (face.owned)
                (gain > 0 ? surface.absorbed : surface.emitted) += std::abs(gain);
        }
        // What the model radiates out through an opening, and what the surroundings radiate in, leave and enter it
        // there: without them no heat balance of a model with an opening closes.
        if (!hasOwnTemperatures(region)) {
            const double gain = surface.openArea * region.radiantExchange.gain(openingKelvin(region));
            (gain > 0 ? surface.absorbed : surface.emitted) += std::abs(gain);
        }
    }

    /// Finds the temperature of a face, and keeps it with the heat that it gives to the air.
    void balance(const Surface& surface, const Face& face, const RadiantExchange& radiation, const HalfCells& halves,
                 Conditions& conditions) const
    {
        FaceRegion& region = surface.region;
        const double air = cellKelvin(face.cell);
        const double film = specificHeat_ * filmConductance(halves, region, face, air - zeroCelsius);
        SurfaceBalance inner{radiation};
        inner.tie(film, air);

        double kelvin = 0;
        if (face.backing == Backing::Wall)
            kelvin = balanceWall(surface, face, inner, conditions);
        else if (face.backing == Backing::TwoResistor)
            kelvin = balanceTwoResistor(surface, face, inner, halves);
        else // held by its heat also where an environment gives a temperature; the plain source ties its cell to it
            kelvin = fixedTemperatureOf(region)->appliedValue + zeroCelsius;
        region.faceTemperatures[face.position] = static_cast<float>(kelvin - zeroCelsius);
        // Into the model through the face: what it gives the air, less the sunlight on it that came in through a
        // window, which the solar gain counts.
        const double throughFace =
            face.area * film * (kelvin - air) - (face.backing == Backing::Wall ? sunlightInside(region, face) : 0);
        if (!region.faceValues.empty())
            region.faceValues[face.position] = static_cast<float>(-face.sign * throughFace);
    }

    /// W that a face of an object takes from the sky: where the sun lights it, `balanceWall` has it radiate to the sky
    /// too. That heat leaves the model there. A wall's faces, on the edge of the domain, report theirs as the wall's.
    double fromSky(const Surface& surface, const Face& face) const
    {
        const Sunlight& sunlight = temperature_.sunlight;
        if (face.backing != Backing::Wall || !sunlight.skyRadiation || !(sunlightOn(surface.region, face) > 0) ||
            !isLitInside(face) || matrix_.GetGrid().isBoundaryFaceOfCell(face.number, face.cell))
            return 0;
        return face.area *
               RadiantExchange::with(sunlight.skyTemperature + zeroCelsius).gain(surfaceKelvin(surface, face));
    }

    /// W, on the face that has come in through a window.
    double sunlightInside(const FaceRegion& region, const Face& face) const
    {
        return isLitInside(face) ? sunlightOn(region, face) : 0;
    }
    bool isLitInside(const Face& face) const { return face.sign * temperature_.sunlight.direction[face.axis] < 0; }
    static double sunlightOn(const FaceRegion& region, const Face& face)
    {
        return region.faceSolarDataA.empty() ? 0 : region.faceSolarDataA[face.position];
    }

    /// `inner` is tied to the air only.
    double balanceWall(const Surface& surface, const Face& face, SurfaceBalance inner, Conditions& conditions) const
    {
        const FaceRegion& region = surface.region;
        const Environment* own = region.faceEnvironments.empty() ? nullptr : region.faceEnvironments[face.position];
        const auto [place, isNew] = conditions.outerSurfaces.try_emplace(own ? own : region.attribute<Environment>());
        if (isNew)
            place->second = outerSurface(surface, own);
        SurfaceBalance outer = place->second;

        const double film = inner.conductance, air = cellKelvin(face.cell);
        // Beyond the resistance, where the environment gives its heat; a held outer surface would take all of it, so
        // there the wall's own heat stays with the air, to which the plain source gives it.
        const double ownHeat = outer.conductance >= infiniteConductance ? 0 : conditions.heatFlux;
        outer.supply += ownHeat;
        if (const double sun = sunlightOn(region, face); sun > 0) {
            const Sunlight& sunlight = temperature_.sunlight;
            SurfaceBalance& lit = isLitInside(face) ? inner : outer;
            lit.supply += sun / face.area;
            if (sunlight.skyRadiation)
                lit.radiation = lit.radiation + RadiantExchange::with(sunlight.skyTemperature + zeroCelsius);
        }
        const auto [kelvin, slope] =
            radiationWallTemperature(inner, conditions.contact, outer, surfaceKelvin(surface, face));
        // The plain source has given the air all of the imposed heat.
        addToCell(face.cell, face, film * (1 - film / slope), film * (kelvin - air) - ownHeat);
        return kelvin;
    }

    /// The conduction between the two cells stays, and they share the radiation by their conductances to the surface.
    double balanceTwoResistor(const Surface& surface, const Face& face, SurfaceBalance balance,
                              const HalfCells& halves) const
    {
        const double film = balance.conductance, solid = cellKelvin(face.other);
        double resistance =
            1 / (halves.conductance(face.other, face.axis, temperature_.value(face.other)) + tinyConductance);
        if (const auto* contact = surface.region.attribute<ThermalResistance>())
            resistance += contact->scaledValue(specificHeat_, ThermalResistance::Side::Second);
        const double toJunction = specificHeat_ / resistance;
        balance.tie(toJunction, solid);
        const double kelvin = radiationSurfaceTemperature(balance, surfaceKelvin(surface, face));
        const double gain = balance.radiation.gain(kelvin), slope = balance.radiation.slope(kelvin);
        for (const auto& [cell, conductance] : {std::pair(face.cell, film), {face.other, toJunction}})
            addToCell(cell, face, slope * conductance / balance.slope(kelvin),
                      gain * conductance / balance.conductance);
        return kelvin;
    }

    void addToCell(int cell, const Face& face, double slope, double flux) const
    {
        if (equation_)
            equation_->addSources(cell, slope * face.area / specificHeat_, flux * face.area / specificHeat_);
    }

    SolutionMatrix& matrix_;
    ModelContext& model_;
    const Temperature& temperature_;
    std::set<const FaceRegion*> networkLinks_;
    std::vector<Surface> surfaces_;
    std::vector<CompositeRegion*> unheatedPlates_;
    std::vector<double> meanTemperatures4_;
    double specificHeat_ = 0;
    std::optional<EquationRef> equation_;
};

} // namespace

std::unique_ptr<RadiativeCoupling> makeFullCoupling(SolutionMatrix& matrix, RadiationSurfaces& surfaces)
{
    return std::make_unique<FullCoupling>(matrix, surfaces);
}

} // namespace Ventrix
