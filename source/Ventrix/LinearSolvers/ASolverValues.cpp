// Values into and out of a solver's vectors.
#include "Ventrix/LinearSolvers/AField.h"
#include "Ventrix/LinearSolvers/TSolver.h"

namespace Ventrix {
namespace {

/// Fills `to`, or as much of it as `from` can, in a loop that converts several values at a time.
template <class From, class To>
void copyInto(const From& from, std::span<To> to)
{
    const auto* const source = from.data();
    To* const target = to.data();
    const std::size_t count = std::min(from.size(), to.size());
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i)
        target[i] = static_cast<To>(source[i]);
}

template <class Value>
void assignSolution(ASolver& solver, std::span<const Value> values)
{
    inPrecision(solver, [=]<class T>(TSolver<T>& self) {
        self.solution.resize(values.size());
        copyInto(values, std::span<T>(self.solution));
    });
}

template <class Value>
void addIncrements(ASolver& solver, std::span<const Value> increments, ValueBounds bounds)
{
    inPrecision(solver, [=]<class T>(TSolver<T>& self) {
        for (std::size_t cell = 0; cell < increments.size(); ++cell)
            self.solution[cell] = bounded<T>(self.solution[cell] + increments[cell], bounds.lower, bounds.upper);
    });
}

template <class Value>
void gather(ASolver& solver, std::span<const int> cells, std::span<const Value> array)
{
    inPrecision(solver, [=](auto& self) {
        for (std::size_t i = 0; i < cells.size(); ++i)
            self.solution[i] = array[cells[i]];
    });
}

template <class Value>
void scatter(const ASolver& solver, std::span<const int> cells, std::span<Value> array)
{
    solver.visit([=](const auto& equations) {
        for (std::size_t i = 0; i < cells.size(); ++i)
            array[cells[i]] = equations.x[i];
    });
}

} // namespace

void ASolver::resizeSolution(int cellCount)
{
    inPrecision(*this, [=](auto& self) { self.solution.assign(cellCount, 0); });
}

void ASolver::fillSolution(double value)
{
    inPrecision(*this, [=](auto& self) { std::ranges::fill(self.solution, value); });
}

void ASolver::scaleSolution(double factor)
{
    inPrecision(*this, [=]<class T>(TSolver<T>& self) {
        for (T& value : self.solution)
            value *= T(factor);
    });
}

void ASolver::setSolution(std::span<const float> values)
{
    assignSolution(*this, values);
}

void ASolver::setSolution(std::span<const double> values)
{
    assignSolution(*this, values);
}

void ASolver::getSolution(std::span<float> values) const
{
    visit([=](const auto& equations) { copyInto(equations.x, values); });
}

void ASolver::getSolution(std::span<double> values) const
{
    visit([=](const auto& equations) { copyInto(equations.x, values); });
}

void ASolver::setSolutionFromSource(const AField& field)
{
    if (!field.isEmpty())
        field.visit([&](auto values) { setSolution(values); });
}

void ASolver::putSolutionToTarget(AField& field) const
{
    field.visit([&](auto values) { getSolution(values); });
}

void ASolver::setSolutionValue(int cell, double value)
{
    inPrecision(*this, [=](auto& self) { self.solution[cell] = value; });
}

void ASolver::addClamped(int cell, double increment, ValueBounds bounds)
{
    inPrecision(*this, [=]<class T>(TSolver<T>& self) {
        self.solution[cell] = bounded<T>(self.solution[cell] + T(increment), bounds.lower, bounds.upper);
    });
}

void ASolver::addIncrementClamped(std::span<const float> increments, ValueBounds bounds)
{
    addIncrements(*this, increments, bounds);
}

void ASolver::addIncrementClamped(std::span<const double> increments, ValueBounds bounds)
{
    addIncrements(*this, increments, bounds);
}

void ASolver::gatherSolutionFromArray(std::span<const int> cells, std::span<const float> array)
{
    gather(*this, cells, array);
}

