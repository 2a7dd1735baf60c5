#pragma once

#include "Ventrix/LinearSolvers/MatrixData.h"
#include "Ventrix/LinearSolvers/SolveScope.h"
#include "Ventrix/LinearSolvers/SolverTimes.h"
#include "Ventrix/LinearSolvers/VectorKernels.h"
#include "Ventrix/Parallel/ParallelCntrl.h"

namespace Ventrix {

/// A rank's matrix together with its halo, as the iterations see it: norms are global, and results that a product will
/// read have their halo exchanged. Without a parallel control nothing communicates.
template <class T>
struct DistributedMatrix {
    TMatrixData<T>& matrix;
    const ParallelCntrl* control;
    SolverTimes& times;

    AllCells cells() const { return {matrix.ap.size()}; }

    template <class... Sums>
    void sumOverRanks(Sums&... sums) const
    {
        if (control)
            Mpi::sumAll(sums...);
    }

    double global(double sum) const { return control ? Mpi::sum(sum) : sum; }

    /// Whether sums and halos go to other ranks.
    bool communicates() const { return control != nullptr; }

    void exchangeHalo(std::span<T> v) const
    {
        if (control)
            control->exchangeCellField(v);
    }

    /// Settles the fixed rows, which is how every solve begins.
    void prepareFixedRows(std::span<T> x, std::span<T> b) const
    {
        matrix.solveFixedCells(x, b);
        exchangeHalo(x);
    }

    /// As residual(), needing no factorisation.
    double firstResidual(std::span<T> r, std::span<const T> b, std::span<const T> x) const
    {
        return global(matrix.residual(r, b, x));
    }

    void factorize() const
    {
        const TimeScope timer(times.factorisation);
        matrix.factorize();
    }

    void precondition(std::span<T> z, std::span<const T> r) const
    {
        const TimeScope timer(times.preconditioner);
        matrix.solveFactorized(z, r);
        exchangeHalo(z);
    }

    void multiply(std::span<T> y, std::span<const T> x) const { matrix.multiplyFactorized(y, x); }

    /// Readies multiplyAndDot() for the coefficients as they stand.
    void checkSymmetry() const { matrix.checkSymmetry(); }

    /// multiply(y, x), and gives this rank's dot product of y with s, summed as dotProduct() sums it.
    double multiplyAndDot(std::span<T> y, std::span<const T> x, std::span<const T> s) const
    {
        return matrix.multiplyAndDot(y, x, s);
    }

    /// q = d - beta q, and then precondition(z, q), but that the halo of z is only on its way: finishHalo(z) waits
    /// for it. Until then z's halo cells keep the 0 of the fixed rows.
    void preconditionDirection(std::span<T> z, std::span<T> q, std::span<const T> d, T beta) const
    {
        const TimeScope timer(times.preconditioner);
        matrix.solveFactorizedDirection(z, q, d, beta);
        if (control)
            control->beginCellExchange(z);
    }

    void finishHalo(std::span<T> v) const
    {
        const TimeScope timer(times.preconditioner);
        if (control)
            control->endCellExchange(v);
    }

    double residual(std::span<T> r, std::span<const T> b, std::span<const T> x) const
    {
        return global(matrix.residualFactorized(r, b, x));
    }

    /// Whether relaxPipelined() may be used: the matrix splits its substitution. Neither half needs a halo of z: each
    /// rank's factors treat its halo rows as fixed, so that z is 0 there until it is exchanged.
    bool pipelines() const { return matrix.splitsSubstitution(); }

    /// factorize(), and makes z ready for relaxPipelined() as beginPipeline() does.
    void factorizeForPipeline(std::span<T> z, std::span<const T> r) const
    {
        const TimeScope timer(times.factorisation);
        matrix.factorizeAndForward(z, r);
    }

    /// Makes z ready for relaxPipelined(): the forward half of the preconditioning of r.
    void beginPipeline(std::span<T> z, std::span<const T> r) const
    {
        const TimeScope timer(times.preconditioner);
        matrix.forwardFactorized(z, r);
    }

    /// As precondition(z, r), when z holds the forward half of it already.
    void finishPrecondition(std::span<T> z) const
    {
        const TimeScope timer(times.preconditioner);
        matrix.backwardFactorized(z);
        exchangeHalo(z);
    }

    /// As residual(), and leaves z ready for relaxPipelined().
    double residualForPipeline(std::span<T> r, std::span<const T> b, std::span<const T> x, std::span<T> z) const
    {
        return global(matrix.residualAndForwardFactorized(r, z, b, x));
    }

    /// As relax(), when z holds the forward half of the preconditioning of r; leaves the same for the new r, unless
    /// `last` says that no sweep will want it. With a halo, the correction is added to the rank's own rows as the
    /// substitution ends, and the halo of x then comes from its owners: they have added their z to the same x, so the
    /// halo holds the same bits as if z had been exchanged and added there, and the residual that follows has all of x.
    double relaxPipelined(std::span<T> x, std::span<const T> b, std::span<T> r, std::span<T> z, bool last = false) const
    {
        {
            const TimeScope timer(times.preconditioner);
            matrix.backwardFactorizedAndAdd(z, x);
            exchangeHalo(x);
        }
        return last ? residual(r, b, x) : residualForPipeline(r, b, x, z);
    }

    /// One step of defect correction: x += (LU)^-1 r. Leaves the new residual in r, and returns its norm. Alone, the
    /// correction is added as the substitution ends; with a halo, only once the halo of z has come in.
    double relax(std::span<T> x, std::span<const T> b, std::span<T> r, std::span<T> z) const
    {
        if (control) {
            precondition(z, r);
            addInPlace(cells(), x.data(), z.data());
        } else {
            const TimeScope timer(times.preconditioner);
            matrix.solveFactorizedAndAdd(z, r, x);
        }
        return residual(r, b, x);
    }
};

} // namespace Ventrix
