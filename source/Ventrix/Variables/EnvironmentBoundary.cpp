// Conductances are per area and divided by the reference specific heat, kg/(s m²); resistances are their inverses.
//
//   cell centre --- half cell or wall function --- face --- thermal resistance --- outside film --- environment

#include "Ventrix/Variables/EnvironmentBoundary.h"

#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/BoundaryFieldBuffer.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Variables/HalfCells.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace Ventrix {
namespace {

using Option = EnvironmentEntry::Option;
using Psychrometry::zeroCelsius;

bool hasOutsideFilm(const Environment& environment)
{
    return environment.externalHeatTransfer.on && !environment.externalHeatTransfer.fromWall;
}

bool radiates(const Environment& environment)
{
    return hasOutsideFilm(environment) && environment.externalHeatTransfer.heatRadiation;
}

/// An environment as the wall sees it in this iteration.
struct Surroundings {
    Option option = Option::Value;
    double value = 0;              ///< °C, W/m² or W, by the option
    std::optional<double> film;    ///< the conductance of the outside film
    double radiantTemperature = 0; ///< K
};

/// One face of the wall, with its cell.
struct WallFace {
    int position;
    int cell;
    int axis;
    int sign; ///< +1 when the cell lies on the face's high side
    double area;
    double temperature; ///< of the cell
    bool inFlow;
};

class EnvironmentBoundary {
public:
    EnvironmentBoundary(SolutionMatrix& matrix, FaceRegion& region, const BndrySource& source, const Sunlight& sunlight)
        : matrix_(matrix), grid_(matrix.GetGrid()), region_(region), source_(source), sunlight_(sunlight),
          environment_(*region.attribute<Environment>()), halves_(matrix),
          specificHeat_(matrix.ReferenceSpecificHeat()), radiates_(radiates(environment_))
    {
        if (const auto* resistance = region.attribute<ThermalResistance>())
            wallResistance_ = resistance->scaledValue(matrix.ReferenceSpecificHeat());
    }

    template <class Equation>
    void addTo(const Equation& equation)
    {
        const EnvironmentEntry* entry = environment_.entryFor(source_.variable->name);
        const Surroundings shared =
            surroundings(environment_, entry ? entry->option : Option::Value, source_.currentValue());
        // Each face: its number, cell, area and x, and the heat flow that it keeps; given a flux, su read and
        // written; given a temperature, the two of the conductance within the cell (by the wall function or the half
        // cell) and sp and su read and written, the flags of the faces that an outside surface owns, and the faces'
        // own environments and entries where they have them.
        const bool given = shared.option != Option::Value;
        std::size_t face = 2 * sizeof(int) + (given ? 4 : 8) * sizeof(float);
        face += region_.faceValues.empty() ? 0 : sizeof(float);
        face += given || region_.faceEnvironments.empty() ? 0 : sizeof(const Environment*);
        face += given || region_.entryIndices.empty() ? 0 : sizeof(int);
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, region_.faces.size(), 1, face);
        if (!given && region_.outsideSurface)
            MemoryTraffic::countFlags(MemoryTraffic::Pass::assembly, region_.firstOwnerFlags.size());
        if (shared.option != Option::Value) {
            for (int i = 0; i < region_.size(); ++i)
                addFace(equation, wallFace(i, equation), shared);
            return;
        }

        // No region is coupled as a whole to another here, so there is no test for it: what another model exchanges
        // with a region it exchanges face by face, through the face's entry in the boundary field buffer.
        const std::span<const float> linkedFlows = networkHeatFlows();
        for (int i = 0; i < region_.size(); ++i) {
            if (region_.outsideSurface && !region_.ownsFace(i))
                continue;
            if (!linkedFlows.empty() && region_.entryIndices[i] >= 0) { // a resistor network exchanges for this face
                if (!region_.faceValues.empty())
                    region_.faceValues[i] = linkedFlows[region_.entryIndices[i]];
            } else if (const Surroundings* outside = surroundingsOfFace(i, shared)) {
                addFace(equation, wallFace(i, equation), *outside);
            }
        }
        if (radiates_) {
            Mpi::sumAll(radiationGain_, radiationLoss_);
            region_.SetRadiationTotals(radiationGain_ * specificHeat_, radiationLoss_ * specificHeat_);
        }
    }

private:
    Surroundings surroundings(const Environment& environment, Option option, float value) const
    {
        Surroundings result{option, value, {}, 0};
        const ExternalHeatTransfer& transfer = environment.externalHeatTransfer;
        // Only a radiating wall lets the environment of a single face decide whether there is a film.
        if (hasOutsideFilm(radiates_ ? environment : environment_)) {
            auto* curve = matrix_.GetProject().find<CurveControl>(transfer.coefficientCurve);
            result.film = transfer.coefficient * (curve ? curve->evaluate() : 1.0f) / specificHeat_;
        }
        if (radiates(environment))
            result.radiantTemperature = transfer.radiantTemperature + zeroCelsius;
        return result;
    }

