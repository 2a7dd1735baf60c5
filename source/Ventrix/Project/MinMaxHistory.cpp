#include "Ventrix/Project/MinMaxHistory.h"

#include "Foundation/Streams/ProjectFileHeader.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Project/IterationStamp.h"
#include "Ventrix/Variables/VariableCntrl.h"

namespace Ventrix {
namespace {

struct Extreme {
    float value;
    int cell = -1;
};

void writeExtreme(std::ostream& out, std::string_view label, Extreme extreme, const ComputationalGrid& grid)
{
    const Point at = extreme.cell < 0 ? Point{} : grid.cellCentre(extreme.cell);
    out << "  " << label << "= " << extreme.value << " x= " << at[0] << " y= " << at[1] << " z= " << at[2]
        << " cell Index=" << extreme.cell << '\n';
}

void writeExtremes(std::ostream& out, const Variable& variable, bool flowCellsOnly, const ComputationalGrid& grid)
{
    Extreme lowest{1e20f}, highest{-1e20f};
    variable.visitValues([&](auto values) {
        for (int cell = 0; cell < grid.cellCount(); ++cell) {
            if (grid.isHaloCell(cell) || grid.isDummyCell(cell) || (flowCellsOnly && grid.isSolidCell(cell)))
                continue;
            const float value = cell < std::ssize(values) ? static_cast<float>(values[cell]) : 0;
            if (value <= lowest.value)
                lowest = {value, cell};
            if (value >= highest.value)
                highest = {value, cell};
        }
    });
    out << variable.name << ":\n";
    writeExtreme(out, "minVal", lowest, grid);
    writeExtreme(out, "maxVal", highest, grid);
}

} // namespace

void writeMinMaxHeader(std::ostream& out)
{
    CustomStreams::ProjectFileHeader{"MinMax", 0}.write(out);
}

void writeMinMaxRecord(std::ostream& out, const IterationStamp& stamp, const VariableCntrl& variables,
                       const ComputationalGrid& grid)
{
    stamp.writeTimeStep(out, IterationStamp::TimeForm::Float);
    out << "\nOuter Iteration= " << stamp.iteration << '\n';
    if (Mpi::isParallel())
        return;
    for (const Variable* variable : variables.variables)
        writeExtremes(out, *variable, variable->usesFlowCellsOnly(), grid);
    if (variables.storeDensity)
        writeExtremes(out, variables.density, true, grid);
}

} // namespace Ventrix
