#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <tuple>

namespace Ventrix {
namespace {

struct FieldDifference {
    float range = 0; ///< of both fields together
    float largest = 0;
    float mean = 0;
    int location = -1; ///< the last cell with the largest difference
};

FieldDifference differenceOf(std::span<const float> a, std::span<const float> b)
{
    FieldDifference result;
    float low = std::numeric_limits<float>::max(), high = -low;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        low = std::min({low, a[i], b[i]});
        high = std::max({high, a[i], b[i]});
        const float difference = std::abs(a[i] - b[i]);
        sum += difference;
        if (difference >= result.largest || std::isnan(difference)) { // a NaN stays the largest, and fails the test
            result.largest = difference;
            result.location = static_cast<int>(i);
        }
    }
    result.range = high - low;
    result.mean = static_cast<float>(sum / a.size());
    return result;
}

std::vector<float> singlePrecisionValues(const Variable& variable)
{
    return variable.visitValues([](auto field) { return std::vector<float>(field.begin(), field.end()); });
}

auto comparedMembers(const Variable& v)
{
    return std::tie(v.name, v.direction, v.maximumBound, v.minimumBound, v.initialValue, v.finalResidual,
                    v.initialResidual, v.stopResidualSum, v.residualNormaliser, v.divergenceLimit, v.falseTimeStep,
                    v.outerLinearRelaxation, v.linearSolverResidualReduction, v.maximumInnerIterations, v.index,
                    v.useTypedField);
}

} // namespace

bool Variable::equals(const Variable& other) const
{
    if (comparedMembers(*this) != comparedMembers(other))
        return false;
    if (useTypedField && (fieldPrecision != other.fieldPrecision || !typedField || !other.typedField))
        return false;
    return std::ranges::equal(floatValues(), other.floatValues()) &&
           std::ranges::equal(doubleValues(), other.doubleValues());
}

bool Variable::compareWithinTolerance(const Variable& other, float tolerance, float& relativeDifference,
                                      std::string& message, bool withLocation) const
{
    if (name != other.name) {
        message += " " + name + " differs from " + other.name;
        return false;
    }
    return compareValues(singlePrecisionValues(*this), singlePrecisionValues(other), tolerance, relativeDifference,
                         message, withLocation);
}

bool Variable::compareValues(std::span<const float> a, std::span<const float> b, float tolerance,
                             float& relativeDifference, std::string& message, bool withLocation) const
{
    if (a.size() != b.size()) {
        message += name + " fields of differing sizes\n";
        relativeDifference = -1;
        return false;
    }
    if (a.empty())
        return true;

    const FieldDifference found = differenceOf(a, b);
    relativeDifference = found.range > 0 ? found.largest / found.range : 0;
    const bool within = found.largest <= found.range * tolerance;

    std::ostringstream line;
    if (!withLocation || !solutionMatrix) {
        line << name << ": (" << found.mean << '/' << found.largest << '/' << relativeDifference << ")\n";
    } else if (!within) {
        const Point centre = solutionMatrix->GetGrid().cellCentre(found.location);
        line << name << ": Range= " << found.range << " Max Diff= " << found.largest
             << " Rel Diff= " << relativeDifference << " Location (" << centre[0] << ',' << centre[1] << ','
             << centre[2] << ")\n";
    }
    message += line.str();
    return within;
}

bool Variable::boundarySourcesEqual(std::span<const BndrySource> others) const
{
    // Equal lists are nearly always in the same order, so the same position is tried before the search.
    if (others.size() != boundarySources.size())
        return false;
    for (std::size_t i = 0; i < others.size(); ++i) {
        const auto matches = [&](const BndrySource& other) { return boundarySources[i].equals(other); };
        if (!matches(others[i]) && std::ranges::none_of(others, matches))
            return false;
    }
    return true;
}

} // namespace Ventrix