    /// Null for a face whose own environment prescribes no temperature.
    const Surroundings* surroundingsOfFace(int i, const Surroundings& shared)
    {
        const Environment* own = region_.faceEnvironments.empty() ? nullptr : region_.faceEnvironments[i];
        if (!own)
            return &shared;
        const auto [place, isNew] = faceSurroundings_.try_emplace(own);
        if (const EnvironmentEntry* entry = isNew ? own->entryFor(source_.variable->name) : nullptr)
            if (const std::optional<float> value = entry->value())
                place->second = surroundings(*own, entry->option, *value);
        return place->second ? &*place->second : nullptr;
    }

    std::span<const float> networkHeatFlows() const
    {
        using Buffer = BoundaryFieldBuffer;
        const Buffer& buffer = matrix_.GetProject().GetBoundaryFieldBuffer();
        if (region_.entryIndices.empty() || buffer.isEmpty(Buffer::Type::HeatTransfer))
            return {};
        return buffer.valuesOfType(Buffer::Type::HeatTransfer, Buffer::heatFlows);
    }

    template <class Equation>
    WallFace wallFace(int i, const Equation& equation) const
    {
        const int face = region_.faces[i], cell = region_.cells[i];
        return {i,
                cell,
                grid_.faceDirection(face),
                grid_.faceSign(face, cell),
                grid_.faceAreaSeenFrom(face, cell),
                equation.x[cell],
                grid_.isFlowCell(cell)};
    }

    double flux(const Surroundings& outside) const
    {
        if (outside.option == Option::Flux)
            return outside.value / specificHeat_;
        const double area = region_.totalArea; // every face takes its share, that of a solid cell too
        return area > 0 ? outside.value / (area * specificHeat_) : 0;
    }

    /// From the centre of the cell to the face.
    double innerConductance(const WallFace& face, double weight) const
    {
        const auto temperature = static_cast<float>(face.temperature);
        if (!face.inFlow || region_.wallHeatCoefficients.empty())
            return weight * halves_.conductance(face.cell, face.axis, temperature) + tinyConductance;
        const double wallFunction =
            region_.wallHeatCoefficients[face.position] * region_.wallTangentialSpeeds[face.position];
        return std::max(wallFunction, halves_.laminarConductance(face.cell, face.axis, temperature)) + tinyConductance;
    }

    /// From the face to the environment.
    double outerResistance(const Surroundings& outside) const
    {
        return wallResistance_ + (outside.film ? 1 / (*outside.film + tinyConductance) : 0);
    }

    template <class Equation>
    void addFace(const Equation& equation, const WallFace& face, const Surroundings& outside)
    {
        if (region_.isRadiatingFace(face.position))
            return;
        if (outside.option != Option::Value) {
            equation.addSu(face.cell, face.area * flux(outside));
            recordHeatFlow(face, face.area * flux(outside));
        } else if (!radiates_ && !region_.faceSolarDataA.empty() && region_.faceSolarDataA[face.position] > 0) {
            addSunlitFace(equation, face, outside);
        } else {
            const double coefficient =
                face.area / (1 / innerConductance(face, source_.coefficient) + outerResistance(outside));
            equation.addFixedValue(face.cell, coefficient, outside.value);
            recordHeatFlow(face, coefficient * (outside.value - face.temperature));
            if (radiates_ && !face.inFlow)
                addLongWaveExchange(equation, face, outside.radiantTemperature);
        }
    }

    /// The face's heat flow is kept in W, positive against the axis.
    void recordHeatFlow(const WallFace& face, double intoCell) const
    {
        if (!region_.faceValues.empty())
            region_.faceValues[face.position] = static_cast<float>(-face.sign * intoCell * specificHeat_);
    }

