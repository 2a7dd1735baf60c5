#include "Ventrix/LinearSolvers/MultiLevelMatrixData.h"

#include "CFDGeometry/MGraph.h"
#include "Ventrix/LinearSolvers/VectorKernels.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Parallel/Mpi.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <type_traits>

namespace Ventrix {
namespace {

using CFDGeometry::MGraph;

bool joinsTwoCells(int low, int high)
{
    return low >= 0 && high >= 0 && low != high;
}

/// The face between two cells, or -1.
int findFace(const MGraph& graph, int cell, int other)
{
    for (const auto faces : {graph.upperFacesOf(cell), graph.lowerFacesOf(cell)})
        for (const int face : faces)
            if (graph.faceLowCell[face] == other || graph.faceHighCell[face] == other)
                return face;
    return -1;
}

} // namespace

template <class T>
void FaceMatrix<T>::attachGraph(const MGraph* graph)
{
    graph_ = graph;
    packed_ = {};
    linksFromFiner_.reset();
    findCouplingRuns();
}

template <class T>
void FaceMatrix<T>::findCouplingRuns()
{
    couplingRuns_.clear();
    runFaces_ = graph_ ? graph_->numberOfFaces() : 0;
    for (int face = 0; face < runFaces_; ++face)
        if (joinsTwoCells(graph_->faceLowCell[face], graph_->faceHighCell[face])) {
            if (couplingRuns_.empty() || couplingRuns_.back().end != face)
                couplingRuns_.push_back({face, face});
            ++couplingRuns_.back().end;
        }
    couplingRuns_.shrink_to_fit();
    cellFaces_.reset();
    sumsSinceRuns_ = 0;
}

template <class T>
void FaceMatrix<T>::findCellFaces(std::size_t cellCount)
{
    // Each cell's faces in their order, as compressed rows: a face, or ~face where the cell is its high cell.
    std::vector<int> start(cellCount + 1, 0);
    bool named = true; // every face's cells among the rows
    forEachCoupling(graph_, [&](int, int low, int high) {
        if (static_cast<std::size_t>(std::max(low, high)) >= cellCount)
            return void(named = false);
        ++start[low + 1];
        ++start[high + 1];
    });
    // Never used for rows that some face lies beyond.
    const std::size_t rows = named ? cellCount : std::numeric_limits<std::size_t>::max();
    CellFaces& found = cellFaces_.emplace(CellFaces{.cellCount = rows});
    if (!named)
        return;
    for (std::size_t cell = 0; cell < cellCount; ++cell)
        start[cell + 1] += start[cell];
    std::vector<int> faces(static_cast<std::size_t>(start[cellCount]));
    std::vector<int> next(start.begin(), start.end() - 1);
    forEachCoupling(graph_, [&](int face, int low, int high) {
        faces[next[low]++] = face;
        faces[next[high]++] = ~face;
    });
    next = {};
    const auto listOf = [&](std::size_t cell) {
        return std::span<const int>(faces.data() + start[cell], faces.data() + start[cell + 1]);
    };
    const auto alternates = [](std::span<const int> list) {
        bool alternating = list.size() == 6;
        for (std::size_t k = 0; alternating && k < 6; ++k)
            alternating = (list[k] < 0) == (k % 2 == 0);
        return alternating;
    };
    std::size_t runCells = 0, otherEntries = 0;
    for (std::size_t cell = 0; cell < cellCount; ++cell)
        if (const auto list = listOf(cell); alternates(list))
            ++runCells;
        else
            otherEntries += 1 + list.size();
    found.lowerFaces.reserve(3 * runCells);
    found.others.reserve(otherEntries);
    for (std::size_t cell = 0; cell < cellCount; ++cell) {
        const auto list = listOf(cell);
        if (!alternates(list)) {
            found.others.push_back(static_cast<int>(list.size()));
            found.others.insert(found.others.end(), list.begin(), list.end());
            continue;
        }
        const int at = static_cast<int>(cell);
        const std::array<int, 3> upper{list[1], list[3], list[5]};
        const auto follows = [&](const typename CellFaces::Run& run) {
            for (std::size_t k = 0; k < 3; ++k)
                if (upper[k] != run.upper[k] + (at - run.begin))
                    return false;
            return true;
        };
        if (found.runs.empty() || found.runs.back().end != at || !follows(found.runs.back()))
            found.runs.push_back({at, at, upper});
        ++found.runs.back().end;
        for (const std::size_t k : {0, 2, 4})
            found.lowerFaces.push_back(~list[k]);
    }
    found.runs.shrink_to_fit();
}

// Faces mostly join two cells, and only those at the boundaries do not: a run needs no test of its faces.
template <class T>
template <class Visit>
void FaceMatrix<T>::forEachCoupling(const MGraph* graph, Visit&& visit) const
{
    if (!graph)
        return;
    const int* const lowCell = graph->faceLowCell.data();
    const int* const highCell = graph->faceHighCell.data();
    if (graph == graph_ && runFaces_ == graph->numberOfFaces()) {
        // Four faces a pass: a visit is a few additions, beside which the loop's own count and test weigh.
        for (const CouplingRun run : couplingRuns_)
#pragma GCC unroll 4
            for (std::ptrdiff_t face = run.begin; face < run.end; ++face)
                visit(face, lowCell[face], highCell[face]);
        return;
    }
    const std::ptrdiff_t faces = graph->numberOfFaces();
    for (std::ptrdiff_t face = 0; face < faces; ++face) {
        const int low = lowCell[face], high = highCell[face];
        if (joinsTwoCells(low, high))
            visit(face, low, high);
    }
}

template <class T>
void FaceMatrix<T>::allocate()
{
    const int cells = this->cellCount();
    if (std::ssize(this->ap) != cells)
        packed_ = {};
    this->ap.assign(cells, T(0));
    if (!graph_)
        throw std::runtime_error("Please attach connectivity!");
    // The graph of a single cell has no face to name it.
    const int graphCells = graph_->numberOfCells();
    if (graphCells != cells && !(graphCells == 0 && cells == 1))
        throw std::runtime_error("Inconsistent multi level matrix data!");
    if (faceCount() != graph_->numberOfFaces())
        packed_ = {};
    if (runFaces_ != graph_->numberOfFaces())
        findCouplingRuns();
    aLow.assign(graph_->numberOfFaces(), T(0));
    aHigh.assign(graph_->numberOfFaces(), T(0));
}

// The faces are summed first: a small sp would be rounded away, a little more at each addition.
template <class T>
void FaceMatrix<T>::assembleCentralCoefficients(std::span<const T> sp)
{
    // Both coefficients of each face and sp to ap, with the lists of each cell's faces.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, aLow.size(), 2, sizeof(T) + sizeof(int));
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, this->ap.size(), 2, sizeof(T));
    const std::span<T> ap = this->ap;
    const bool runsHold = graph_ && runFaces_ == graph_->numberOfFaces();
    if (runsHold && !cellFaces_ && ++sumsSinceRuns_ > 1)
        findCellFaces(ap.size());
    // Each cell sums its faces in their order, and then its sp, as the walk below does.
    if (runsHold && cellFaces_ && cellFaces_->cellCount == ap.size()) {
        const T *const low = aLow.data(), *const high = aHigh.data(), *const source = sp.data();
        T* const diagonal = ap.data();
        const int* other = cellFaces_->others.data();
        const int* lower = cellFaces_->lowerFaces.data();
        const int cellCount = static_cast<int>(ap.size());
        int cell = 0;
        for (std::size_t run = 0;; ++run) {
            const bool last = run == cellFaces_->runs.size();
            for (const int end = last ? cellCount : cellFaces_->runs[run].begin; cell < end; ++cell) {
                T sum = 0;
                for (int count = *other++; count > 0; --count, ++other)
                    sum += *other >= 0 ? low[*other] : high[~*other];
                diagonal[cell] = sum + source[cell];
            }
            if (last)
                return;
            const auto& [begin, end, upper] = cellFaces_->runs[run];
            const std::ptrdiff_t first = upper[0] - begin, second = upper[1] - begin, third = upper[2] - begin;
            for (; cell < end; ++cell, lower += 3) {
                T sum = 0;
                sum += high[lower[0]];
                sum += low[first + cell];
                sum += high[lower[1]];
                sum += low[second + cell];
                sum += high[lower[2]];
                sum += low[third + cell];
                diagonal[cell] = sum + source[cell];
            }
        }
    }
    std::ranges::fill(ap, T(0));
    forEachCoupling(
        graph_, [diagonal = ap.data(), lowSide = aLow.data(), highSide = aHigh.data()](int face, int low, int high) {
            diagonal[low] += lowSide[face];
            diagonal[high] += highSide[face];
        });
    forEachCell(AllCells{ap.size()}, [diagonal = ap.data(), source = sp.data()](std::size_t cell) {
        diagonal[cell] += source[cell];
    });
}

