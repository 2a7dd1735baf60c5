#pragma once

#include "Ventrix/LinearSolvers/MatrixData.h"
#include "Ventrix/LinearSolvers/PackedMatrix.h"

#include <array>
#include <iosfwd>
#include <optional>

namespace CFDGeometry {
struct MGraph;
}

namespace Ventrix {

/// A matrix on a cell graph, with two coefficients for each face. Faces may be in any order and orientation; one that
/// lacks a cell takes no part.
template <class T>
class FaceMatrix : public TMatrixData<T> {
public:
    std::vector<T> aLow;  ///< per face: coefficient of the high cell in the low cell's equation
    std::vector<T> aHigh; ///< per face: coefficient of the low cell in the high cell's equation

    /// The graph is borrowed. Attach it again after any change to its faces.
    void attachGraph(const CFDGeometry::MGraph* graph);
    const CFDGeometry::MGraph* graph() const { return graph_; }

    /// Throws without a graph, or when the graph has another number of cells: "Please attach connectivity!",
    /// "Inconsistent multi level matrix data!". These are std::runtime_error, not bare character strings, so that every
    /// caller's handler of std::exception reports them and the run ends with their text.
    void allocate() override;
    bool isMultiLevel() const override { return true; }
    int faceCount() const override { return static_cast<int>(aLow.size()); }

    void assembleCentralCoefficients(std::span<const T> sp) override;
    void multiply(std::span<T> y, std::span<const T> x) const override;
    /// The largest |a (x(N) - x(P))| over the faces of cell P.
    T maxFaceTerm(int cell, std::span<const T> x) const;
    /// The same for every cell at once.
    void maxFaceTerms(std::span<T> terms, std::span<const T> x) const;

    void factorize() override;
    void solveFactorized(std::span<T> z, std::span<const T> r) const override;
    void solveFactorizedAndAdd(std::span<T> z, std::span<const T> r, std::span<T> x) const override;
    void multiplyFactorized(std::span<T> y, std::span<const T> x) const override;
    double residualFactorized(std::span<T> r, std::span<const T> b, std::span<const T> x) const override;
    bool splitsSubstitution() const override { return true; }
    void factorizeAndForward(std::span<T> z, std::span<const T> r) override;
    void forwardFactorized(std::span<T> z, std::span<const T> r) const override;
    void backwardFactorizedAndAdd(std::span<T> z, std::span<T> x) const override;
    void backwardFactorized(std::span<T> z) const override;
    double residualAndForwardFactorized(std::span<T> r, std::span<T> z, std::span<const T> b,
                                        std::span<const T> x) const override;

    void agglomerate(TMatrixData<T>& coarse, const Agglomeration<T>& agglomeration) const override;
    /// The mean of the neighbours' coarse values, weighted by the cell's coefficients.
    void interpolate(std::span<T> fine, std::span<const int> coarseIndex, std::span<const T> coarse) const override;

    /// 1 / pivot of every row, 0 on fixed ones; empty before the first factorisation.
    std::span<const T> inversePivots() const { return packed_.inversePivots(); }
    /// Every face's two cells and coefficients, and the counts. Nothing in the solver writes them: they are for looking
    /// into a matrix by hand, from a debugger or a test.
    void writeMatrixDump(std::ostream& out) const;
    void writeMatrixSummary(std::ostream& out) const;

private:
    /// A fine face between two aggregates, and the coarse face that it is part of.
    struct FaceLink {
        int fineFace;
        int coarseFace;
        bool flipped; ///< the fine low cell lies in the coarse high cell
        bool lowRowOwned;
        bool highRowOwned;
    };

    /// A link of which both rows are owned, and whose side follows from its group.
    struct GroupedLink {
        int fineFace;
        int coarseFace;
    };

    struct FaceLinks {
        std::vector<FaceLink> all; ///< empty where the links are grouped
        /// Where both rows of every link are owned, and the links of each coarse face are all flipped or none is: the
        /// links, those that are not flipped first, each group in the order of the fine faces.
        std::vector<GroupedLink> grouped;
        std::ptrdiff_t unflipped = -1; ///< the links of the first group; -1 where they are not grouped
    };

    FaceLinks linkFaces(const CFDGeometry::MGraph& coarse, const Agglomeration<T>& agglomeration) const;

    /// Faces that follow each other and each join two different cells: begin to end.
    struct CouplingRun {
        int begin;
        int end;
    };

    /// Each cell's coupling faces, in their order, for sums over them that keep the order of a walk over the faces.
    /// Most cells have six, and are the high cell of one and the low cell of the next, three times over: those lie in
    /// runs, in which the faces whose low cell they are follow each other, and the others are listed one after the
    /// other.
    struct CellFaces {
        /// Cells of six alternating faces, ascending: the faces whose low cell `begin` is, in their order, and those
        /// of each next cell one further.
        struct Run {
            int begin;
            int end;
            std::array<int, 3> upper;
        };

        std::size_t cellCount = 0;
        std::vector<Run> runs;
        std::vector<int> lowerFaces; ///< of each cell of the runs, the three whose high cell it is, in their order
        /// For each other cell in ascending order: its number of faces, then each face, or ~face where the cell is its
        /// high cell.
        std::vector<int> others;
    };

    void findCouplingRuns();
    /// Calls visit(face, low, high) for the faces of `graph` that join two different cells, in their order.
    template <class Visit>
    void forEachCoupling(const CFDGeometry::MGraph* graph, Visit&& visit) const;
    /// Of graph_, from couplingRuns_, for `cellCount` cells.
    void findCellFaces(std::size_t cellCount);

    const CFDGeometry::MGraph* graph_ = nullptr;
    std::vector<CouplingRun> couplingRuns_; ///< of graph_, as it was when attached or allocated for other faces
    int runFaces_ = 0;                      ///< the faces of graph_ then
    /// Found at the second sum over the cells with the same coupling runs, as a coarse level is often summed once.
    std::optional<CellFaces> cellFaces_;
    int sumsSinceRuns_ = 0;
    PackedMatrix<T> packed_;
    std::optional<FaceLinks> linksFromFiner_; ///< of a coarse level, found once
};

extern template class FaceMatrix<float>;
extern template class FaceMatrix<double>;

/// The matrix of the main equations on a multi-level grid.
using MultiLevelMatrixData = FaceMatrix<float>;

} // namespace Ventrix
