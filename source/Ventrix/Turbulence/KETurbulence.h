#pragma once

#include "Ventrix/Attributes/Flow/Friction.h"
#include "Ventrix/Attributes/Flow/InletTurbulence.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Turbulence/LogLaw.h"
#include "Ventrix/Turbulence/Turbulence.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace Ventrix {

class HybridCellRegion;
class WallFluid;

/// The constants of a k-epsilon model; the defaults are the standard model's.
struct KEConstants {
    float cMu = 0.09f;
    float c1 = 1.44f;
    float c2 = 1.92f;
    float sigmaK = 1;
    float sigmaEpsilon = 1.314f;
};

/// What the settings block of the k-epsilon models holds.
struct KESettings {
    InletTurbulence inlet;
    bool faceResistanceTurbulence = true;
    bool volumeResistanceTurbulence = true;
    bool faceResistanceLaminar = false;
    bool volumeResistanceLaminar = false;
    float viscosityUpperBound = 1e10f; ///< kg/(m s)
    Friction::WallFunction wallFunction = Friction::WallFunction::Standard;
    bool allowObjectWallFunction = false; ///< each wall's own choice holds in place of `wallFunction`
    bool generationByBuoyancy = false;
    float c3 = 1;                       ///< the weight of buoyancy in the production of epsilon
    std::optional<int> dampingFunction; ///< of the low-Reynolds model
};

/// The standard k-epsilon model with wall functions, and the base of its variants. The two transported quantities are
/// the variable control's "KE" and "EP", which must be solved in that order.
class KETurbulence : public Turbulence {
public:
    KESettings settings;
    KEConstants constants;
    LogLaw logLaw;

    KETurbulence() : KETurbulence("Standard_KE", {}) {}

    void excludeFromConvergenceCheck() override;
    /// Also makes k and epsilon positive, and their lower bounds.
    void allocateFields() override;
    void prepareWallData() override;
    void applyLaminarRegions() override;

    /// Lets go of the sink of the k equation: densities and the walls' values are renewed after this.
    void beforeWallFunctions(bool initial) override;
    void calculateWallFunctions() override;
    void updateTurbulentViscosity(bool initial) override;
    void addTurbulentDiffusion() override;
    float turbulentDiffusionShare(const Variable& variable) const override;
    void addSourceTerms() override;

    void setViscosityUpperBound(float bound) override { settings.viscosityUpperBound = bound; }
    float viscosityUpperBound() const override { return settings.viscosityUpperBound; }
    bool hasTransportEquations() const override { return true; }
    const InletTurbulence* inletTurbulence() const override { return &settings.inlet; }
    bool faceResistanceTurbulence() const override { return settings.faceResistanceTurbulence; }
    bool volumeResistanceTurbulence() const override { return settings.volumeResistanceTurbulence; }
    bool faceResistanceLaminar() const override { return settings.faceResistanceLaminar; }
    bool volumeResistanceLaminar() const override { return settings.volumeResistanceLaminar; }
    bool generationByBuoyancy() const override { return settings.generationByBuoyancy; }
    void setGenerationByBuoyancy(bool on) { settings.generationByBuoyancy = on; }
    float vonKarmanConstant() const override { return logLaw.kappa; }
    float viscosityConstant() const override { return constants.cMu; }

    void readSettings(std::istream& in) override;
    void writeSettings(std::ostream& out) const override;

protected:
    static constexpr float leastViscosity = 1e-10f; ///< kg/(m s)
    static constexpr float tiny = 1e-23f;

    /// The per-cell fields that the sources are made from.
    struct Fields {
        std::span<const float> k, epsilon, density, volume, viscosity;
        std::span<const float> shear;    ///< W
        std::span<const float> buoyancy; ///< W; empty when it is not modelled
        std::span<const float> sink;     ///< W: the dissipation, as of the last `updateDissipationSink`

        float unstableBuoyancy(int cell) const { return buoyancy.empty() ? 0 : std::max(buoyancy[cell], 0.0f); }
    };

    /// The two parts of a cell's source of epsilon, kg m²/s⁴.
    struct DissipationSource {
        float production;
        float destruction;
    };

    /// Whether the cells beside walls take their generation and dissipation from the wall functions.
    enum class Walls { ByWallFunctions, Resolved };

    KETurbulence(std::string name, const KEConstants& modelConstants);

    Variable& kineticEnergy() const;
    Variable& dissipation() const;
    Fields fields() const;

