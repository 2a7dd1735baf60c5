#include "Ventrix/Analysis/ExergyLossCalculator.h"

#include "Ventrix/Matrix/SolutionMatrix.h"

namespace Ventrix {

ExergyLossCalculator::ExergyLossCalculator(const ExergyLossSettings& settings)
    : VariableStore("Exergy", {"exergyloss", false}), settings_(settings)
{
}

void ExergyLossCalculator::createVariables(int cellCount)
{
    variables = {&exergyLoss};
    exergyLoss.resize(cellCount);
}

void ExergyLossCalculator::calculate(SolutionMatrix& matrix)
{
    createVariables(matrix.GetCellCount());
    matrix.UpdateExergyFlowBalance({settings_.referenceTemperature, settings_.referencePressure}, exergyLoss.values);
    exergyLoss.solutionMatrix = &matrix;
    matrix.ExchangeHaloValues(std::span(exergyLoss.values));
}

void ExergyLossCalculator::readAllFields(const ProjectStore& store, int step, const NameSet* names)
{
    if (isActive())
        readFields(store, step, names, true);
}

void ExergyLossCalculator::writeFields(const ProjectStore& store, int step)
{
    if (isActive())
        VariableStore::writeFields(store, step);
}

} // namespace Ventrix