    /// eps sigma (T_rad^4 - T^4), factored so that it acts as a conductance.
    template <class Equation>
    void addLongWaveExchange(const Equation& equation, const WallFace& face, double radiant)
    {
        const auto* finish = region_.attribute<Material>(RegionAttributeType::Material);
        const double emissivity = (finish ? finish : matrix_.GetCellMaterial(face.cell))->surfaceEmissivity;
        const double surface = face.temperature + zeroCelsius;
        const double coefficient = (radiant * radiant + surface * surface) * (radiant + surface) * emissivity *
                                   stefanBoltzmann * face.area / specificHeat_;
        const double gain = coefficient * (radiant - surface);
        equation.addSources(face.cell, coefficient, gain);
        if (!grid_.isHaloCell(face.cell))
            (gain > 0 ? radiationGain_ : radiationLoss_) += std::abs(gain);
    }

    /// Balances the lit surface, and ties the cell to its temperature. The sun lights the outside of the wall, unless
    /// it shines across the room onto the inside.
    template <class Equation>
    void addSunlitFace(const Equation& equation, const WallFace& face, const Surroundings& outside) const
    {
        double inner = innerConductance(face, 1), outer = outside.film.value_or(0);
        const bool litInside = face.inFlow && face.sign * sunlight_.direction[face.axis] < 0;
        if (litInside) {
            const double resistance = outerResistance(outside);
            outer = resistance > 0 ? 1 / resistance : fixedCoefficient;
        } else {
            inner = 1 / (1 / inner + wallResistance_);
        }

        const double cell = face.temperature + zeroCelsius;
        const double absorbed = region_.faceSolarDataA[face.position] / (face.area * specificHeat_);
        const double supply = absorbed + inner * cell + outer * (outside.value + zeroCelsius);
        double surface = supply / (inner + outer);
        if (sunlight_.skyRadiation) {
            const double emission = stefanBoltzmann / specificHeat_;
            const double fromSky = emission * std::pow(sunlight_.skyTemperature + zeroCelsius, 4);
            surface = radiatingSurfaceTemperature(emission, inner + outer, supply + fromSky, cell);
        }
        equation.addFixedValue(face.cell, face.area * inner, surface - zeroCelsius);
        // The sun that lights the inside came in through a window, and is counted there.
        recordHeatFlow(face, face.area * (inner * (surface - cell) - (litInside ? absorbed : 0)));
    }

    SolutionMatrix& matrix_;
    const ComputationalGrid& grid_;
    FaceRegion& region_;
    const BndrySource& source_;
    const Sunlight& sunlight_;
    const Environment& environment_;
    const HalfCells halves_;
    const double specificHeat_;
    const bool radiates_;
    double wallResistance_ = 0;
    double radiationGain_ = 0;
    double radiationLoss_ = 0;
    std::map<const Environment*, std::optional<Surroundings>> faceSurroundings_;
};

} // namespace

void addEnvironmentBoundary(SolutionMatrix& matrix, FaceRegion& region, const BndrySource& source,
                            const Sunlight& sunlight)
{
    EnvironmentBoundary boundary(matrix, region, source, sunlight);
    matrix.VisitEquation([&](const auto& equation) { boundary.addTo(equation); });
}

bool environmentTakesSunlight(const FaceRegion& wall)
{
    const Environment* environment = wall.attribute<Environment>();
    const EnvironmentEntry* entry = environment ? environment->entryFor(VariableNames::temperature) : nullptr;
    return entry && entry->option == Option::Value && !radiates(*environment);
}

double radiatingSurfaceTemperature(double emission, double conductance, double supply, double start)
{
    constexpr int maximumSteps = 50; // from far below the root, the first step overshoots it many times over
    // One solver serves the sky balance of an environment and the surfaces of the radiation coupling, whose balance
    // stops at a relative step of 1e-5; the sky balance asks for 0.001, which that stop meets as well.
    constexpr double tolerance = 1e-5;
    double temperature = start;
    for (int i = 0; i < maximumSteps; ++i) {
        const double radiative = emission * temperature * temperature * temperature;
        const double step = (supply - (radiative + conductance) * temperature) / (4 * radiative + conductance);
        temperature += step;
        if (!(temperature > 0))
            throw std::runtime_error(invalidSurfaceTemperature);
        if (std::abs(step) < tolerance * temperature)
            break;
    }
    return temperature;
}

} // namespace Ventrix