    virtual void addKineticEnergySources() { addKineticEnergyTerms(Walls::ByWallFunctions); }
    virtual void addDissipationSources();
    void addKineticEnergyTerms(Walls walls);
    /// `sourceAt(fields, cell)` gives a `DissipationSource`.
    template <class SourceAt>
    void addDissipationTerms(Walls walls, SourceAt sourceAt);
    /// Bounds and stores `viscosityAt(fields, cell)`, which is not asked where epsilon is at its lower bound.
    template <class ViscosityAt>
    void setTurbulentViscosity(ViscosityAt viscosityAt);

    /// The optional fields that show the wall functions' results; each is empty when it is not wanted.
    struct WallOutputs {
        std::span<float> yPlus, frictionFactor;

        void show(int cell, float yPlusValue, float friction) const;
    };

    WallOutputs wallOutputs();
    /// Leaves rho U of each face in the wall's speeds, and returns rho U (y + `offset`) / mu.
    std::span<const float> updateWallReynoldsNumbers(FaceRegion& wall, WallFluid& fluid, float offset);

private:
    void describeSettings(Record r);
    void calculateGeneration();
    void updateDissipationSink(Walls walls);
    void pinLaminarCells(const Variable& variable) const;

    void calculateWall(FaceRegion& wall, WallFluid& fluid, const WallOutputs& outputs);
    void calculateHybridWall(HybridCellRegion& wall, const Friction& surface, WallFluid& fluid,
                             const WallOutputs& outputs);
    std::span<const float> solveWallFriction(std::span<const float> distances, float offset, const Friction& surface);
    /// Replaces the field at the cells of the walls by the sum of their faces' values.
    void replaceAtWalls(std::span<float> field, std::vector<float> FaceRegion::*values,
                        std::vector<float> HybridCellRegion::*hybridValues) const;
    void fixWallDissipation() const;

    std::vector<float> dissipationSink_;
    /// The sink that the k equation made, which the epsilon equation that follows it takes as it is: between the two
    /// only k is solved. Let go of by the epsilon equation and by anything that renews the sink's inputs.
    std::optional<Walls> heldSinkWalls_;
    std::vector<float> wallReynolds_, roughReynolds_, frictionRoots_; ///< scratch, for the faces of one wall
};

template <class SourceAt>
void KETurbulence::addDissipationTerms(Walls walls, SourceAt sourceAt)
{
    // The implicit share is more than the destruction itself, so that one step cannot take epsilon below zero.
    constexpr float implicitDestruction = 1.4791666f;
    if (std::exchange(heldSinkWalls_, std::nullopt) != walls)
        updateDissipationSink(walls);
    const ComputationalGrid& grid = matrix().GetGrid();
    // Epsilon, k, the generation (and its buoyant part) and the sink to sp and su, both read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, static_cast<std::size_t>(grid.cellCount()),
                         fields().buoyancy.empty() ? 8 : 9);
    matrix().VisitEquation([&, f = fields()](auto equation) {
        grid.forEachFlowCellRun([&](int first, int end) {
#pragma omp simd
            for (int cell = first; cell < end; ++cell) {
                const auto [production, destruction] = sourceAt(f, cell);
                equation.addSources(cell, implicitDestruction * std::max(destruction, 0.0f) / f.epsilon[cell],
                                    production - destruction);
            }
        });
    });
    if (walls == Walls::ByWallFunctions)
        fixWallDissipation();
}

template <class ViscosityAt>
void KETurbulence::setTurbulentViscosity(ViscosityAt viscosityAt)
{
    const ComputationalGrid& grid = matrix().GetGrid();
    const Fields f = fields();
    const std::span<float> viscosity = turbulentViscosity.values;
    const float leastEpsilon = dissipation().minimumBound, bound = settings.viscosityUpperBound, least = leastViscosity;
    // Densities, k and epsilon to the viscosity.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, static_cast<std::size_t>(grid.cellCount()), 4);
    // The value is worked out for every cell of a run, and taken where epsilon is large enough, so that the loop has
    // no branch. The selections are those of std::min and std::max.
    grid.forEachFlowCellRun([&](int first, int end) {
#pragma omp simd
        for (int cell = first; cell < end; ++cell) {
            const float value = viscosityAt(f, cell), capped = value < bound ? value : bound;
            const float bounded = capped < least ? least : capped;
            viscosity[cell] = f.epsilon[cell] > leastEpsilon ? bounded : least;
        }
    });
}

} // namespace Ventrix
