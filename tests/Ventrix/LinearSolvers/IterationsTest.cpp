#include "BoxProblem.h"
#include "Ventrix/LinearSolvers/Iterations.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Ventrix;

namespace {

/// A whole matrix that takes its passes one at a time, as a system of some rows does.
struct PassesApart : DistributedMatrix<float> {};

/// The conjugate residual iteration written out pass by pass, each vector's update and each sum in a pass of its own.
IterationResult conjugateResidualApart(const StructuredMatrixData& matrix, std::span<float> xSpan,
                                       IterationVectors<float>& v, double norm, const IterationLimits& limits)
{
    const AllCells cells{matrix.ap.size()};
    for (auto* vector : {&v.d, &v.p, &v.q, &v.s})
        vector->assign(cells.size(), 0.0f);
    float *const x = xSpan.data(), *const r = v.r.data(), *const z = v.z.data(), *const d = v.d.data();
    float *const p = v.p.data(), *const q = v.q.data(), *const s = v.s.data();
    IterationResult result{0, norm};
    double qs = 0, refreshBelow = INFINITY;
    while (limits.allow(result.iterations, result.norm)) {
        if (result.norm <= refreshBelow) {
            matrix.solveFactorized(v.z, v.r);
            refreshBelow = 0.01 * result.norm;
        }
        matrix.multiply(v.d, v.z);
        ++result.iterations;
        if (qs == 0) {
            std::copy_n(z, cells.size(), p);
            std::copy_n(d, cells.size(), q);
        } else {
            conjugateDirections(cells, static_cast<float>(dotProduct(cells, d, s) / qs), z, d, p, q);
        }
        matrix.solveFactorized(v.s, v.q);
        double rs = 0;
        dotProducts(cells, q, r, s, qs, rs);
        if (qs == 0) {
            addInPlace(cells, x, z);
            break;
        }
        const auto omega = static_cast<float>(rs / qs);
        if (omega < 0.05f || qs < 0) {
            result.norm = correctionStep(cells, x, z, r, d);
            qs = 0;
            refreshBelow = INFINITY;
            continue;
        }
        result.norm = conjugateStep(cells, omega, x, p, z, s, r, q);
    }
    return result;
}

} // namespace