void ASolver::scatterSolutionToArray(std::span<const int> cells, std::span<float> array) const
{
    scatter(*this, cells, array);
}

void ASolver::setSolutionFromField(std::span<const int> cells, const AField& field)
{
    field.visit([&](auto values) { gather(*this, cells, values); });
}

void ASolver::putSolutionToField(std::span<const int> cells, AField& field) const
{
    field.visit([&](auto values) { scatter(*this, cells, values); });
}

void ASolver::scatterMappedSolution(std::span<const int> map, std::span<const int> cells, std::span<float> array) const
{
    visit([=](const auto& equations) {
        for (std::size_t i = 0; i < cells.size(); ++i)
            array[map[i]] = equations.x[cells[i]];
    });
}

void ASolver::fillCorrection(double value)
{
    visit([=](const auto& equations) { std::ranges::fill(equations.dx, value); });
}

void ASolver::setCorrectionValue(int cell, double value)
{
    visit([=](const auto& equations) { equations.dx[cell] = value; });
}

void ASolver::getCorrection(std::span<float> values) const
{
    visit([=](const auto& equations) { copyInto(equations.dx, values); });
}

void ASolver::getCorrection(std::span<double> values) const
{
    visit([=](const auto& equations) { copyInto(equations.dx, values); });
}

void ASolver::getSu(std::span<double> values) const
{
    visit([=](const auto& equations) { copyInto(equations.su, values); });
}

// Vector field --------------------------------------------------------------------------------------------------------

void ASolver::resizeVectorField(int cellCount)
{
    inPrecision(*this, [=](auto& self) { self.vectorField.resize(cellCount); });
}

void ASolver::resizeVectorFieldToSolution()
{
    inPrecision(*this, [](auto& self) { self.vectorField.resize(self.solution.size()); });
}

void ASolver::setVectorFieldValue(int cell, const std::array<double, 3>& value)
{
    inPrecision(*this, [&](auto& self) { std::ranges::copy(value, self.vectorField[cell].begin()); });
}

std::array<double, 3> ASolver::vectorFieldValue(int cell) const
{
    std::array<double, 3> value;
    inPrecision(*this, [&](auto& self) { std::ranges::copy(self.vectorField[cell], value.begin()); });
    return value;
}

// Work arrays ---------------------------------------------------------------------------------------------------------

void ASolver::fillCellBlock(int block, double value)
{
    inPrecision(*this, [=](auto& self) { std::ranges::fill(self.system.data.cellBlock(block), value); });
}

void ASolver::setCellBlockOnCells(int block, std::span<const int> cells, double value)
{
    inPrecision(*this, [=](auto& self) {
        for (const int cell : cells)
            self.system.data.cellBlock(block)[cell] = value;
    });
}

void ASolver::setCellBlockValue(int block, int cell, double value)
{
    inPrecision(*this, [=](auto& self) { self.system.data.cellBlock(block)[cell] = value; });
}

void ASolver::addCellBlockValue(int block, int cell, double value)
{
    inPrecision(*this, [=](auto& self) { self.system.data.cellBlock(block)[cell] += value; });
}

double ASolver::cellBlockValue(int block, int cell) const
{
    return inPrecision(*this, [=](auto& self) -> double { return self.system.data.cellBlockValue(block, cell); });
}

void ASolver::fillFaceBlock(int block, double value)
{
    inPrecision(*this, [=](auto& self) { std::ranges::fill(self.system.data.faceBlock(block), value); });
}

void ASolver::setFaceBlockValue(int block, int face, double value)
{
    inPrecision(*this, [=](auto& self) { self.system.data.faceBlock(block)[face] = value; });
}

void ASolver::addFaceBlockValue(int block, int face, double value)
{
    inPrecision(*this, [=](auto& self) { self.system.data.faceBlock(block)[face] += value; });
}

double ASolver::faceBlockValue(int block, int face) const
{
    return inPrecision(*this, [=](auto& self) -> double { return self.system.data.faceBlockValue(block, face); });
}

} // namespace Ventrix
