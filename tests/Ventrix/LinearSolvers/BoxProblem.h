#pragma once

#include "Ventrix/LinearSolvers/ASolver.h"
#include "Ventrix/LinearSolvers/StructuredMatrixData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <random>

/// A convection-diffusion system on a box of cells, built without any of the solvers' code.
struct BoxProblem {
    struct Options {
        std::array<int, 3> size{9, 6, 6};
        double peclet = 1.5;    ///< of a cell; 0 gives the Poisson equation
        bool fixedCells = true; ///< a block inside, and scattered ones
        bool shuffled = false;  ///< cells in random order, so that half the faces point backwards
        int closedLayer = -1;   ///< no faces lie below this layer of z
    };

    std::array<int, 3> size;
    std::vector<int> number; ///< of the cell at i + nx (j + ny k)
    CFDGeometry::MGraph graph;
    std::vector<int> faceAxis;
    std::vector<double> sp, su, aLow, aHigh;

    explicit BoxProblem(const Options& options) : size(options.size), number(size[0] * size[1] * size[2])
    {
        std::mt19937 random(7);
        const auto between = [&](double low, double high) { return low + (high - low) * (random() % 1000) / 1000; };
        std::iota(number.begin(), number.end(), 0);
        if (options.shuffled)
            std::ranges::shuffle(number, random);
        sp.resize(number.size());
        su.resize(number.size());

        const int stride[] = {1, size[0], size[0] * size[1]};
        for (int index = 0; index < cellCount(); ++index) {
            const auto at = position(index);
            const int cell = number[index];
            for (int axis = 0; axis < 3; ++axis) {
                if (at[axis] + 1 == size[axis] || (axis == 2 && at[2] + 1 == options.closedLayer))
                    continue;
                const double conductance = options.peclet == 0 ? 1 : between(0.5, 1.5);
                const double flux = options.peclet * (axis == 1 ? -0.5 : 1);
                graph.faceLowCell.push_back(cell);
                graph.faceHighCell.push_back(number[index + stride[axis]]);
                faceAxis.push_back(axis);
                aLow.push_back(conductance + std::max(-flux, 0.0));
                aHigh.push_back(conductance + std::max(flux, 0.0));
            }
            sp[cell] = at[0] == 0 ? 2 : 0;
            su[cell] = between(0, 1);
            const auto inBlock = [&](int axis) { return 4 * at[axis] > size[axis] && 2 * at[axis] < size[axis]; };
            if (options.fixedCells && ((inBlock(0) && inBlock(1) && inBlock(2)) || index == cellCount() - 3)) {
                sp[cell] = 1e10;
                su[cell] = 1e10 * between(1, 2);
            }
        }
        graph.buildCellFaceLists(cellCount());
    }

    int cellCount() const { return static_cast<int>(number.size()); }
    std::array<int, 3> position(int index) const
    {
        return {index % size[0], index / size[0] % size[1], index / size[0] / size[1]};
    }

    /// Blocks of 2 x 2 x 2, level after level, down to one cell.
    std::vector<std::vector<int>> coarseMaps() const
    {
        std::vector<std::vector<int>> maps;
        for (auto box = size; maps.empty() || maps.back().size() > 1;) {
            const std::array half{(box[0] + 1) / 2, (box[1] + 1) / 2, (box[2] + 1) / 2};
            std::vector<int> map(box[0] * box[1] * box[2]);
            for (int i = 0; i < std::ssize(map); ++i)
                map[maps.empty() ? number[i] : i] =
                    i % box[0] / 2 + half[0] * (i / box[0] % box[1] / 2 + half[1] * (i / box[0] / box[1] / 2));
            maps.push_back(map);
            box = half;
        }
        return maps;
    }

    /// Holds the assembled system, and borrows the graph.
    std::unique_ptr<Ventrix::ASolver> solver(Ventrix::Precision precision, std::string_view name) const
    {
        auto result = Ventrix::ASolver::create(precision);
        result->addLinearSolver(name);
        result->selectLinearSolver(name);
        result->gridGraph = &graph;
        result->setupOnGraph();
        result->setSolverCoarseMaps(coarseMaps());
        result->loadEquation(su, sp, aLow, aHigh);
        result->addFaceSums();
        return result;
    }

    /// The cells with first <= i <= last as a box of their own. Not for a shuffled problem.
    Ventrix::StructuredMatrixData structured(int first, int last) const
    {
        Ventrix::StructuredMatrixData matrix;
        matrix.resize({last - first + 1, size[1], size[2]});
        const auto set = [&](int cell, int face, int side, double value) {
            if (const int i = cell % size[0]; i >= first && i <= last)
                matrix.coefficients[faceAxis[face]][side][i - first + cell / size[0] * matrix.dimensions[0]] = value;
        };
        for (int face = 0; face < graph.numberOfFaces(); ++face) {
            set(graph.faceLowCell[face], face, 1, aLow[face]);
            set(graph.faceHighCell[face], face, 0, aHigh[face]);
        }
        return matrix;
    }
};

/// The largest error, as a fraction of the largest reference value. One that is not a number counts as infinite.
template <class Values>
double relativeError(const Values& values, const std::vector<double>& reference)
{
    double error = values.size() == reference.size() ? 0 : INFINITY, scale = 0;
    for (std::size_t i = 0; i < std::min(values.size(), reference.size()); ++i) {
        error = std::isnan(values[i]) ? INFINITY : std::max(error, std::abs(values[i] - reference[i]));
        scale = std::max(scale, std::abs(reference[i]));
    }
    return error / scale;
}

inline std::vector<double> solutionOf(const Ventrix::ASolver& solver)
{
    return solver.visit(
        [](const auto& equations) { return std::vector<double>(equations.x.begin(), equations.x.end()); });
}