template <class T>
void FaceMatrix<T>::multiply(std::span<T> y, std::span<const T> x) const
{
    // Both coefficients and cells of each face; y cleared, added to and finished, ap and x.
    MemoryTraffic::count(MemoryTraffic::Pass::product, aLow.size(), 2, sizeof(T) + sizeof(int));
    MemoryTraffic::count(MemoryTraffic::Pass::product, this->ap.size(), 5, sizeof(T));
    const std::span<const T> ap = this->ap;
    std::fill_n(y.begin(), ap.size(), T(0));
    forEachCoupling(graph_, [product = y.data(), lowSide = aLow.data(), highSide = aHigh.data(),
                             v = x.data()](int face, int low, int high) {
        product[low] += lowSide[face] * v[high];
        product[high] += highSide[face] * v[low];
    });
    forEachCell(AllCells{ap.size()}, [diagonal = ap.data(), product = y.data(), v = x.data()](std::size_t cell) {
        const T neighbours = product[cell], full = diagonal[cell] * v[cell] - neighbours;
        product[cell] = isFixedCoefficient(diagonal[cell]) ? T(0) : full;
    });
}

template <class T>
T FaceMatrix<T>::maxFaceTerm(int cell, std::span<const T> x) const
{
    T largest = 0;
    if (graph_->lowerFaceStart.empty())
        return largest;
    for (const auto faces : {graph_->lowerFacesOf(cell), graph_->upperFacesOf(cell)})
        for (const int face : faces) {
            const int low = graph_->faceLowCell[face], high = graph_->faceHighCell[face];
            largest = std::max(largest, std::abs((x[high] - x[low]) * (cell == low ? aLow : aHigh)[face]));
        }
    return largest;
}

