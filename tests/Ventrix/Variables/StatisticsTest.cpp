// The range and the mean of a field, as the summary of a run takes them.

#include "Support/BoxGrid.h"
#include "Support/TestModelContext.h"
#include "Ventrix/Matrix/CFDDivergenceError.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/Temperature.h"

#include <gtest/gtest.h>

#include <limits>

namespace Ventrix {
namespace {

/// Four cells in a row: the first holds no fluid, the last is outside the model.
struct Row : Support::TestModelContext {
    MultiLevelGrid row = Support::boxGrid({4, 1, 1});
    MultiLevelSolutionMatrix rowMatrix{*this, row};

    Row()
    {
        grid = &row;
        row.solidCells().set(0);
        row.dummyCells().set(3);
    }

    Variable& added(const char* name, bool typed, std::array<float, 4> cellValues)
    {
        Variable& variable = variables.addVariable(name);
        variable.useTypedField = typed;
        variable.resize(4);
        for (int cell = 0; cell < 4; ++cell)
            variable.setValue(cell, cellValues[cell]);
        return variable;
    }
};

TEST(FieldStatistics, CountTheCellsThatTheVariableHoldsAndKeepAMeanPerSummary)
{
    struct Case {
        const char* name;
        bool typed;
        float min, max, mean;
    };
    // Pressure: fluid cells only; temperature: every cell of the model.
    for (const Case& c : {Case{"Pressure", false, 2, 4, 3}, Case{"Temperature", false, -9, 4, -1},
                          Case{"Pressure", true, 2, 4, 3}, Case{"Temperature", true, -9, 4, -1}}) {
        Row model;
        Variable& variable = model.added(c.name, c.typed, {-9, 2, 4, 50});
        variable.setSolutionMatrix(&model.rowMatrix);
        variable.updateFieldStatistics(false);
        EXPECT_EQ(variable.minValue, c.min) << c.name << c.typed;
        EXPECT_EQ(variable.maxValue, c.max) << c.name << c.typed;
        EXPECT_FLOAT_EQ(variable.meanValue, c.mean) << c.name << c.typed;

        // A plain field is scanned again only when forced; a typed one every time.
        variable.setValue(1, -20);
        variable.updateFieldStatistics(false);
        EXPECT_EQ(variable.minValue, c.typed ? -20 : c.min) << c.name << c.typed;
        variable.updateFieldStatistics(true);
        EXPECT_EQ(variable.minValue, -20) << c.name << c.typed;
        EXPECT_EQ(variable.meanHistory.size(), c.typed ? 1 : 2) << c.name << c.typed;
    }
}

TEST(FieldStatistics, AFieldWithNoCellToCountHasNoRangeAndOnlyATypedOneLosesItsMean)
{
    for (const bool typed : {false, true}) {
        Row model;
        Variable& variable = model.added("Temperature", typed, {1, 2, 3, 4});
        variable.meanValue = 7;
        for (int cell = 0; cell < 4; ++cell)
            model.row.dummyCells().set(cell);
        variable.setSolutionMatrix(&model.rowMatrix);
        variable.updateFieldStatistics(true);
        EXPECT_EQ(variable.minValue, 1e20f) << typed;
        EXPECT_EQ(variable.maxValue, -1e20f) << typed;
        EXPECT_EQ(variable.meanValue, typed ? 0 : 7) << typed;
        EXPECT_TRUE(variable.meanHistory.empty()) << typed;
    }
}

TEST(FieldStatistics, WithoutAMatrixEveryCellCountsAndATypedFieldKeepsNoMeans)
{
    for (const bool typed : {false, true}) {
        Row model;
        Variable& variable = model.added("Pressure", typed, {-9, 2, 4, 50});
        variable.updateFieldStatistics(true);
        EXPECT_EQ(variable.minValue, -9) << typed;
        EXPECT_EQ(variable.maxValue, 50) << typed;
        EXPECT_FLOAT_EQ(variable.meanValue, 11.75f) << typed;
        EXPECT_EQ(variable.meanHistory.size(), typed ? 0 : 1) << typed;
    }
}

TEST(Divergence, WithoutAMatrixANanOrAResidualBeyondTheLimitStopsTheSolve)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float initial, final, normaliser;
        bool diverged;
    };
    for (const Case& c : {Case{1, 1, 1, false}, Case{1e15f, 1, 1, false}, Case{nan, 1, 1, true},
                          Case{1, nan, 1, true}, Case{1, 1, nan, true}, Case{1, 2e14f, 1, true},
                          Case{1, 1, 2e14f, true}}) {
        Variable variable("Smoke");
        variable.initialResidual = c.initial;
        variable.finalResidual = c.final;
        variable.residualNormaliser = c.normaliser;
        bool diverged = false;
        try {
            variable.checkDivergence();
        } catch (const CFDDivergenceError& error) {
            diverged = true;
            EXPECT_STREQ(error.what(), divergenceMessage);
        }
        EXPECT_EQ(diverged, c.diverged) << c.initial << " " << c.final << " " << c.normaliser;
    }
}

} // namespace
} // namespace Ventrix
