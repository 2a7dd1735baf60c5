#pragma once

#include "Ventrix/Regions/SolutionRegion.h"

#include <functional>
#include <iosfwd>
#include <string>

// What the convergence files of the electric potential and of the flow potential have in common.

namespace Ventrix {

struct ProjectSettings;

/// Is told of each outer iteration of such a solve, with each region's residual over its stop level. True cancels it.
using IterationListener = std::function<bool(int iteration, std::span<const double> normalisedResiduals)>;

double normalisedResidual(const SolutionRegion& region);

/// The file's type, the date and the build.
void writeConvergenceHeading(std::ostream& out, const std::string& fileType, const ProjectSettings& settings);
void writeRegionScale(std::ostream& out, int number, const SolutionRegion& region, int cellCount);
/// Whether it has converged, and when it ended.
void writeConvergenceVerdict(std::ostream& out, bool converged);

/// Such a file as it is read back. `owner` names the solve in the errors, which are thrown.
struct ResidualHistory {
    struct Iteration {
        int iteration = 0;
        std::vector<std::pair<int, float>> residuals; ///< each active region, and its normalised residual
    };

    std::vector<float> residualScales;
    std::vector<float> terminationCriteria;
    std::vector<int> activeRegions;
    std::vector<Iteration> iterations;

    void read(std::istream& in, const std::string& owner);
    /// -1 when there is none.
    static int readLastIteration(std::istream& in, const std::string& owner);
};

} // namespace Ventrix
