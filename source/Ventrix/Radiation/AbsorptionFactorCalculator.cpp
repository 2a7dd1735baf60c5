// All calculators solve (I - F diag(1 - e)) B = F diag(e).

#include "Ventrix/Radiation/AbsorptionFactorCalculator.h"

#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/LinearSolvers/Gpu/DenseGpuSolver.h"
#include "Ventrix/Radiation/HeatRadiationSettings.h"
#include "Ventrix/Radiation/RadiationProgress.h"

#include <Eigen/Dense>
#include <Eigen/SparseLU>

#include <iostream>
#include <optional>

namespace Ventrix {

namespace {

using SparseMatrix = Eigen::SparseMatrix<double>;

constexpr std::size_t largestDenseSystem = 7500, smallestGpuSystem = 2000;

// A system without a solution is refused rather than solved: surfaces that see only each other and absorb
// nothing make the system singular, and its "solution" would be infinities or noise handed on as factors.
void requireSolvable(bool solvable)
{
    if (!solvable)
        throw std::runtime_error("The radiation absorption factors have no solution: some surfaces that see only each "
                                 "other absorb nothing. Please check their emissivities!\n");
}

/// F diag(weight(e)) + diagonal I, without the entries that are not above `threshold`.
template <class Weight>
SparseMatrix weightedViewFactors(const RadiationSurfaces& surfaces, double diagonal, double threshold, Weight weight)
{
    const int count = static_cast<int>(surfaces.size());
    std::vector<Eigen::Triplet<double>> entries;
    for (int i = 0; i < count; ++i) {
        entries.emplace_back(i, i, diagonal);
        for (const auto [j, factor] : surfaces[i].viewFactors)
            entries.emplace_back(i, j, factor * weight(surfaces[j].emissivity));
    }
    SparseMatrix matrix(count, count);
    matrix.setFromTriplets(entries.begin(), entries.end());
    matrix.prune(1.0, threshold);
    return matrix;
}

/// `Solver` factorises the matrix as it is made, and solves for a block of columns.
template <class Solver>
class AbsorptionCalculator final : public IAbsorptionFactorCalculator {
public:
    explicit AbsorptionCalculator(double threshold) : threshold_(std::max(threshold, 0.0)) {}

    void writeProfile(std::ostream& out) const override
    {
        out << "\tUsing CPU\nMatrix Type : " << Solver::matrixType << '\n';
    }

    void calculate(RadiationSurfaces& surfaces, RadiationProgress& progress, SolverProfiler& statistics) override
    {
        const ProfilerTimer timer;
        if (!Solver::prunesEquations)
            progress.message("Calculating radiation absorption factor...");
        progress.start("Calculating radiation absorption factor on CPU ...", static_cast<int>(surfaces.size()));
        const double dropped = Solver::prunesEquations ? threshold_ : 0;
        const SparseMatrix reflection = weightedViewFactors(surfaces, 1, dropped, [](double e) { return e - 1; });
        const SparseMatrix direct = weightedViewFactors(surfaces, 0, dropped, [](double e) { return e; });
        statistics.addEntry("Matrix Setup", timer.elapsedSeconds());
        if (!surfaces.empty())
            solveColumnBlocks(Solver(reflection), direct, surfaces, progress);
        statistics.addEntry("Solving for Absorption Factor", timer.elapsedSeconds());
    }

private:
    void solveColumnBlocks(const Solver& solver, const SparseMatrix& direct, RadiationSurfaces& surfaces,
                           RadiationProgress& progress) const
    {
        constexpr int blockWidth = 128;
        const int count = static_cast<int>(surfaces.size());
        for (int first = 0; first < count && !progress.isCancelled(); first += blockWidth) {
            const int width = std::min(blockWidth, count - first);
            const Eigen::MatrixXd block = solver.factors.solve(Eigen::MatrixXd(direct.middleCols(first, width)));
            requireSolvable(block.allFinite());
            for (int i = 0; i < count; ++i)
                for (int j = 0; j < width; ++j)
                    if (block(i, j) > threshold_)
                        surfaces[i].absorptionFactors.set(first + j, block(i, j));
            progress.step(first + width);
        }
    }

    double threshold_;
};

struct DenseSolver {
    static constexpr std::string_view matrixType = "Dense";
    static constexpr bool prunesEquations = false;

    explicit DenseSolver(const SparseMatrix& matrix) : factors(Eigen::MatrixXd(matrix))
    {
        constexpr double leastReciprocalCondition = 1e-12;
        requireSolvable(factors.rcond() > leastReciprocalCondition);
    }

