// Single cells in words: for the report of a divergence, and for the debug file.

#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <cmath>
#include <ctime>

namespace Ventrix {

namespace {

void writeDate(std::ostream& out)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    out << "\nDate " << local.tm_mday << '/' << local.tm_mon + 1 << '/' << local.tm_year + 1900 << "   Time "
        << local.tm_hour << ':' << local.tm_min << ':' << local.tm_sec << '\n';
}

const char* openOrClosed(bool open)
{
    return open ? " O" : " C";
}

} // namespace

void StructuredSolutionMatrix::writeCellLocation(int cell, std::ostream& out) const
{
    const CellIndices at = grid.cellIndices(cell);
    for (int axis = 0; axis < 3; ++axis)
        out << "  Direction=  " << axis << "\n    Cell index is " << at[axis] << "\n    Cell centre coordinate is "
            << grid.cellCentreCoordinate(axis, at[axis]) << '\n';
}

void StructuredSolutionMatrix::writeCentralTerms(int cell, std::ostream& out) const
{
    out << "  Su= " << workspace.sourceField[cell] << "\n  Ap= " << workspace.apField[cell]
        << "\n  Central Coefficient= " << matrixData.ap[cell] << '\n';
}

void StructuredSolutionMatrix::DumpFirstUnphysicalCell(int cell, std::ostream& report)
{
    report << "\nThe first found cell with unphysical values is " << cell << '\n';
    writeCellLocation(cell, report);
    report << "\nLinear equation coefficients:\n";
    writeCentralTerms(cell, report);
    for (int axis = 0; axis < 3; ++axis)
        report << "  Direction=  " << axis << "\n    Coefficients: " << GetCellFaceCoefficient(cell, axis, lowSide)
               << "  " << GetCellFaceCoefficient(cell, axis, highSide) << '\n';

    report << "\nVariable values:\n";
    for (const Variable* variable : project.GetVariableCntrl().variables) {
        report << "  " << variable->name << " field value is ";
        if (const double value = cell < variable->fieldSize() ? variable->value(cell) : 0; std::isnan(value))
            report << "not a number.\n";
        else
            report << value << '\n';
    }
}

/// A debug file that cannot be written is no reason to stop a run. Nor is a cell that the grid does not have: it is
/// described by nothing, rather than by values read from beyond the arrays.
void StructuredSolutionMatrix::DumpCellMatrixCoefficients(int timeStep, int iteration, int cell) const
{
    const bool starts = timeStep < 0 && iteration < 0 && cell < 0;
    FileSystem::Kvofstream out(project.GetStore().getFileName("debug"), starts ? std::ios::out : std::ios::app);
    if (!out || cell >= grid.cellCount())
        return;
    if (starts)
        return writeDate(out);
    out << "Time Step= " << timeStep << "\nIteration= " << iteration << '\n';
    if (cell < 0)
        return writeWholeEquation(out);
    writeCellEquation(cell, out);
    writeCellNeighbours(cell, out);
}

void StructuredSolutionMatrix::writeWholeEquation(std::ostream& out) const
{
    const int count = currentVariable->fieldSize();
    out << "Variable= " << currentVariable->name << '\n';
    const std::pair<const char*, std::span<const float>> fields[] = {{"Field", currentVariable->floatValues()},
                                                                     {"Su", workspace.sourceField},
                                                                     {"Ap", workspace.apField},
                                                                     {"Diagonal", matrixData.ap}};
    for (const auto& [name, values] : fields) {
        out << name << " :\n";
        for (int cell = 0; cell < count; ++cell)
            out << cell << "  " << values[cell] << '\n';
    }
    out << "Coefficients: \n";
    for (int axis = 0; axis < 3; ++axis) {
        out << " Direction=  " << axis << '\n';
        for (int cell = 0; cell < count; ++cell)
            out << "  " << cell << "  " << GetCellFaceCoefficient(cell, axis, lowSide) << "  "
                << GetCellFaceCoefficient(cell, axis, highSide) << '\n';
    }
}

void StructuredSolutionMatrix::writeCellEquation(int cell, std::ostream& out) const
{
    const auto writePairs = [&](const char* label, const auto& valueAt) {
        for (int axis = 0; axis < 3; ++axis)
            out << "  Direction=  " << axis << "    " << label << ": " << valueAt(axis, lowSide) << "  "
                << valueAt(axis, highSide) << '\n';
        out << '\n';
    };
    const auto onFaces = [&](const std::array<std::vector<float>, 3>& values) {
        return [&](int axis, int side) {
            const bool held = !values[axis].empty() && (side == highSide || grid.isOpenSide(cell, axis, lowSide));
            return held ? values[axis][grid.facePosition(cell, axis, side)] : 0;
        };
    };

    out << "Property:  "
        << (grid.isDummyCell(cell)   ? "Dummy"
            : grid.isSolidCell(cell) ? "Solid"
                                     : "Flow")
        << " Cell\nLocation: \n";
    writeCellLocation(cell, out);
    out << "\nMatrix coefficients for variable " << currentVariable->name
        << "\n  Cr= " << workspace.correctionField[cell] << '\n';
    writeCentralTerms(cell, out);
    writePairs("Coefficients", [&](int axis, int side) { return GetCellFaceCoefficient(cell, axis, side); });
    out << "\nConvections fluxes: \n";
    writePairs("Convection", onFaces(faceMassFluxes));
    out << "\nDvelDp: \n";
    writePairs("DvelDp", onFaces(faceDvelDp));
}

void StructuredSolutionMatrix::writeCellNeighbours(int cell, std::ostream& out) const
{
    out << "\nCell face properties: \n";
    for (int axis = 0; axis < 3; ++axis)
        out << "  Direction=  " << axis << openOrClosed(grid.isOpenSide(cell, axis, lowSide))
            << openOrClosed(grid.isOpenSide(cell, axis, highSide)) << '\n';

    out << "\nCell face consistency check: \n";
    for (int axis = 0; axis < 3; ++axis) {
        out << "  Direction=  " << axis;
        for (const int side : {lowSide, highSide}) {
            const bool exists = !grid.isOnDomainBoundary(axis, side, grid.cellIndices(cell)[axis]);
            const int other = grid.neighbourOf(cell, axis, side);
            out << openOrClosed(exists && grid.isOpenSide(other, axis, 1 - side));
            if (exists)
                out << (grid.isDummyCell(other)   ? " D"
                        : grid.isSolidCell(other) ? " S"
                                                  : " F")
                    << "  Cr= " << workspace.correctionField[other] << "  Su= " << workspace.sourceField[other]
                    << "  Ap= " << workspace.apField[other];
        }
        out << '\n';
    }
}

} // namespace Ventrix
