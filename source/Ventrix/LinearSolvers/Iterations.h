#pragma once

#include "Ventrix/LinearSolvers/DistributedMatrix.h"

#include <limits>
#include <type_traits>
#include <vector>

// The iterations that the main-equation solvers and those of a TSolver share. Each takes a factorised matrix, and the
// residual of x in `vectors.r` with its norm.

namespace Ventrix {

/// Scratch vectors, kept from solve to solve.
template <class T>
struct IterationVectors {
    std::vector<T> r, z;       ///< residual, preconditioned residual
    std::vector<T> d, p, q, s; ///< of the conjugate residual method

    void resize(std::size_t cells)
    {
        r.resize(cells);
        z.resize(cells);
    }
};

struct IterationLimits {
    int maxIterations = 0;
    double target = 0; ///< the norm at which to stop
    double divergenceLimit = std::numeric_limits<double>::infinity();

    /// True for a norm that is not a number, too.
    bool hasDiverged(double norm) const { return !(norm <= divergenceLimit); }
    bool allow(int iterations, double norm) const
    {
        return iterations < maxIterations && norm > target && norm > 0 && !hasDiverged(norm);
    }
};

struct IterationResult {
    int iterations = 0;
    double norm = 0;
};

/// Defect correction with ILU(0). `forwardReady`: z holds the forward half of the preconditioning of r already.
template <class T>
IterationResult iterateIlu(const DistributedMatrix<T>& system, std::span<T> x, std::span<const T> b,
                           IterationVectors<T>& vectors, double norm, const IterationLimits& limits,
                           bool forwardReady = false)
{
    IterationResult result{0, norm};
    const bool pipelined = system.pipelines();
    if (pipelined && !forwardReady && limits.allow(result.iterations, result.norm))
        system.beginPipeline(vectors.z, vectors.r);
    for (; limits.allow(result.iterations, result.norm); ++result.iterations) {
        const bool last = result.iterations + 1 == limits.maxIterations;
        result.norm = pipelined ? system.relaxPipelined(x, b, vectors.r, vectors.z, last)
                                : system.relax(x, b, vectors.r, vectors.z);
    }
    return result;
}

/// Conjugate residuals in the inner product of the preconditioner M, with a two-term recurrence:
///
///     z = M^-1 r,  d = A z,  p = z - beta p,  q = d - beta q,  s = M^-1 q,  x += omega p,  r -= omega q,
///
/// where beta = d.s / q.s of the step before and omega = r.s / q.s. The same update gives the next z = z - omega s, so
/// a step costs one product and one preconditioning. That z gathers rounding errors of the size of its first value, so
/// it is formed anew whenever the residual has fallen a hundredfold.
///
/// With convection the product is not a true inner product, and omega can vanish for good while r does not. A step
/// that shows this, by a tiny or negative omega or a negative q.s, is replaced by a plain correction x += z, and the
/// recurrence starts again.
///
/// The passes are joined where the recurrence lets them: d.s is summed as the product makes d, q is updated as the
/// preconditioning reads it, and p, which only x reads, as it is added to x. Across ranks a step takes two sums: q.s
/// with r.s, while the halo of s travels, and the norm of the new r with the next d.s, for which the next product is
/// made before the norm is known; it is thrown away when the norm ends the solve or calls for a fresh z.
///
/// `forwardReady`: z holds the forward half of the preconditioning of r already, as factorizeForPipeline() leaves it.
template <class System, class T>
IterationResult iterateConjugateResidual(const System& system, std::span<T> solution, IterationVectors<T>& vectors,
                                         double norm, const IterationLimits& limits, bool forwardReady = false)
{
    constexpr double refreshReduction = 0.01, stallingStep = 0.05;
    constexpr double always = std::numeric_limits<double>::infinity();
    for (auto* vector : {&vectors.d, &vectors.p, &vectors.q, &vectors.s})
        vector->resize(vectors.r.size());
    T *const x = solution.data(), *const r = vectors.r.data(), *const z = vectors.z.data();
    T *const d = vectors.d.data(), *const p = vectors.p.data(), *const q = vectors.q.data();
    T* const s = vectors.s.data();
    const auto cells = system.cells();
    // A whole rank's matrix joins the passes in its kernels; a system of some rows only, such as a solution region,
    // has its own product and preconditioning, which the steps call as they are.
    constexpr bool joined = std::is_same_v<System, DistributedMatrix<T>>;
    const auto productAndDot = [&]() -> double {
        if constexpr (joined) {
            return system.multiplyAndDot(vectors.d, vectors.z, vectors.s);
        } else {
            system.multiply(vectors.d, vectors.z);
            return dotProduct(cells, d, s);
        }
    };
    const auto precondition = [&](T beta) {
        if constexpr (joined) {
            system.preconditionDirection(vectors.s, vectors.q, vectors.d, beta);
        } else {
            conjugateDirection(cells, beta, d, q);
            system.precondition(vectors.s, vectors.q);
        }
    };

    if constexpr (joined)
        system.checkSymmetry();

    IterationResult result{0, norm};
    double qs = 0, ds = 0, refreshBelow = always;
    bool productAhead = false; // d = A z and ds its global d.s, made with the norm's sum
    while (limits.allow(result.iterations, result.norm)) {
        if (result.norm <= refreshBelow) {
            if (forwardReady)
                system.finishPrecondition(vectors.z);
            else
                system.precondition(vectors.z, vectors.r);
            forwardReady = false;
            refreshBelow = refreshReduction * result.norm;
            productAhead = false;
        }
        const bool restart = qs == 0;
        if (!productAhead) {
            if (restart)
                system.multiply(vectors.d, vectors.z);
            else
                ds = system.global(productAndDot());
        }

        ++result.iterations;
        const auto beta = restart ? T(0) : static_cast<T>(ds / qs);
        if (restart) {
            MemoryTraffic::count(MemoryTraffic::Pass::vectors, cells.size(), 4, sizeof(T));
            forEachCell(cells, [=](std::size_t i) {
                p[i] = z[i];
                q[i] = d[i];
            });
            system.precondition(vectors.s, vectors.q);
        } else {
            precondition(beta);
        }
        // On the fixed rows of the halo q and r are 0, so that the sums need not wait for the halo of s.
        double rs = 0;
        dotProducts(cells, q, r, s, qs, rs);
        system.sumOverRanks(qs, rs);
        if constexpr (joined) {
            if (!restart)
                system.finishHalo(vectors.s);
        }
        if (qs == 0) { // A breakdown: end with a plain correction.
            addInPlace(cells, x, z);
            break;
        }

        const auto omega = static_cast<T>(rs / qs);
        if (omega < stallingStep || qs < 0) {
            result.norm = system.global(correctionStep(cells, x, z, r, d));
            qs = 0;
            refreshBelow = always;
            productAhead = false;
            continue;
        }
        const double ownNorm = restart ? conjugateStep(cells, omega, x, p, z, s, r, q)
                                       : conjugateStepWithDirection(cells, beta, omega, x, p, z, s, r, q);
        // The next step's product needs only this z; made now, its d.s goes with the norm.
        productAhead = system.communicates() && result.iterations < limits.maxIterations;
        if (productAhead) {
            double sums[] = {ownNorm, productAndDot()};
            system.sumOverRanks(sums[0], sums[1]);
            result.norm = sums[0];
            ds = sums[1];
        } else {
            result.norm = system.global(ownNorm);
        }
    }
    return result;
}

/// Runs `work`, and books the time that it spends outside the preconditioner as iteration time.
template <class Work>
auto timeIterations(SolverTimes& times, Work&& work)
{
    const double preconditionerBefore = times.preconditioner;
    const TimeScope timer(times.iteration);
    const auto result = work();
    times.iteration -= times.preconditioner - preconditionerBefore;
    return result;
}

} // namespace Ventrix
