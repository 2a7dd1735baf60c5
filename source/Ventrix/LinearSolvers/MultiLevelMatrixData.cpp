#include "Ventrix/LinearSolvers/MultiLevelMatrixData.h"

#include "CFDGeometry/MGraph.h"
#include "Ventrix/LinearSolvers/VectorKernels.h"
#include "Ventrix/Parallel/Mpi.h"

#include <algorithm>
#include <cmath>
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
    const std::span<T> ap = this->ap;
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
    if (!graph_)
        throw std::runtime_error("Please attach connectivity!");
    if (!packed_.hasPattern())
        packed_.setPattern(static_cast<int>(this->ap.size()), graph_->faceLowCell, graph_->faceHighCell);
    packed_.factorize(this->ap, aLow, aHigh);
}

template <class T>
void FaceMatrix<T>::solveFactorized(std::span<T> z, std::span<const T> r) const
{
    packed_.solve(z, r);
}

template <class T>
void FaceMatrix<T>::solveFactorizedAndAdd(std::span<T> z, std::span<const T> r, std::span<T> x) const
{
    packed_.solveAndAdd(z, r, x);
}

template <class T>
void FaceMatrix<T>::multiplyFactorized(std::span<T> y, std::span<const T> x) const
{
    packed_.multiply(y, this->ap, x);
}

template <class T>
double FaceMatrix<T>::residualFactorized(std::span<T> r, std::span<const T> b, std::span<const T> x) const
{
    return packed_.residual(r, this->ap, b, x);
}

template <class T>
void FaceMatrix<T>::factorizeAndForward(std::span<T> z, std::span<const T> r)
{
    if (!graph_)
        throw std::runtime_error("Please attach connectivity!");
    if (!packed_.hasPattern())
        packed_.setPattern(static_cast<int>(this->ap.size()), graph_->faceLowCell, graph_->faceHighCell);
    packed_.factorizeAndForward(this->ap, aLow, aHigh, r, z);
}

template <class T>
void FaceMatrix<T>::forwardFactorized(std::span<T> z, std::span<const T> r) const
{
    packed_.forward(z, r);
}

template <class T>
void FaceMatrix<T>::backwardFactorizedAndAdd(std::span<T> z, std::span<T> x) const
{
    packed_.backwardAndAdd(z, x);
}

template <class T>
double FaceMatrix<T>::residualAndForwardFactorized(std::span<T> r, std::span<T> z, std::span<const T> b,
                                                   std::span<const T> x) const
{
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
