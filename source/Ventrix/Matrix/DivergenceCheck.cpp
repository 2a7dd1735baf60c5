#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Matrix/CFDDivergenceError.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/Variable.h"

#include <cmath>

namespace Ventrix {

namespace {

/// No temperature, pressure or velocity of a sane solution reaches this magnitude.
constexpr float unphysicalValue = 1e6f;

} // namespace

void SolutionMatrix::CheckDivergence()
{
    if (!currentVariable)
        return;
    const Variable& variable = *currentVariable;
    const bool notANumber = std::isnan(variable.finalResidual) || std::isnan(variable.initialResidual) ||
                            std::isnan(variable.residualNormaliser);
    const bool overflow =
        variable.finalResidual > variable.divergenceLimit || variable.residualNormaliser > variable.divergenceLimit;
    if (!notANumber && !overflow)
        return;

    if (FileSystem::Kvofstream log(project.GetStore().getLogFileName()); log)
        writeDivergenceReport(log, notANumber);
    if (Mpi::isRoot())
        FileSystem::Kvofstream(project.GetStore().getErrorFileName()) << divergenceMessage;
    throw CFDDivergenceError(divergenceMessage);
}

void SolutionMatrix::writeDivergenceReport(std::ostream& report, bool notANumber)
{
    const Variable& variable = *currentVariable;
    report << divergenceMessage << "\nThe software is unable to calculate " << variable.name << " variable!\n";
    if (notANumber) {
        report << "\nSolver is producing not a number.\n";
        for (const auto& [label, sum] : {std::pair{"CurResSum", variable.finalResidual},
                                         {"PrvResSum", variable.initialResidual},
                                         {"NormResSum", variable.residualNormaliser}})
            if (std::isnan(sum))
                report << label << " is not a number.\n";
    } else {
        report << "The maximum value of residual sum has been exceeded.\n"
               << "MaxResSum= " << variable.divergenceLimit << "\nCurResSum= " << variable.finalResidual
               << "\nNormResSum= " << variable.residualNormaliser << '\n';
    }
    if (HasLinearSystem())
        return;

    const std::span<const float> values = variable.floatValues();
    const std::pair<const char*, std::span<const float>> fields[] = {
        {"variable", values}, {"correction", workspace.correctionField}, {"source", workspace.sourceField}};
    for (std::size_t cell = 0; cell < values.size(); ++cell) {
        if (!notANumber) {
            if (std::abs(values[cell]) > unphysicalValue)
                return DumpFirstUnphysicalCell(static_cast<int>(cell), report);
            continue;
        }
        for (const auto& [label, field] : fields)
            if (cell < field.size() && std::isnan(field[cell])) {
                report << "One of the " << label << " field values is not a number!\n";
                return DumpFirstUnphysicalCell(static_cast<int>(cell), report);
            }
    }
}

} // namespace Ventrix
