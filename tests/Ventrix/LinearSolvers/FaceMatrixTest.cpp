#include "CFDGeometry/MGraph.h"
#include "Ventrix/LinearSolvers/MultiLevelMatrixData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Ventrix;

namespace {

/// Four cells. Faces that lack a cell, or join a cell to itself, stand first, between the others and last.
struct FourCells {
    CFDGeometry::MGraph graph{.faceLowCell = {-1, 0, 1, 1, 2, 3, -1}, .faceHighCell = {0, 1, 1, 2, -1, 2, 3}};
    FaceMatrix<float> matrix;
    const std::vector<float> sp{0.5f, 0.5f, 0.5f, 0.5f};
    const std::vector<float> x{1, 2, 3, 4};

    FourCells()
    {
        matrix.attachGraph(&graph);
        matrix.setCellCountAndAllocate(4);
        fill({10, 1, 20, 2, 30, 3, 40}, {50, 4, 60, 5, 70, 6, 80});
    }

    void fill(std::vector<float> aLow, std::vector<float> aHigh)
    {
        matrix.aLow = std::move(aLow);
        matrix.aHigh = std::move(aHigh);
        matrix.assembleCentralCoefficients(sp);
    }

    std::vector<float> product() const
    {
        std::vector<float> y(x.size());
        matrix.multiply(y, x);
        return y;
    }
};

} // namespace

TEST(FaceMatrix, SumsAndMultipliesOverTheFacesThatJoinTwoCells)
{
    FourCells cells;
    EXPECT_EQ(cells.matrix.ap, (std::vector<float>{1.5f, 6.5f, 11.5f, 3.5f}));
    EXPECT_EQ(cells.product(), (std::vector<float>{-0.5f, 3, 0.5f, 5}));
}

// Faces added to the graph count once the matrix is allocated or attached again.
TEST(FaceMatrix, TakesUpFacesAddedToItsGraph)
{
    for (const bool attachAgain : {false, true}) {
        FourCells cells;
        cells.graph.faceLowCell.push_back(0);
        cells.graph.faceHighCell.push_back(3);
        if (attachAgain)
            cells.matrix.attachGraph(&cells.graph);
        cells.matrix.allocate();
        cells.fill({10, 1, 20, 2, 30, 3, 40, 7}, {50, 4, 60, 5, 70, 6, 80, 8});
        EXPECT_EQ(cells.matrix.ap, (std::vector<float>{8.5f, 6.5f, 11.5f, 11.5f})) << attachAgain;
        EXPECT_EQ(cells.product(), (std::vector<float>{-21.5f, 3, 0.5f, 29})) << attachAgain;
    }
}

// The factorised kernels leave out the rows that the last factorisation found fixed, and only those.
TEST(FaceMatrix, FactorisedKernelsFollowTheFixedRowsOfTheLastFactorisation)
{
    FourCells cells;
    const std::vector<float> b{1, 1, 1, 1};
    const auto expect = [&](std::vector<float> product, const char* what) {
        std::vector<float> y(4), r(4), z(4), residual(4);
        cells.matrix.multiplyFactorized(y, cells.x);
        EXPECT_EQ(y, product) << what;
        double norm = 0;
        for (std::size_t cell = 0; cell < residual.size(); ++cell) {
            residual[cell] = isFixedCoefficient(cells.matrix.ap[cell]) ? 0 : b[cell] - product[cell];
            norm += std::abs(residual[cell]);
        }
        EXPECT_EQ(cells.matrix.residualFactorized(r, b, cells.x), norm) << what;
        EXPECT_EQ(r, residual) << what;
        r.assign(4, -1);
        EXPECT_EQ(cells.matrix.residualAndForwardFactorized(r, z, b, cells.x), norm) << what;
        EXPECT_EQ(r, residual) << what;
    };
    cells.matrix.factorize();
    expect({-0.5f, 3, 0.5f, 5}, "no fixed row");

    cells.matrix.ap[2] = fixedCoefficient;
    cells.matrix.factorize();
    expect({-0.5f, 3, 0, 5}, "row 2 fixed");

    cells.matrix.ap[2] = 11.5f;
    cells.matrix.factorize();
    expect({-0.5f, 3, 0.5f, 5}, "fixed no more");
}