template <class T>
void FaceMatrix<T>::maxFaceTerms(std::span<T> terms, std::span<const T> x) const
{
    std::ranges::fill(terms, T(0));
    forEachCoupling(graph_, [&](int face, int low, int high) {
        const T difference = x[high] - x[low];
        terms[low] = std::max(terms[low], std::abs(difference * aLow[face]));
        terms[high] = std::max(terms[high], std::abs(difference * aHigh[face]));
    });
}

template <class T>
void FaceMatrix<T>::factorize()
{
    // ap and both coefficients of each face to the packed rows: four values and three columns a row in each
    // triangle, and the inverse pivots.
    MemoryTraffic::count(MemoryTraffic::Pass::factorisation, aLow.size(), 2, sizeof(T) + sizeof(int));
    MemoryTraffic::count(MemoryTraffic::Pass::factorisation, this->ap.size(), 10, sizeof(T));
    MemoryTraffic::count(MemoryTraffic::Pass::factorisation, this->ap.size(), 6, sizeof(int));
    if (!graph_)
        throw std::runtime_error("Please attach connectivity!");
    if (!packed_.hasPattern())
        packed_.setPattern(static_cast<int>(this->ap.size()), graph_->faceLowCell, graph_->faceHighCell);
    packed_.factorize(this->ap, aLow, aHigh);
}

template <class T>
void FaceMatrix<T>::solveFactorized(std::span<T> z, std::span<const T> r) const
{
    // Each way: a triangle's values and columns, the inverse pivots, and r or z to z.
    MemoryTraffic::count(MemoryTraffic::Pass::substitution, this->ap.size(), 2 * 7, sizeof(T));
    MemoryTraffic::count(MemoryTraffic::Pass::substitution, this->ap.size(), 2 * 3, sizeof(int));
    packed_.solve(z, r);
}

