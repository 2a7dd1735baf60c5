#include "Ventrix/Analysis/InfoReports.h"

#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/HybridCellRegion.h"
#include "Ventrix/Variables/Variable.h"

#include <sstream>

namespace Ventrix {

namespace {

struct Extreme {
    double value;
    int cell = -1;
};

void writeExtreme(std::ostream& out, const char* label, const Extreme& extreme, const Variable& variable,
                  std::span<Variable* const> variables, const ComputationalGrid& grid)
{
    const Point centre = extreme.cell < 0 ? Point{} : grid.cellCentre(extreme.cell);
    out << "    " << label << " value is " << extreme.value << '\n'
        << "    First cell index for this value is " << extreme.cell << '\n'
        << "    Cell centre coordinates: X= " << centre.x << " Y= " << centre.y << " Z= " << centre.z << '\n'
        << "    Value of other variables in this location:\n";
    for (const Variable* other : variables)
        if (other != &variable && extreme.cell >= 0)
            out << "      " << other->name << " value is " << static_cast<float>(other->value(extreme.cell)) << '\n';
}

void writeCellList(std::ostream& out, const char* title, const std::vector<int>& cells)
{
    out << title << "\nNumber Of " << title << "= " << cells.size() << '\n';
    for (const int cell : cells)
        out << cell << '\n';
}

bool isBoundary(const Region& region)
{
    const FaceRegion* face = region.asFace();
    return face && (face->IsFlowBoundary() || face->has(RegionAttributeType::Environment));
}

} // namespace

std::string variableInfo(std::span<Variable* const> variables, const ComputationalGrid& grid)
{
    constexpr double beyondAll = 1e20;
    std::ostringstream out;
    out << "Variable Information:\n";
    for (const Variable* variable : variables) {
        out << "  Variable: " << variable->name << "\n    Field size is " << variable->fieldSize() << " cells\n";
        Extreme least{beyondAll}, greatest{-beyondAll};
        for (int cell = 0; cell < variable->fieldSize(); ++cell) {
            if (!grid.isFlowCell(cell))
                continue;
            const double value = static_cast<float>(variable->value(cell));
            if (value < least.value)
                least = {value, cell};
            if (value > greatest.value)
                greatest = {value, cell};
        }
        writeExtreme(out, "Minimum", least, *variable, variables, grid);
        writeExtreme(out, "Maximum", greatest, *variable, variables, grid);
    }
    return out.str();
}

std::string meshInfo(const ComputationalGrid& grid, std::span<Region* const> regions)
{
    const int cellCount = grid.cellCount();
    std::vector<float> onBoundary(cellCount);
    for (const Region* region : regions)
        if (isBoundary(*region))
            region->SetFieldValue(1, onBoundary);
        else if (region->kind == RegionKind::HybridCell)
            for (const int cell : static_cast<const HybridCellRegion*>(region)->cells)
                onBoundary[cell] = 1;

    std::vector<int> boundaryCells, dummyCells;
    std::size_t flowCount = 0, solidCount = 0;
    for (int cell = 0; cell < cellCount; ++cell) {
        if (grid.isDummyCell(cell))
            dummyCells.push_back(cell);
        else if (onBoundary[cell] > 0)
            boundaryCells.push_back(cell);
        flowCount += grid.isFlowCell(cell);
        solidCount += grid.isSolidCell(cell);
    }

    const auto percent = [=](std::size_t count) { return static_cast<float>(count) * 100 / cellCount; };
    std::ostringstream out;
    out << "Mesh Information:\n\nCells:\n  Number Of Cells is " << cellCount << '\n'
        << "  Number Of Flow Cells is " << flowCount << " ( " << percent(flowCount) << "%)\n"
        << "  Number Of Dummy Cells is " << dummyCells.size() << " ( " << percent(dummyCells.size()) << "%)\n"
        << "  Number Of Solid Cells is " << solidCount << '\n'
        << "Faces:\n  Number Of Faces is " << grid.faceCount() << "\n\n";
    writeCellList(out, "Boundary Cells", boundaryCells);
    writeCellList(out, "Dummy Cells", dummyCells);
    return out.str();
}

} // namespace Ventrix