// The conjugate residual step sums d.s in the pass of the product, updates q in the forward substitution and p in the
// pass that adds it to x, and reads each face's coefficient once in the product where the coefficients are symmetric
// to the bit. Joined or apart, the passes must give the same bits: the sums take their terms in the same lanes in the
// same order, whether a line is a whole number of blocks of eight long or not, and the symmetric product reads what
// the whole one reads. Lines of 16 and of 13 cells, a box cut out of a longer one (whose first
// cells keep their coefficients towards the cells before them), a symmetric problem, the same with one face's
// coefficients apart by a bit, and one with strong convection, whose steps stall and restart; fixed rows in all.
TEST(ConjugateResiduals, TheJoinedPassesGiveTheBitsOfThePassesApart)
{
    struct Case {
        int length, first;
        double peclet;
        bool broken; ///< one face's coefficients differ in their last bit
    };
    for (const auto& [length, first, peclet, broken] :
         {Case{16, 0, 0, false}, Case{13, 0, 0, false}, Case{18, 1, 0, false}, Case{16, 0, 0, true},
          Case{16, 0, 10, false}, Case{13, 0, 10, false}}) {
        SCOPED_TRACE(::testing::Message() << length << " cells a line from " << first << ", Peclet number " << peclet
                                          << (broken ? ", not symmetric" : ""));
        const BoxProblem problem({.size = {length, 7, 5}, .peclet = peclet});
        const int last = first == 0 ? length - 1 : length - 2;
        StructuredMatrixData matrix = problem.structured(first, last);
        const std::size_t n = matrix.ap.size();
        std::vector<float> sp;
        for (int cell = 0; cell < problem.cellCount(); ++cell)
            if (const int i = problem.position(cell)[0]; i >= first && i <= last)
                sp.push_back(static_cast<float>(problem.sp[cell]));
        if (broken) { // the face between the cell at (3, 2, 2) and the one below it
            float& coefficient = matrix.coefficients[1][0][3 + matrix.dimensions[0] * (2 + 7 * 2)];
            coefficient = std::nextafter(coefficient, 2.0f);
        }
        matrix.assembleCentralCoefficients(sp);
        matrix.factorize();
        std::vector<float> b(n);
        for (std::size_t cell = 0, at = 0; cell < problem.su.size(); ++cell)
            if (const int i = problem.position(static_cast<int>(cell))[0]; i >= first && i <= last) {
                b[at] = isFixedCoefficient(matrix.ap[at]) ? 0.0f : static_cast<float>(problem.su[cell]);
                ++at;
            }
        const double norm = l1Norm(AllCells{n}, b.data());
        const IterationLimits limits{40, 1e-6 * norm};

        // The product's d.s on its own, with entries of many sizes, so that another order of the sums would show in
        // their last bits.
        {
            std::vector<float> v(n), s(n), joinedY(n), y(n);
            for (std::size_t cell = 0; cell < n; ++cell) {
                v[cell] = std::sin(0.7f * static_cast<float>(cell)) * std::exp2(static_cast<float>(cell % 9) - 4);
                s[cell] = std::cos(1.3f * static_cast<float>(cell)) * std::exp2(static_cast<float>(cell % 7) * 3 - 9);
            }
            matrix.checkSymmetry();
            const double joinedDot = matrix.multiplyAndDot(joinedY, v, s);
            matrix.multiply(y, v);
            EXPECT_EQ(joinedY, y);
            EXPECT_EQ(joinedDot, dotProduct(AllCells{n}, y.data(), s.data()));
        }

        SolverTimes times;
        std::vector<IterationResult> results;
        std::vector<std::vector<float>> solutions;
        std::int64_t productBytes = 0;
        for (int way = 0; way < 3; ++way) {
            IterationVectors<float> vectors;
            vectors.resize(n);
            vectors.r = b;
            std::vector<float> x(n, 0.0f);
            const DistributedMatrix<float> joined{matrix, nullptr, times};
            const MemoryTraffic::EquationScope scope(0);
            const std::int64_t before = MemoryTraffic::totals()[1][static_cast<int>(MemoryTraffic::Pass::product)];
            results.push_back(way == 0   ? conjugateResidualApart(matrix, x, vectors, norm, limits)
                              : way == 1 ? iterateConjugateResidual(joined, std::span(x), vectors, norm, limits)
                                         : iterateConjugateResidual(PassesApart{joined}, std::span(x), vectors, norm,
                                                                    limits));
            if (way == 1)
                productBytes = MemoryTraffic::totals()[1][static_cast<int>(MemoryTraffic::Pass::product)] - before;
            solutions.push_back(x);
        }
        EXPECT_GT(results[0].iterations, 5);
        EXPECT_LT(results[0].norm, 1e-3 * norm);
        for (int way = 1; way < 3; ++way) {
            SCOPED_TRACE(way == 1 ? "joined" : "apart");
            EXPECT_EQ(results[way].iterations, results[0].iterations);
            EXPECT_EQ(results[way].norm, results[0].norm);
            EXPECT_EQ(solutions[way], solutions[0]);
        }
        // The check reads the six arrays of neighbours up to the first line where a face's two differ; the first
        // product reads all six, and the later ones three where the check found every face's alike.
        const auto floats = static_cast<std::int64_t>(n * sizeof(float));
        const std::int64_t steps = results[1].iterations;
        if (peclet == 0 && !broken) {
            EXPECT_EQ(productBytes, floats * (6 + 9 + (steps - 1) * 6)) << steps << " steps";
        } else {
            EXPECT_GE(productBytes, floats * 9 * steps) << steps << " steps";
            EXPECT_LT(productBytes, floats * (6 + 9 * steps)) << steps << " steps";
        }
    }
}
