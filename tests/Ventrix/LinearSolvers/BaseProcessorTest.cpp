// The structured matrix's kernels and the sums and updates over single-precision vectors are built for AVX and for the
// base processor of x86-64, and the program loads the one that its processor runs. Both must give the same bits. The
// test runs itself again on an emulated processor without AVX and compares what the two wrote.
#include "Support/BaseProcessor.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"
#include "Ventrix/LinearSolvers/BoxProblem.h"
#include "Ventrix/LinearSolvers/VectorKernels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace Ventrix;

namespace {

/// Where the run on the emulated processor writes its results.
constexpr const char* resultsVariable = "BASE_PROCESSOR_RESULTS";

void append(std::string& bytes, const void* data, std::size_t size)
{
    bytes.append(static_cast<const char*>(data), size);
}

void append(std::string& bytes, const std::vector<float>& values)
{
    append(bytes, values.data(), values.size() * sizeof(float));
}

/// The kernels' results on a box of 17 cells a line cut out of a longer one, with fixed rows, as bytes. Its 340 cells
/// leave four over the vectors' blocks of eight.
std::string kernelResults()
{
    const BoxProblem problem({.size = {19, 5, 4}});
    StructuredMatrixData matrix = problem.structured(1, 17);
    std::vector<float> sp, b;
    for (int cell = 0; cell < problem.cellCount(); ++cell)
        if (const int i = problem.position(cell)[0]; i >= 1 && i <= 17) {
            sp.push_back(static_cast<float>(problem.sp[cell]));
            b.push_back(static_cast<float>(problem.su[cell]));
        }
    matrix.assembleCentralCoefficients(sp);
    const std::size_t n = sp.size();
    std::vector<float> x(n), p(n), q(n), s(n);
    for (std::size_t cell = 0; cell < n; ++cell) {
        x[cell] = 0.5f + 0.25f * static_cast<float>((cell * 7) % 5);
        p[cell] = 0.1f * static_cast<float>(cell % 11) - 0.4f;
        q[cell] = 1.0f / static_cast<float>(cell + 3);
        s[cell] = 0.3f - 0.05f * static_cast<float>(cell % 13);
    }

    std::string bytes;
    std::vector<float> product(n), residual(n), z(n), fusedZ(n), fusedX = x;
    matrix.multiply(product, x);
    const double residualNorm = matrix.residualFactorized(residual, b, x);
    matrix.factorize();
    matrix.solveFactorized(z, residual);
    StructuredMatrixData fused = problem.structured(1, 17);
    fused.assembleCentralCoefficients(sp);
    fused.factorizeAndForward(fusedZ, residual);
    fused.backwardFactorizedAndAdd(fusedZ, fusedX);
    std::vector<float> nextResidual(n), nextZ(n);
    const double nextNorm = fused.residualAndForwardFactorized(nextResidual, nextZ, b, fusedX);
    for (const auto* values : {&product, &residual, &z, &fusedZ, &fusedX, &nextResidual, &nextZ})
        append(bytes, *values);
    append(bytes, &nextNorm, sizeof nextNorm);

    const AllCells cells{n};
    double sums[] = {residualNorm, dotProduct(cells, x.data(), product.data()), l1Norm(cells, residual.data()), 0, 0,
                     0, 0};
    dotProducts(cells, x.data(), z.data(), residual.data(), sums[3], sums[4]);
    conjugateDirections(cells, 0.375f, z.data(), residual.data(), p.data(), q.data());
    sums[5] = conjugateStep(cells, 0.625f, x.data(), p.data(), z.data(), s.data(), residual.data(), q.data());
    sums[6] = correctionStep(cells, x.data(), z.data(), residual.data(), s.data());
    for (const auto* values : {&p, &q, &x, &z, &residual})
        append(bytes, *values);
    append(bytes, sums, sizeof sums);

    // The passes with which a solve begins.
    std::vector<float> settledX = x, settledB = b, difference(n), fromConstant(n);
    solveFixedRows(cells, matrix.ap.data(), settledX.data(), settledB.data());
    const double differences[] = {
        freeRowsDifference(cells, matrix.ap.data(), b.data(), product.data(), difference.data()),
        freeRowsDifference(cells, matrix.ap.data(), b.data(), 0.0f, fromConstant.data())};
    const std::uint32_t bits = orOfBits(cells, s.data());
    for (const auto* values : {&settledX, &settledB, &difference, &fromConstant})
        append(bytes, *values);
    append(bytes, differences, sizeof differences);
    append(bytes, &bits, sizeof bits);

    // Lines of whole blocks, whose inner lines run as one.
    const BoxProblem whole({.size = {16, 5, 4}});
    StructuredMatrixData wholeLines = whole.structured(0, 15);
    const std::vector<float> wholeSp(whole.sp.begin(), whole.sp.end()), wholeB(whole.su.begin(), whole.su.end());
    wholeLines.assembleCentralCoefficients(wholeSp);
    std::vector<float> wholeX(wholeSp.size()), wholeProduct(wholeSp.size()), wholeResidual(wholeSp.size());
    for (std::size_t cell = 0; cell < wholeX.size(); ++cell)
        wholeX[cell] = 0.5f + 0.25f * static_cast<float>((cell * 7) % 5);
    wholeLines.multiply(wholeProduct, wholeX);
    wholeLines.residualFactorized(wholeResidual, wholeB, wholeX);
    append(bytes, wholeProduct);
    append(bytes, wholeResidual);

    // The passes of a conjugate residual step that join a vector's update or a sum to a kernel.
    const std::size_t m = wholeX.size();
    std::vector<float> direction(m), preconditioned(m), joinedProduct(m), stepP(m), stepX = wholeX, stepZ = wholeX;
    for (std::size_t cell = 0; cell < m; ++cell) {
        direction[cell] = 0.2f - 0.03f * static_cast<float>(cell % 17);
        stepP[cell] = 0.05f * static_cast<float>(cell % 7) - 0.1f;
    }
    wholeLines.factorize();
    const double joinedDot = wholeLines.multiplyAndDot(joinedProduct, wholeX, wholeResidual);
    wholeLines.solveFactorizedDirection(preconditioned, direction, wholeProduct, 0.375f);
    const AllCells all{m};
    std::vector<float> lineProduct(n);
    matrix.checkSymmetry();
    const double lineDot = matrix.multiplyAndDot(lineProduct, x, s); // lines of 17: the sum's lanes row by row
    append(bytes, lineProduct);
    const double steps[] = {joinedDot, lineDot, conjugateStepWithDirection(all, 0.25f, 0.625f, stepX.data(), stepP.data(),
                                                                  stepZ.data(), preconditioned.data(),
                                                                  wholeResidual.data(), direction.data())};
    conjugateDirection(all, 0.375f, wholeProduct.data(), wholeResidual.data());
    for (const auto* values : {&joinedProduct, &preconditioned, &direction, &stepP, &stepX, &stepZ, &wholeResidual})
        append(bytes, *values);
    append(bytes, steps, sizeof steps);
    return bytes;
}

} // namespace

TEST(BaseProcessor, TheKernelsGiveTheBitsThatTheyGiveInAvx)
{
    if (const char* const path = std::getenv(resultsVariable)) {
        __builtin_cpu_init();
        Support::writeFile(path, (__builtin_cpu_supports("avx") ? "avx\n" : "base\n") + kernelResults());
        return;
    }
    if (const std::string why = Support::whyTheBaseProcessorCannotBeCompared(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(std::filesystem::exists(Support::baseProcessorEmulator))
        << "The emulator (Debian's qemu-user) is missing.";

    const Support::TempDir folder;
    const std::string results = folder / "results";
    const Support::ProcessResult run = Support::run(
        {"env", std::string(resultsVariable) + "=" + results, "qemu-x86_64", "-cpu", "Westmere",
         std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=BaseProcessor.*"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string base = Support::readFile(results);
    ASSERT_TRUE(base.starts_with("base\n")) << "The emulated processor still had AVX.";
    const std::string native = kernelResults();
    EXPECT_EQ(base.size() - 5, native.size());
    EXPECT_TRUE(base.substr(5) == native) << "The base versions give other bits than the AVX ones.";
}
