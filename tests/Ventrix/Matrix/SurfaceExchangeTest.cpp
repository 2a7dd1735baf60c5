#include "Support/TestModel.h"

#include <gtest/gtest.h>

using namespace Ventrix;
using namespace Support;

namespace {

/// A solid cube of 1 m in the middle of 3 x 3 x 3, whose high x side meets four cells of half its width.
struct Cube {
    TestModel model{patchGrid(boxNodes({3, 3, 3}, {3, 3, 3}), {{2.01, 0, 0}, {3, 3, 3}})};
    MultiLevelGrid& grid = model.grid;
    const int cell = grid.findCell({1.5, 1.5, 1.5});

    Cube() { grid.solidCells().set(cell); }
    void make(BitSet& (ComputationalGrid::*cells)(), CFDGeometry::Point at) { (grid.*cells)().set(grid.findCell(at)); }
};

TEST(SurfaceExchange, GoesThroughTheFacesTowardsFlowCellsOnly)
{
    Cube c;
    c.make(&ComputationalGrid::solidCells, {1.5, 0.5, 1.5});  // the low y side: solid
    c.make(&ComputationalGrid::dummyCells, {1.5, 2.5, 1.5});  // the high y side: outside the domain
    c.make(&ComputationalGrid::solidCells, {2.25, 1.25, 1.25}); // one of the four small faces
    const float area = 1 + 0.75f + 2;                           // low x, high x, both z

    EXPECT_FLOAT_EQ(c.model.matrix.SumSurfaceExchange(c.cell, 2, 300, 263).coefficient, 2 * area);
    EXPECT_FLOAT_EQ(c.model.matrix.SumSurfaceExchange(c.cell, 2, 300, 263).source, 2 * area * -37);
    EXPECT_EQ(c.model.matrix.SumSurfaceExchange(c.cell, 2, 300, 300).source, 0);

    for (const CFDGeometry::Point at : {CFDGeometry::Point{0.5, 1.5, 1.5}, {1.5, 1.5, 0.5}, {1.5, 1.5, 2.5}})
        c.make(&ComputationalGrid::solidCells, at);
    for (const double y : {1.25, 1.75})
        for (const double z : {1.25, 1.75})
            c.make(&ComputationalGrid::dummyCells, {2.25, y, z});
    const CellSources none = c.model.matrix.SumSurfaceExchange(c.cell, 2, 300, 263);
    EXPECT_EQ(none.coefficient, 0);
    EXPECT_EQ(none.source, 0);

    TestModel alone(boxGrid({1, 1, 1}));
    alone.grid.solidCells().set(0);
    EXPECT_EQ(alone.matrix.SumSurfaceExchange(0, 2, 300, 263).coefficient, 0);
}

TEST(SurfaceExchange, IsAddedToTheCellsEquation)
{
    for (const EquationStore store : {EquationStore::Arrays, EquationStore::DoubleSolver}) {
        Cube c;
        useStore(c.model, store);
        Variable& temperature = c.model.addVariable("Temperature");
        c.model.init();
        c.model.matrix.BeginEquation(temperature);
        const EquationRef equation = c.model.matrix.CurrentEquation();
        const double sp = equation.spValue(c.cell), su = equation.suValue(c.cell);
        c.model.matrix.AddSurfaceExchangeToSystem(c.cell, 0.1f, 300, 263);
        EXPECT_NEAR(equation.spValue(c.cell) - sp, 0.1 * 6, 1e-6);
        EXPECT_NEAR(equation.suValue(c.cell) - su, 0.1 * 6 * -37, 1e-5);
    }
}

} // namespace
