// The plain sources give all of a surface's heat to the air before it. The part that is radiated is taken out there
// again, and put into the air before the regions that the surface sees, whose temperature stands for theirs.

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

namespace Ventrix {

using Psychrometry::zeroCelsius;

namespace {

/// The faces of a region that this process owns.
struct Faces {
    explicit Faces(FaceRegion& faceRegion) : region(&faceRegion), list(exposedFacesOf(faceRegion))
    {
        std::erase_if(list, [](const ExposedFace& face) { return !face.owned; });
        for (const ExposedFace& face : list)
            area += face.area;
    }

    FaceRegion* region;
    std::vector<ExposedFace> list;
    double area = 0;  ///< m², over all processes
    double power = 0; ///< W that it would emit as a black surface, over all processes
};

struct Target : Faces {
    using Faces::Faces;

    RadiantExchange exchange; ///< with all the surfaces that see it
};

struct Source : Faces {
    explicit Source(FaceRegion& faceRegion) : Faces(faceRegion), heat(faceRegion) {}

    SurfaceHeat heat;
    std::vector<std::pair<Target*, double>> seen; ///< with factors that sum to 1
};

class SimplifiedCoupling final : public RadiativeCoupling {
public:
    SimplifiedCoupling(SolutionMatrix& matrix, const RadiationSurfaces& surfaces) : matrix_(matrix)
    {
        const RegionCntrl& regions = matrix.GetProject().GetRegionCntrl();
        sources_.reserve(surfaces.size());
        for (const RadiationSurface& surface : surfaces) {
            if (surface.viewFactors.empty())
                continue; // the air takes all its heat
            Source& source = sources_.emplace_back(*regions.region(surface.regionIndex)->asFace());
            const double sum = surface.viewFactors.sum();
            for (const auto [region, factor] : surface.viewFactors)
                source.seen.emplace_back(&targets_.try_emplace(region, *regions.region(region)->asFace()).first->second,
                                         factor / sum);
        }
        Mpi::Reduction reduction;
        for (Source& source : sources_)
            reduction.sum(source.area);
        for (auto& [region, target] : targets_)
            reduction.sum(target.area);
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
            measure(target);
            reduction.sum(target.power);
        }
        reduction.run();
        for (Source& source : sources_) {
            radiate(source);
            reduction.sum(source.power);
        }
        reduction.run();
        shareOut();
        for (const auto& [region, target] : targets_)
            for (const ExposedFace& face : target.list)
                addToCell(face, target.exchange.slope(airKelvin(face)), target.exchange.gain(airKelvin(face)));
    }

private:
    double airKelvin(const ExposedFace& face) const { return equation_.solutionValue(face.cell) + zeroCelsius; }

    void addToCell(const ExposedFace& face, double slope, double flux) const
    {
        equation_.addSources(face.cell, slope * face.area / specificHeat_, flux * face.area / specificHeat_);
    }

    void measure(Target& target) const
    {
        target.exchange = {};
        target.power = 0;
        for (const ExposedFace& face : target.list)
            target.power += face.area * stefanBoltzmann * fourthPower(airKelvin(face));
    }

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

    void radiate(Source& source) const
    {
        RadiantExchange radiation{stefanBoltzmann, 0};
        for (const auto& [target, factor] : source.seen)
            radiation.absorbed += factor * target->power / target->area;

        const HalfCells halves(matrix_);
        source.power = 0;
        for (const ExposedFace& face : source.list) {
            const double air = airKelvin(face);
            const double film = specificHeat_ * filmConductance(halves, *source.region, face, air - zeroCelsius);
            SurfaceBalance balance{radiation, 0, heatFlux(source, face)};
            balance.tie(film, air);
            const double kelvin = radiationSurfaceTemperature(balance, air);
            addToCell(face, film * radiation.slope(kelvin) / balance.slope(kelvin), radiation.gain(kelvin));
            source.power += face.area * stefanBoltzmann * fourthPower(kelvin);
        }
    }

    /// Each pair exchanges F (E - A σ T⁴), so the targets get just what the sources have lost.
    void shareOut()
    {
        std::map<FaceRegion*, std::array<double, 2>> totals; // absorbed, emitted
        for (const Source& source : sources_)
            for (const auto& [target, factor] : source.seen) {
                const RadiantExchange whole{stefanBoltzmann * source.area, source.power};
                target->exchange = target->exchange + whole * (factor / target->area);
                const double passed = factor * (source.power - source.area * target->power / target->area);
                totals[target->region][passed < 0] += std::abs(passed);
                totals[source.region][passed >= 0] += std::abs(passed);
            }
        for (const auto& [region, total] : totals)
            region->SetRadiationTotals(total[0], total[1]);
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
