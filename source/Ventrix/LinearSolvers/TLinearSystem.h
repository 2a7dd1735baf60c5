#pragma once

#include "CFDGeometry/MGraph.h"
#include "Ventrix/LinearSolvers/MultiLevelMatrixData.h"
#include "Ventrix/Parallel/ParallelCntrl.h"

#include <array>
#include <memory>
#include <optional>

namespace Ventrix {

/// The vectors of a linear system.
template <class T>
struct LinearSystemData {
    std::vector<T> correction; ///< the unknown
    std::vector<T> sp;         ///< the part of the diagonal that is not a sum of face coefficients
    std::vector<T> su;         ///< the right-hand side
    std::vector<T> accumulatedCorrection;
    std::vector<T> savedSu;

    /// All zero. The accumulated correction and the saved su stay as they are.
    void resize(int cells, int faces);
    /// Sets the correction, sp and su.
    void fill(T value);

    /// Work arrays of the owner, all zero until written. Few are ever used, so each is sized at its first use.
    std::vector<T>& cellBlock(std::size_t block);
    std::vector<T>& faceBlock(std::size_t block);
    /// 0 in a block that has not been used.
    T cellBlockValue(std::size_t block, int cell) const;
    /// Empty while the block has not been used.
    std::span<const T> usedCellBlock(std::size_t block) const { return cellBlocks_.at(block); }
    T faceBlockValue(std::size_t block, int face) const;

private:
    int cells_ = 0;
    int faces_ = 0;
    std::array<std::vector<T>, 7> cellBlocks_;
    std::array<std::vector<T>, 1> faceBlocks_;
};

template <class T>
struct Subsystem;

/// A matrix on a cell graph with its vectors, its halo and, when it has been split, its sub-systems.
template <class T>
class TLinearSystem final : public FaceMatrix<T> {
public:
    LinearSystemData<T> data;
    /// On every rank or on none: it decides whether the system's sums are global.
    std::optional<ParallelCntrl> parallelCntrl;
    /// Whether multigrid leaves fixed cells out of their aggregates.
    bool excludeFixedCells = false;
    std::vector<std::unique_ptr<Subsystem<T>>> subsystems;

    /// Borrows the graph, and sizes coefficients and vectors for it, all zero.
    void setUp(const CFDGeometry::MGraph& graph);
    /// Takes the coefficients and vectors of a system on an equal graph.
    void copyValuesFrom(const TLinearSystem& other);
    const ParallelCntrl* control() const { return parallelCntrl ? &*parallelCntrl : nullptr; }

    void addFaceSums() { this->assembleCentralCoefficients(data.sp); }
    /// With sub-systems, each is factorised and substituted by itself: a block Jacobi preconditioner.
    void factorize() override;
    void solveFactorized(std::span<T> z, std::span<const T> r) const override;
    void solveFactorizedAndAdd(std::span<T> z, std::span<const T> r, std::span<T> x) const override;
    bool splitsSubstitution() const override { return subsystems.empty(); }
    void factorizeAndForward(std::span<T> z, std::span<const T> r) override
    {
        if (subsystems.empty())
            FaceMatrix<T>::factorizeAndForward(z, r);
        else
            TMatrixData<T>::factorizeAndForward(z, r);
    }

    // Sub-systems. `cellPart` gives every cell a part from 0 to `parts` - 1.

    void buildSubsystems(int parts, std::span<const int> cellPart);
    /// Nothing unless `parts` is the number of sub-systems.
    void buildSubsystemExchange(int parts, std::span<const int> cellPart);
    /// Copies the coefficients and sources into the sub-systems, whose ghost cells become fixed rows.
    void updateSubsystems();
};

/// One part of a split system: its own cells and a layer of ghost cells, with every face between any two of them. The
/// lists hold the parent's numbers, ascending.
template <class T>
struct Subsystem {
    CFDGeometry::MGraph graph;
    TLinearSystem<T> system;
    std::vector<int> cellMap;
    std::vector<int> faceMap;
    std::vector<int> boundaryCells; ///< own cells that touch another part
    std::vector<int> haloCells;     ///< the ghost cells
    std::vector<bool> isGhost;      ///< by local cell
    std::vector<T> z, r;            ///< scratch of a substitution
};

extern template class TLinearSystem<float>;
extern template class TLinearSystem<double>;

} // namespace Ventrix
