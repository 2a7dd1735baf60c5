// Each heated surface, black, finds the temperature of each face from its heat, its film to the air before it and
// what it absorbs from the air before the regions that it sees, whose temperature stands for theirs. What it radiates,
// its heat less what it convects, is shared out among the cells before those regions, by view factor and face area.
//
// The plain sources give the air before a surface all of its heat; here each face gives its cell the flow that it
// convects in place of that heat. A seen region counts the faces before the air only: the view factors have been found
// for those, and over all its faces the mean T⁴ of a partly covered region would be too low, and could leave a heated
// surface colder than the air round it. The cells that take up the radiation have the slope of their share on the
// diagonal: still air conducts so little that they would swing from one solve to the next without it.

#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Radiation/RadiatingFaces.h"
#include "Ventrix/Radiation/RadiativeCoupling.h"
#include "Ventrix/Radiation/SurfaceTemperatures.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/HalfCells.h"

#include <array>
#include <map>

namespace Ventrix {

using Psychrometry::zeroCelsius;

namespace {

/// Keeps a share finite for a region without area.
constexpr double tinyArea = 1e-23;

/// The faces of a region before the air, on this process.
struct Faces {
    explicit Faces(FaceRegion& faceRegion) : region(&faceRegion), list(exposedFacesOf(faceRegion))
    {
        std::erase_if(list, [](const ExposedFace& face) { return !face.owned; });
        for (const ExposedFace& face : list)
            fluidArea += face.area;
    }

    FaceRegion* region;
    std::vector<ExposedFace> list;
    double fluidArea = 0; ///< m², over all processes
};

struct Target : Faces {
    using Faces::Faces;

    double kelvin4 = 0; ///< of the air before it: Σ a T⁴, m² K⁴, over all processes
};

/// The terms of one face of a surface, in the units of the equation.
struct FaceTerms {
    double coefficient;
    double source;
};

struct Source : Faces {
    explicit Source(FaceRegion& faceRegion) : Faces(faceRegion), heat(faceRegion) {}

    SurfaceHeat heat;
    std::vector<std::pair<Target*, double>> seen;                   ///< with their view factors
    std::vector<FaceTerms> terms;                                   ///< by face
    double emitted = 0, convected = 0, generated = 0, received = 0; ///< W, over all processes
};

class SimplifiedCoupling final : public RadiativeCoupling {
public:
    SimplifiedCoupling(SolutionMatrix& matrix, const RadiationSurfaces& surfaces) : matrix_(matrix)
    {
        const RegionCntrl& regions = matrix.GetProject().GetRegionCntrl();
        sources_.reserve(surfaces.size());
        for (const RadiationSurface& surface : surfaces) {
            if (surface.viewFactors.empty())
                continue; // it radiates nowhere: the air before it keeps all its heat
            Source& source = sources_.emplace_back(*regions.region(surface.regionIndex)->asFace());
            for (const auto [region, factor] : surface.viewFactors)
                source.seen.emplace_back(&targets_.try_emplace(region, *regions.region(region)->asFace()).first->second,
                                         factor);
        }
        Mpi::Reduction reduction;
        for (Source& source : sources_)
            reduction.sum(source.fluidArea);
        for (auto& [region, target] : targets_)
            reduction.sum(target.fluidArea);
        reduction.run();
    }

    void apply(bool addToEquation) override
    {
        if (!addToEquation)
            return;
        equation_ = matrix_.CurrentEquation();
        specificHeat_ = matrix_.ReferenceSpecificHeat();
        Mpi::Reduction reduction;
        for (auto& [region, target] : targets_) {
            target.kelvin4 = 0;
            for (const ExposedFace& face : target.list)
                target.kelvin4 += face.area * fourthPower(airKelvin(face));
            reduction.sum(target.kelvin4);
        }
        reduction.run();
        for (Source& source : sources_) {
            balance(source);
            reduction.sum(source.emitted, source.convected, source.generated);
        }
        reduction.run();
        for (Source& source : sources_) {
            source.received = 0;
            for (const auto& [target, factor] : source.seen)
                for (const ExposedFace& face : target->list)
                    source.received += receivedFlow(source, *target, factor, face);
            reduction.sum(source.received);
        }
        reduction.run();

        std::map<FaceRegion*, std::array<double, 2>> totals; // W absorbed, emitted
        const auto addToTotals = [&](FaceRegion* region, double gained) {
            totals[region][gained < 0] += std::abs(gained);
        };
        for (const Source& source : sources_) {
            // What nothing would take up stays with the air before the surface, as with a surface that sees nothing.
            if (source.received == 0)
                continue;
            const double radiated = source.generated - source.convected, scale = radiated / source.received;
            for (std::size_t i = 0; i < source.list.size(); ++i)
                equation_.addSources(source.list[i].cell, source.terms[i].coefficient, source.terms[i].source);
            addToTotals(source.region, -radiated);
            for (const auto& [target, factor] : source.seen) {
                for (const ExposedFace& face : target->list)
                    equation_.addSources(
                        face.cell, std::max(scale, 0.0) * receivedSlope(source, *target, factor, face) / specificHeat_,
                        scale * receivedFlow(source, *target, factor, face) / specificHeat_);
                addToTotals(target->region, scale * factor / (target->fluidArea + tinyArea) *
                                                (source.emitted * target->fluidArea -
                                                 stefanBoltzmann * source.fluidArea * target->kelvin4));
            }
        }
        for (const auto& [region, total] : totals)
            region->SetRadiationTotals(total[0], total[1]);
    }

private:
    double airKelvin(const ExposedFace& face) const { return equation_.solutionValue(face.cell) + zeroCelsius; }

