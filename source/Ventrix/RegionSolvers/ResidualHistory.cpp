#include "Ventrix/RegionSolvers/ResidualHistory.h"

#include "Foundation/Profiling/SolverProfiler.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Streams/ProjectFileHeader.h"
#include "Foundation/Text/LineScanner.h"
#include "Ventrix/Settings/BuildInfo.h"

#include <fmt/format.h>

namespace Ventrix {
namespace {

using Utilities::scanLine;

[[noreturn]] void fail(const std::string& owner, std::string_view item)
{
    throw std::runtime_error(fmt::format("Error reading {} {}!\n", owner, item));
}

/// The number that follows `key`.
template <class T>
std::optional<T> valueAfter(std::string_view line, std::string_view key)
{
    const std::size_t at = line.find(key);
    T value{};
    return at != line.npos && scanLine(line.substr(at + key.size()), value) == 1 ? std::optional(value) : std::nullopt;
}

bool isIterationLine(std::string_view line)
{
    return line.starts_with("  Outer") || line.starts_with("  JH Outer");
}

} // namespace

double normalisedResidual(const SolutionRegion& region)
{
    const double stopLevel = static_cast<double>(region.residualFactor) * region.residualScale;
    return stopLevel > 0 ? region.residual / stopLevel : 0;
}

void writeConvergenceHeading(std::ostream& out, const std::string& fileType, const ProjectSettings& settings)
{
    CustomStreams::ProjectFileHeader{fileType, 1}.write(out);
    out << '\n' << currentDateTimeText() << "\n\n" << buildInfoText(settings);
}

void writeRegionScale(std::ostream& out, int number, const SolutionRegion& region, int cellCount)
{
    out << fmt::format(
        "  Region {} Residual Scale= {:e}  Termination Residual= {:e}  Termination Factor= {:e} Number of Cells= {}\n",
        number, region.residualScale, region.residualFactor * region.residualScale, region.residualFactor, cellCount);
}

void writeConvergenceVerdict(std::ostream& out, bool converged)
{
    out << "\n\nSolution has " << (converged ? "" : "not ") << "converged!\nRun has been finished\n"
        << currentDateTimeText() << "\n\n";
}

void ResidualHistory::read(std::istream& in, const std::string& owner)
{
    *this = {};
    const auto required = [&](auto value, std::string_view item) {
        if (!value)
            fail(owner, item);
        return *value;
    };
    for (std::string line; CustomStreams::getlineWithoutCR(in, line);) {
        if (line.starts_with("Number of Joule Heating regions") || line.starts_with("Number Of Flow Regions")) {
            constexpr std::string_view item = "convergence header";
            const int count = required(valueAfter<int>(line, "="), item);
            for (int region = 0; region < count; ++region) {
                line = CustomStreams::readLine(in);
                residualScales.push_back(required(valueAfter<float>(line, "Scale="), item));
                terminationCriteria.push_back(required(valueAfter<float>(line, "Factor="), item));
                if (residualScales.back() > SolutionRegion::leastResidualScale)
                    activeRegions.push_back(region);
            }
        } else if (isIterationLine(line)) {
            constexpr std::string_view item = "convergence record";
            Iteration record{required(valueAfter<int>(line, "="), item)};
            // A region's line that is something else is taken as a record without a residual: (-1, 0). That is the
            // rule of the flow potential's file; the Joule heating file is read by the same code, and its writer gives
            // every active region its line, so that there the rule only spares the progress a broken record.
            for (std::size_t left = activeRegions.size(); left > 0; --left) {
                line = CustomStreams::readLine(in);
                if (line.starts_with("    Region"))
                    record.residuals.emplace_back(required(valueAfter<int>(line, "Region"), item),
                                                  required(valueAfter<float>(line, "Normalised Residual="), item));
                else
                    record.residuals.emplace_back(-1, 0.0f);
            }
            iterations.push_back(std::move(record));
        }
    }
}

int ResidualHistory::readLastIteration(std::istream& in, const std::string& owner)
{
    std::optional last = -1;
    for (std::string line; CustomStreams::getlineWithoutCR(in, line);)
        if (isIterationLine(line) && !(last = valueAfter<int>(line, "=")))
            fail(owner, "last iteration");
    return *last;
}

} // namespace Ventrix