template <class T>
void FaceMatrix<T>::solveFactorizedAndAdd(std::span<T> z, std::span<const T> r, std::span<T> x) const
{
    MemoryTraffic::count(MemoryTraffic::Pass::substitution, this->ap.size(), 2 * 7 + 2, sizeof(T));
    MemoryTraffic::count(MemoryTraffic::Pass::substitution, this->ap.size(), 2 * 3, sizeof(int));
    packed_.solveAndAdd(z, r, x);
}

template <class T>
void FaceMatrix<T>::multiplyFactorized(std::span<T> y, std::span<const T> x) const
{
    // Both triangles' values and columns, ap and x to y.
    MemoryTraffic::count(MemoryTraffic::Pass::product, this->ap.size(), 11, sizeof(T));
    MemoryTraffic::count(MemoryTraffic::Pass::product, this->ap.size(), 6, sizeof(int));
    packed_.multiply(y, this->ap, x);
}

template <class T>
double FaceMatrix<T>::residualFactorized(std::span<T> r, std::span<const T> b, std::span<const T> x) const
{
    MemoryTraffic::count(MemoryTraffic::Pass::residual, this->ap.size(), 12, sizeof(T));
    MemoryTraffic::count(MemoryTraffic::Pass::residual, this->ap.size(), 6, sizeof(int));
    return packed_.residual(r, this->ap, b, x);
}

template <class T>
void FaceMatrix<T>::factorizeAndForward(std::span<T> z, std::span<const T> r)
{
    MemoryTraffic::count(MemoryTraffic::Pass::factorisation, aLow.size(), 2, sizeof(T) + sizeof(int));
    MemoryTraffic::count(MemoryTraffic::Pass::factorisation, this->ap.size(), 12, sizeof(T));
    MemoryTraffic::count(MemoryTraffic::Pass::factorisation, this->ap.size(), 6, sizeof(int));
    if (!graph_)
        throw std::runtime_error("Please attach connectivity!");
    if (!packed_.hasPattern())
        packed_.setPattern(static_cast<int>(this->ap.size()), graph_->faceLowCell, graph_->faceHighCell);
    packed_.factorizeAndForward(this->ap, aLow, aHigh, r, z);
}

template <class T>
void FaceMatrix<T>::forwardFactorized(std::span<T> z, std::span<const T> r) const
{
    MemoryTraffic::count(MemoryTraffic::Pass::substitution, this->ap.size(), 7, sizeof(T));
    MemoryTraffic::count(MemoryTraffic::Pass::substitution, this->ap.size(), 3, sizeof(int));
    packed_.forward(z, r);
}

template <class T>
void FaceMatrix<T>::backwardFactorizedAndAdd(std::span<T> z, std::span<T> x) const
{
    MemoryTraffic::count(MemoryTraffic::Pass::substitution, this->ap.size(), 9, sizeof(T));
    MemoryTraffic::count(MemoryTraffic::Pass::substitution, this->ap.size(), 3, sizeof(int));
    packed_.backwardAndAdd(z, x);
}

template <class T>
void FaceMatrix<T>::backwardFactorized(std::span<T> z) const
{
    MemoryTraffic::count(MemoryTraffic::Pass::substitution, this->ap.size(), 7, sizeof(T));
    MemoryTraffic::count(MemoryTraffic::Pass::substitution, this->ap.size(), 3, sizeof(int));
    packed_.backward(z);
}

template <class T>
double FaceMatrix<T>::residualAndForwardFactorized(std::span<T> r, std::span<T> z, std::span<const T> b,
                                                   std::span<const T> x) const
{
    // The residual's pass and the forward substitution's, in one.
    MemoryTraffic::count(MemoryTraffic::Pass::residual, this->ap.size(), 12, sizeof(T));
    MemoryTraffic::count(MemoryTraffic::Pass::residual, this->ap.size(), 6, sizeof(int));
    MemoryTraffic::count(MemoryTraffic::Pass::substitution, this->ap.size(), 5, sizeof(T));
    MemoryTraffic::count(MemoryTraffic::Pass::substitution, this->ap.size(), 3, sizeof(int));
    return packed_.residualAndForward(r, z, this->ap, b, x);
}

