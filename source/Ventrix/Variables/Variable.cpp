#include "Ventrix/Variables/Variable.h"

#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/LinearSolvers/AField.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Parallel/Mpi.h"

#include <algorithm>

namespace Ventrix {
namespace {

template <class T>
std::span<T> valuesOf(AField* field)
{
    if (!field || field->isDouble() != std::is_same_v<T, double>)
        return {};
    return static_cast<TField<T>*>(field)->data;
}

void release(std::vector<float>& array)
{
    std::vector<float>().swap(array);
}

} // namespace

Variable::Variable() = default;

Variable::Variable(std::string_view variableName, float startValue)
{
    name = variableName;
    initialValue = startValue;
}

Variable::Variable(const Variable& other) : Variable()
{
    copyFrom(other);
}

Variable::~Variable() = default;

std::unique_ptr<Variable> Variable::newInstance() const
{
    return std::make_unique<Variable>();
}

void Variable::copySettings(const Variable& other)
{
    static_cast<VariableSettings&>(*this) = other;
}

void Variable::copyFrom(const Variable& other)
{
    if (this == &other)
        return;
    copySettings(other);
    static_cast<VariableResiduals&>(*this) = other;
    static_cast<VariableStatistics&>(*this) = other;
    values = other.values;
    previousValues = other.previousValues;
    solutionMatrix = other.solutionMatrix;
    linearSolver = other.linearSolver;
    loadedRecord = other.loadedRecord;
    errorFieldLoaded = other.errorFieldLoaded;

    typedField.reset();
    createTypedField();
    if (typedField && other.typedField)
        typedField->assign(*other.typedField);
}

bool Variable::usesGpuLinearSolver() const
{
    const std::string& solver = linearSolverSetting;
    return solver == LinearSolverNames::gpuMultigrid || solver == LinearSolverNames::gpuDilu ||
           solver == LinearSolverNames::gpuConjugateGradients || solver == LinearSolverNames::gpuBiCgStab;
}

// ---- Values

bool Variable::hasDoubleValues() const
{
    return useTypedField && typedField && typedField->isDouble();
}

std::span<float> Variable::floatValues()
{
    return useTypedField ? valuesOf<float>(typedField.get()) : values;
}

std::span<double> Variable::doubleValues()
{
    return valuesOf<double>(useTypedField ? typedField.get() : nullptr);
}

std::span<const float> Variable::previousFloatValues() const
{
    if (useTypedField)
        return valuesOf<float>(previousTypedField.get());
    return previousValues;
}

std::span<const double> Variable::previousDoubleValues() const
{
    return valuesOf<double>(useTypedField ? previousTypedField.get() : nullptr);
}

int Variable::fieldSize() const
{
    return visitValues([](auto field) { return static_cast<int>(field.size()); });
}

double Variable::value(int cell) const
{
    return visitValues([=](auto field) { return static_cast<std::size_t>(cell) < field.size() ? field[cell] : 0.0; });
}

void Variable::setValue(int cell, double newValue)
{
    visitValues([=](auto field) { field[cell] = newValue; });
}

void Variable::setAllValues(double newValue)
{
    visitValues([=](auto field) { std::ranges::fill(field, newValue); });
}

void Variable::fill(float newValue)
{
    setAllValues(newValue);
    maxValue = minValue = newValue;
}

void Variable::allocate(int cellCount, float startValue)
{
    createTypedField();
    if (useTypedField)
        typedField->assign(cellCount, startValue);
    else
        values.assign(cellCount, startValue);
}

void Variable::resize(int cellCount)
{
    allocate(cellCount, initialValue);
    loadedRecord = noRecord;
    errorFieldLoaded = false;
}

void Variable::initialise()
{
    fill(initialValue);
}

void Variable::setInitialValue(double newValue)
{
    initialValue = static_cast<float>(newValue);
    initialise();
}

void Variable::createTypedField()
{
    if (!useTypedField || typedField)
        return;
    typedField = AField::create(fieldPrecision != 0);
    typedField->assign(values.size(), 0.0);
    typedField->visit([&](auto field) { std::ranges::copy(values, field.begin()); });
    release(values);
}

void Variable::storePreviousValues()
{
    if (!useTypedField) {
        previousValues = values;
        return;
    }
    createTypedField();
    if (!previousTypedField)
        previousTypedField = AField::create(typedField->isDouble());
    previousTypedField->assign(*typedField);
}

void Variable::resizeErrorField()
{
    errorField.resize(fieldSize());
}

void Variable::clearMemory()
{
    boundarySources.clear();
    for (std::unique_ptr<AField>* field : {&typedField, &previousTypedField})
        if (*field)
            *field = AField::create((*field)->isDouble());
    release(values);
    release(previousValues);
    release(errorField);
}

// ---- Statistics

void Variable::updateFieldStatistics(bool force)
{
    const ComputationalGrid* grid = solutionMatrix ? &solutionMatrix->GetGrid() : nullptr;
    if (hasField() && (force || minValue > maxValue || (grid && useTypedField))) {
        const bool flowCellsOnly = usesFlowCellsOnly() || name == VariableNames::velocityMagnitude;
        const auto isExcluded = [&](int cell) {
            return grid && (grid->isDummyCell(cell) || (flowCellsOnly && grid->isSolidCell(cell)));
        };
        const FieldStatistics found = visitValues([&](auto field) { return fieldStatistics(field, isExcluded); });
        minValue = found.min;
        maxValue = found.max;
        if (found.minIndex >= 0) {
            minLocation = found.minIndex;
            maxLocation = found.maxIndex;
            meanValue = found.mean;
            // A typed field adds to the means of the run only when a summary is taken on the grid.
            if (!useTypedField || (grid && force))
                meanHistory.push_back(meanValue);
        } else if (useTypedField && grid) {
            meanValue = 0;
        }
    }
    Mpi::Reduction().min(minValue).max(maxValue).run();
}

void Variable::updateErrorFieldRange()
{
    if (errorField.empty() || errorMin <= errorMax)
        return;
    const FieldStatistics found = fieldStatistics(std::span<const float>(errorField), [&](int cell) {
        return solutionMatrix && solutionMatrix->GetGrid().isHaloCell(cell);
    });
    errorMin = found.min;
    errorMax = found.max;
    errorMinLocation = found.minIndex;
    errorMaxLocation = found.maxIndex;
}

} // namespace Ventrix