    Eigen::PartialPivLU<Eigen::MatrixXd> factors;
};

struct SparseSolver {
    static constexpr std::string_view matrixType = "Sparse";
    static constexpr bool prunesEquations = true;

    explicit SparseSolver(const SparseMatrix& matrix) : factors(matrix)
    {
        requireSolvable(factors.info() == Eigen::Success);
    }

    Eigen::SparseLU<SparseMatrix, Eigen::COLAMDOrdering<int>> factors;
};

using DenseAbsorptionCalculator = AbsorptionCalculator<DenseSolver>;
using SparseAbsorptionCalculator = AbsorptionCalculator<SparseSolver>;

/// The order of the largest system whose three matrices of floats fit.
std::size_t largestGpuSystem(double freeBytes)
{
    return static_cast<std::size_t>(std::sqrt(freeBytes / (3 * sizeof(float))));
}

/// Dense, in single precision. When the device runs out of memory the sparse calculator takes over.
class GpuAbsorptionCalculator final : public IAbsorptionFactorCalculator {
public:
    GpuAbsorptionCalculator(double threshold, double freeBytes)
        : threshold_(std::max(threshold, 0.0)), freeBytes_(freeBytes)
    {
    }

    void writeProfile(std::ostream& out) const override
    {
        if (fallback_)
            return fallback_->writeProfile(out);
        constexpr double gibibyte = 1 << 30;
        out << "\tUsing GPU\nMatrix Type : Dense\n\tMaximum matrix possible on GPU: " << largestGpuSystem(freeBytes_)
            << "\n\tFree Memory: " << freeBytes_ / gibibyte
            << " Gb\n\tMemory Needed: " << 24.0 * count_ * count_ / gibibyte
            << " Gb\n\tAbsorption Factor Prune Tolerance: " << threshold_ << '\n';
    }

    void calculate(RadiationSurfaces& surfaces, RadiationProgress& progress, SolverProfiler& statistics) override
    {
        const ProfilerTimer timer;
        count_ = static_cast<int>(surfaces.size());
        progress.start("Calculating radiation absorption factor on GPU ...", count_);
        Eigen::MatrixXf factors;
        try {
            const Eigen::MatrixXf reflection =
                weightedViewFactors(surfaces, 1, 0, [](double e) { return e - 1; }).cast<float>();
            const Eigen::MatrixXf direct =
                weightedViewFactors(surfaces, 0, 0, [](double e) { return e; }).cast<float>();
            statistics.addEntry("Matrix Setup", timer.elapsedSeconds());
            factors.resize(count_, count_);
            DenseGpuSolver{}.solve(reflection.data(), direct.data(), factors.data(), count_);
        } catch (const std::bad_alloc&) {
            std::cerr << "Not enough GPU space : Reverting to sparse computation\n";
            factors = {};
            return fallback_.emplace(threshold_).calculate(surfaces, progress, statistics);
        }
        requireSolvable(factors.allFinite());
        for (int j = 0; j < count_; ++j)
            for (int i = 0; i < count_; ++i)
                if (factors(i, j) > threshold_)
                    surfaces[i].absorptionFactors.set(j, factors(i, j));
        progress.step(count_);
        statistics.addEntry("Solving for Absorption Factor", timer.elapsedSeconds());
    }

private:
    double threshold_;
    double freeBytes_;
    int count_ = 0;
    std::optional<SparseAbsorptionCalculator> fallback_;
};

} // namespace

std::unique_ptr<IAbsorptionFactorCalculator> createAbsorptionFactorCalculator(const HeatRadiationSettings& settings,
                                                                              std::size_t surfaceCount,
                                                                              double freeDeviceBytes)
{
    const bool usesGpu = freeDeviceBytes > 0 && surfaceCount >= smallestGpuSystem;
    const bool fits =
        usesGpu ? surfaceCount < 9 * largestGpuSystem(freeDeviceBytes) / 10 : surfaceCount <= largestDenseSystem;
    if (settings.forceSparseMatrix || !fits)
        return std::make_unique<SparseAbsorptionCalculator>(settings.pruningFactor);
    if (usesGpu)
        return std::make_unique<GpuAbsorptionCalculator>(settings.pruningFactor, freeDeviceBytes);
    return std::make_unique<DenseAbsorptionCalculator>(settings.pruningFactor);
}

} // namespace Ventrix