template <class T>
auto FaceMatrix<T>::linkFaces(const MGraph& coarse, const Agglomeration<T>& agglomeration) const -> FaceLinks
{
    const auto crosses = [&](int low, int high) {
        const int coarseLow = agglomeration.coarseIndex[low], coarseHigh = agglomeration.coarseIndex[high];
        return coarseLow >= 0 && coarseHigh >= 0 && coarseLow != coarseHigh &&
               (!agglomeration.isHalo[low] || !agglomeration.isHalo[high]);
    };
    // Counted first: grown by doubling, the list would hold up to twice its size for as long as the solver lives.
    std::size_t count = 0;
    forEachCoupling(graph_, [&](int, int low, int high) { count += crosses(low, high); });

    std::vector<FaceLink> links;
    links.reserve(count);
    forEachCoupling(graph_, [&](int face, int low, int high) {
        if (!crosses(low, high))
            return;
        const int coarseLow = agglomeration.coarseIndex[low], coarseHigh = agglomeration.coarseIndex[high];
        const int coarseFace = findFace(coarse, coarseLow, coarseHigh);
        if (coarseFace < 0)
            throw std::runtime_error("A multigrid level lacks a face between two of its cells!\n");
        links.push_back({face, coarseFace, coarse.faceLowCell[coarseFace] != coarseLow, !agglomeration.isHalo[low],
                         !agglomeration.isHalo[high]});
    });

    // Each coarse entry takes its terms in the same order from either group, which then needs no tests.
    enum : std::int8_t { unseen = -1 };
    std::vector<std::int8_t> flippedOf(coarse.numberOfFaces(), unseen);
    bool alike = true;
    for (const FaceLink& link : links) {
        std::int8_t& flipped = flippedOf[link.coarseFace];
        if (flipped == unseen)
            flipped = link.flipped;
        alike = alike && flipped == link.flipped && link.lowRowOwned && link.highRowOwned;
    }
    if (!alike)
        return {std::move(links)};
    const auto flipped = std::ranges::stable_partition(links, [](const FaceLink& link) { return !link.flipped; });
    const std::ptrdiff_t unflipped = std::distance(links.begin(), flipped.begin());
    std::vector<GroupedLink> grouped(links.size());
    std::ranges::transform(links, grouped.begin(),
                           [](const FaceLink& link) { return GroupedLink{link.fineFace, link.coarseFace}; });
    return {{}, std::move(grouped), unflipped};
}

