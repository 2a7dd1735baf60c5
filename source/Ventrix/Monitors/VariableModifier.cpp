#include "Ventrix/Monitors/VariableModifier.h"

#include "Ventrix/Attributes/Float3.h"
#include "Ventrix/Grid/FaceGeometry.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {
namespace {

const SolutionMatrix* matrixOf(const Variable* variable)
{
    return variable ? variable->solutionMatrix : nullptr;
}

/// Empty without a matrix.
std::span<const float> cellDensities(const SolutionMatrix* matrix)
{
    if (!matrix)
        return {};
    if (!matrix->cellDensity)
        throw std::runtime_error("Solution Matrix: Cell Density Pointer not set!\n");
    return matrix->cellDensity->values;
}

bool holds(std::span<const float> field, int cell)
{
    return static_cast<std::size_t>(cell) < field.size();
}

template <class Real>
void gather(std::span<const Real> field, std::span<const int> cells, std::span<float> result)
{
    for (std::size_t i = 0; i < cells.size(); ++i)
        result[i] = static_cast<std::size_t>(cells[i]) < field.size() ? static_cast<float>(field[cells[i]]) : 0.0f;
}

void gather(const Variable* variable, std::span<const int> cells, std::span<float> result)
{
    if (variable)
        variable->visitValues([&](auto field) { gather(field, cells, result); });
    else
        std::ranges::fill(result, 0.0f);
}

} // namespace

float VariableModifier::value(int face, int cell)
{
    float result = 0.0f;
    values({&face, 1}, {&cell, 1}, {&result, 1});
    return result;
}

void NullVariableModifier::values(std::span<const int>, std::span<const int> cells, std::span<float> result)
{
    gather(variable(), cells, result);
}

DensityVariableModifier::DensityVariableModifier(const Variable* variable)
    : VariableModifier(variable), densities_(cellDensities(matrixOf(variable)))
{
}

void DensityVariableModifier::values(std::span<const int>, std::span<const int> cells, std::span<float> result)
{
    gather(densities_, cells, result);
}

MassFlowRateVariableModifier::MassFlowRateVariableModifier(const Variable* pressure, const Region* region)
    : VariableModifier(pressure), matrix_(matrixOf(pressure)), regionWithFlows_(region ? region->asFace() : nullptr)
{
    if (regionWithFlows_ && regionWithFlows_->faceFlows.empty())
        regionWithFlows_ = nullptr;
}

void MassFlowRateVariableModifier::values(std::span<const int> faces, std::span<const int> cells,
                                          std::span<float> result)
{
    std::ranges::fill(result, 0.0f);
    if (!matrix_)
        return;
    const auto divisor = [&](int cell) { return densities_.empty() ? 1.0f : densities_[cell]; };

    int position = -1; // consecutive faces of the region are found without a search
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (faces[i] < 0 || cells[i] < 0)
            continue;
        if (regionWithFlows_) {
            position = regionWithFlows_->FindFace(faces[i], cells[i], position);
            if (position >= 0)
                result[i] = regionWithFlows_->faceFlows[position] / divisor(cells[i]);
        } else if (const UpwindFace flow = matrix_->GetFaceCellsAndFlux(faces[i]);
                   flow.value != 0 && flow.upwind >= 0) {
            const float magnitude = std::abs(flow.value / divisor(flow.upwind));
            result[i] = cells[i] == flow.upwind ? -magnitude : magnitude;
        }
    }
}

FlowRateVariableModifier::FlowRateVariableModifier(const Variable* pressure, const Region* region)
    : MassFlowRateVariableModifier(pressure, region)
{
    densities_ = cellDensities(matrixOf(pressure));
}

TotalPressureVariableModifier::TotalPressureVariableModifier(const Variable* pressure, Kind kind)
    : VariableModifier(pressure), kind_(kind), densities_(cellDensities(matrixOf(pressure)))
{
    if (!matrixOf(pressure))
        return;
    const VariableCntrl& variables = matrixOf(pressure)->GetProject().GetVariableCntrl();
    for (int axis = 0; axis < 3; ++axis)
        velocity_[axis] = variables.cellVelocity[axis].values;
    if (kind == Kind::Exact && variables.totalPressure.hasField())
        exactField_ = &variables.totalPressure;
}

void TotalPressureVariableModifier::prepare(const Region& region)
{
    direction_.reset();
    const FaceRegion* surface = region.asFace();
    if (kind_ != Kind::Inline || !surface || surface->IsEmpty())
        return;

    std::array<float, 3> normal{};
    if (surface->faceGeometry)
        normal = toFloat3(surface->faceGeometry->normal);
    else if (surface->direction != FaceRegion::mixedDirections)
        normal[surface->direction] = 1.0f; // the sign drops out of the square
    else
        normal = toFloat3(surface->outline(false, true).normal);
    direction_ = normal;
}

void TotalPressureVariableModifier::values(std::span<const int>, std::span<const int> cells, std::span<float> result)
{
    gather(exactField_ ? exactField_ : variable(), cells, result);
    const auto& [u, v, w] = velocity_;
    if (exactField_ || u.empty() || v.empty() || w.empty())
        return;

    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int c = cells[i];
        if (!holds(densities_, c))
            continue;
        float speedSquared = u[c] * u[c] + v[c] * v[c] + w[c] * w[c];
        if (direction_) {
            const float along = u[c] * (*direction_)[0] + v[c] * (*direction_)[1] + w[c] * (*direction_)[2];
            speedSquared = along * along;
        }
        result[i] += 0.5f * densities_[c] * speedSquared;
    }
}

} // namespace Ventrix