    /// W/m². A plate in the air gives half its heat to each side.
    static double heatFlux(const Source& source, const ExposedFace& face)
    {
        const CompositeRegion* plate = source.region->parent;
        const Heat* heat = plate && plate->IsThinSolid() ? plate->attribute<Heat>() : nullptr;
        if (!heat || !(heat->heatedArea > 0))
            return source.heat.flux();
        const bool airBehind = face.other >= 0 && source.region->grid->isFlowCell(face.other);
        return (airBehind ? 0.5 : 1) * heat->appliedValue / heat->heatedArea;
    }

    /// kg/(s m²), from the face to the centre of its cell.
    double filmConductance(const HalfCells& halves, const FaceRegion& region, const ExposedFace& face) const
    {
        if (!region.wallHeatCoefficients.empty())
            return region.wallHeatCoefficients[face.position] * region.wallTangentialSpeeds[face.position];
        return halves.conductance(face.cell, face.axis, static_cast<float>(airKelvin(face) - zeroCelsius));
    }

    /// The temperature of each face from its heat, its air and what it absorbs, and what it convects and emits.
    void balance(Source& source) const
    {
        double absorbed = 0; // W/m²
        for (const auto& [target, factor] : source.seen)
            absorbed += factor * target->kelvin4 / (target->fluidArea + tinyArea);
        absorbed *= stefanBoltzmann;

        const HalfCells halves(matrix_);
        source.terms.clear();
        source.emitted = source.convected = source.generated = 0;
        for (const ExposedFace& face : source.list) {
            const double air = airKelvin(face), film = filmConductance(halves, *source.region, face);
            const double heat = heatFlux(source, face);
            SurfaceBalance surface{{stefanBoltzmann, absorbed}, 0, heat};
            surface.tie(film * specificHeat_, air);
            const double kelvin = radiationSurfaceTemperature(surface, air);
            const double flow = (kelvin - air) * film * face.area;
            // The plain sources have given the cell the face's heat already.
            source.terms.push_back({film * face.area, flow - heat * face.area / specificHeat_});
            source.emitted += stefanBoltzmann * fourthPower(kelvin) * face.area;
            source.convected += flow * specificHeat_;
            source.generated += heat * face.area;
        }
    }

    /// W, into the cell of a face of a seen region, before the scale that makes all received what was radiated.
    double receivedFlow(const Source& source, const Target& target, double factor, const ExposedFace& face) const
    {
        const double area = target.fluidArea + tinyArea;
        return factor / area * (source.emitted - stefanBoltzmann * fourthPower(airKelvin(face)) * source.fluidArea) *
               face.area;
    }

    /// W/K: how much less the cell takes for each kelvin that it warms up.
    double receivedSlope(const Source& source, const Target& target, double factor, const ExposedFace& face) const
    {
        const double area = target.fluidArea + tinyArea, kelvin = airKelvin(face);
        return factor / area * 4 * stefanBoltzmann * kelvin * kelvin * kelvin * source.fluidArea * face.area;
    }

    SolutionMatrix& matrix_;
    std::vector<Source> sources_;
    std::map<int, Target> targets_; ///< by region
    EquationRef equation_;
    double specificHeat_ = 0;
};

} // namespace

std::unique_ptr<RadiativeCoupling> makeSimplifiedCoupling(SolutionMatrix& matrix, RadiationSurfaces& surfaces)
{
    return std::make_unique<SimplifiedCoupling>(matrix, surfaces);
}

} // namespace Ventrix