template <class T>
void FaceMatrix<T>::agglomerate(TMatrixData<T>& coarseMatrix, const Agglomeration<T>& agglomeration) const
{
    auto& coarse = dynamic_cast<FaceMatrix&>(coarseMatrix);
    if (!coarse.linksFromFiner_)
        coarse.linksFromFiner_ = linkFaces(*coarse.graph_, agglomeration);

    std::ranges::fill(coarse.aLow, T(0));
    std::ranges::fill(coarse.aHigh, T(0));
    const std::span<const std::uint8_t> excluded = agglomeration.excluded;
    // The two sides of a link go to different coarse vectors, so which of them is added first makes no difference.
    const FaceLinks& links = *coarse.linksFromFiner_;
    const auto sumLinks = [&, fineLow = aLow.data(), fineHigh = aHigh.data(), lowCell = graph_->faceLowCell.data(),
                           highCell = graph_->faceHighCell.data(), coarseLow = coarse.aLow.data(),
                           coarseHigh = coarse.aHigh.data()](auto withExcluded) {
        for (const FaceLink& link : links.all) {
            const int face = link.fineFace;
            if constexpr (withExcluded)
                if (excluded[lowCell[face]] | excluded[highCell[face]])
                    continue;
            T* const lowSide = link.flipped ? coarseHigh : coarseLow;
            T* const highSide = link.flipped ? coarseLow : coarseHigh;
            if (link.lowRowOwned)
                lowSide[link.coarseFace] += fineLow[face];
            if (link.highRowOwned)
                highSide[link.coarseFace] += fineHigh[face];
        }
    };
    const auto sumGroup = [&, fineLow = aLow.data(), fineHigh = aHigh.data(), lowCell = graph_->faceLowCell.data(),
                           highCell = graph_->faceHighCell.data()](auto withExcluded, std::span<const GroupedLink> group,
                                                                   T* const lowSide, T* const highSide) {
        // Four links a pass, as in forEachCoupling().
#pragma GCC unroll 4
        for (const GroupedLink& link : group) {
            const int face = link.fineFace;
            if constexpr (withExcluded)
                if (excluded[lowCell[face]] | excluded[highCell[face]])
                    continue;
            lowSide[link.coarseFace] += fineLow[face];
            highSide[link.coarseFace] += fineHigh[face];
        }
    };
    const auto sumGroups = [&](auto withExcluded) {
        const std::span<const GroupedLink> grouped = links.grouped;
        sumGroup(withExcluded, grouped.first(links.unflipped), coarse.aLow.data(), coarse.aHigh.data());
        sumGroup(withExcluded, grouped.subspan(links.unflipped), coarse.aHigh.data(), coarse.aLow.data());
    };
    if (links.unflipped >= 0 && excluded.empty()) {
        sumGroups(std::false_type{});
    } else if (links.unflipped >= 0) {
        sumGroups(std::true_type{});
    } else if (excluded.empty()) {
        sumLinks(std::false_type{});
    } else {
        sumLinks(std::true_type{});
    }

    if (!excluded.empty()) {
        const auto anchor = [&](int cell, T coefficient) {
            if (!agglomeration.isHalo[cell] && agglomeration.coarseIndex[cell] >= 0)
                agglomeration.coarseSp[agglomeration.coarseIndex[cell]] += coefficient;
        };
        forEachCoupling(graph_, [&](int face, int low, int high) {
            if (excluded[low] < excluded[high])
                anchor(low, aLow[face]);
            else if (excluded[high] < excluded[low])
                anchor(high, aHigh[face]);
        });
    }

    if (agglomeration.sumOverRanks) {
        Mpi::sumEach(coarse.aLow);
        Mpi::sumEach(coarse.aHigh);
    }
}

// A neighbour in the cell's own aggregate gives that aggregate's value, and a cell whose weights sum to nothing keeps
// the value of its own: both are read through the map, never by the fine cell's index, which may lie past the end of
// the coarse values.
template <class T>
void FaceMatrix<T>::interpolate(std::span<T> fine, std::span<const int> coarseIndex, std::span<const T> coarse) const
{
    TMatrixData<T>::interpolate(fine, coarseIndex, coarse);
    if (graph_->lowerFaceStart.empty())
        return;
    for (int cell = 0; cell < std::ssize(coarseIndex); ++cell) {
        if (coarseIndex[cell] < 0)
            continue;
        T sum = 0, weights = 0;
        for (const auto faces : {graph_->lowerFacesOf(cell), graph_->upperFacesOf(cell)})
            for (const int face : faces) {
                const bool isLow = graph_->faceLowCell[face] == cell;
                const int source = coarseIndex[isLow ? graph_->faceHighCell[face] : graph_->faceLowCell[face]];
                if (source >= 0) {
                    const T weight = isLow ? aLow[face] : aHigh[face];
                    sum += weight * coarse[source];
                    weights += weight;
                }
            }
        if (weights > 0)
            fine[cell] = sum / weights;
    }
}

template <class T>
void FaceMatrix<T>::writeMatrixDump(std::ostream& out) const
{
    out << "Matrix Data: \nnFaces= " << faceCount() << '\n';
    for (int face = 0; face < faceCount(); ++face)
        out << "lCell= " << graph_->faceLowCell[face] << " lCoeff= " << aLow[face] << '\n'
            << "hCell= " << graph_->faceHighCell[face] << " hCoeff= " << aHigh[face] << '\n';
}

template <class T>
void FaceMatrix<T>::writeMatrixSummary(std::ostream& out) const
{
    out << "      Number Of Cells= " << this->cellCount() << "\n      Number Of Faces= " << faceCount() << '\n';
}

template class FaceMatrix<float>;
template class FaceMatrix<double>;

} // namespace Ventrix
