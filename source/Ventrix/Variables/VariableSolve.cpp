#include "Foundation/Maths/FloatArray.h"
#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/LinearSolvers/AMGLinearSolver.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Matrix/CFDDivergenceError.h"
#include "Ventrix/Matrix/ResistorNetworks.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Monitors/TerminationFactor.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Ventrix {
namespace {

/// Asked of the inner solve of a scalar whose solver is chosen by name.
constexpr float namedSolverResidualReduction = 0.15f;

/// A cell that would fall below the bound is as settled as it can be: its residual must not keep the solve going.
void holdAtLowerBound(SolutionMatrix& matrix, float bound)
{
    matrix.VisitEquation([=, cellCount = matrix.GetCellCount()](auto equation) {
        // Few cells are held: a block of cells is walked one by one only where a test of all of them finds one.
        constexpr int block = 64;
        // The values and sources, for the rows to fix.
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, static_cast<std::size_t>(cellCount), 2);
        const auto *const x = equation.x.data(), *const su = equation.su.data();
        std::size_t fixed = 0;
        for (int first = 0; first < cellCount; first += block) {
            const int end = std::min(first + block, cellCount);
            int held = 0;
#pragma omp simd reduction(| : held)
            for (int cell = first; cell < end; ++cell)
                held |= (x[cell] <= bound) & (su[cell] < 0);
            if (held)
                for (int cell = first; cell < end; ++cell)
                    if (x[cell] <= bound && su[cell] < 0) {
                        equation.fixRow(cell);
                        ++fixed;
                    }
        }
        // sp and su of the rows fixed, written.
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, fixed, 2);
    });
}

/// The equation in the matrix's own arrays, as the variable's linear solver takes it.
LinearEquation linearEquationOf(Variable& variable, SolutionMatrix& matrix)
{
    ModelContext& model = matrix.GetProject();
    LinearEquation equation{.matrix = matrix.GetMatrixData(),
                            .x = matrix.correctionField(),
                            .b = matrix.sourceField(),
                            .sp = matrix.apField(),
                            .parallelCntrl = Mpi::isParallel() ? &model.GetParallelCntrl() : nullptr,
                            .residualStore = variable.errorField,
                            .networkLink = matrix.GetLinkedNetworks(),
                            .amgSettings = &variable.amgControl,
                            .regions = {}};
    if (dynamic_cast<CR_ILU0_MR_LinearSolver*>(variable.linearSolver))
        for (const auto& region : model.GetSolutionRegionCntrl().solutionRegions)
            equation.regions.emplace_back(region->cells);
    return equation;
}

} // namespace

ModelContext& Variable::model() const
{
    return solutionMatrix->GetProject();
}

// ---- The linear solver

LinearSolver* Variable::firstSolver(SolverList solvers)
{
    if (solvers.empty())
        throw std::runtime_error("No linear equation solvers available!\n");
    return solvers.front().get();
}

LinearSolver* Variable::namedSolver(SolverList solvers, std::string_view solverName)
{
    LinearSolver* const fallback = firstSolver(solvers);
    LinearSolver* found = nullptr;
    if (solverName == LinearSolverNames::conjugateResidual)
        found = findLinearSolver<CR_ILU0_LinearSolver>(solvers);
    else if (solverName == LinearSolverNames::multigrid)
        found = findLinearSolver<AMGLinearSolver>(solvers);
    else if (solverName == LinearSolverNames::ilu)
        found = findLinearSolver<ILU0_LinearSolver>(solvers);
    return found ? found : fallback;
}

void Variable::selectLinearSolver(SolverList solvers)
{
    const bool mayUseCr = isTemperature() || name == VariableNames::radiantTemperature;
    const std::string& wanted = linearSolverSetting;
    if (wanted == LinearSolverNames::multigrid || wanted == LinearSolverNames::ilu ||
        (wanted == LinearSolverNames::conjugateResidual && mayUseCr)) {
        linearSolver = namedSolver(solvers, wanted);
        linearSolverResidualReduction = namedSolverResidualReduction;
    } else {
        linearSolver = firstSolver(solvers);
    }
}

// ---- Assembly

void Variable::prepareMatrix()
{
    solutionMatrix->BeginEquation(*this);
}

void Variable::updateCoefficients()
{
    solutionMatrix->SetDiffusionCoefficients();
}

void Variable::addDiffusion()
{
    solutionMatrix->AddAllDiffusion();
}

void Variable::finishAssembly()
{
    solutionMatrix->FixReferenceValues();
    solutionMatrix->AssembleCentralCoefficients();
    updateNormalisation();
}

void Variable::assemble()
{
    SolutionMatrix& matrix = *solutionMatrix;
    {
        // Nothing before the diffusion touches the face coefficients, so its pass may write them in place of a clear.
        const SolutionMatrix::FaceCoefficientSettler settle{matrix};
        matrix.BeginEquationWithFalseTimeStep(*this);
        matrix.AddTransientTerm();
        updateCoefficients();
        matrix.AddTurbulenceModelSources();
        timed(MatrixSection::DiffusionSource, [&] { addDiffusion(); });
    }
    timed(MatrixSection::ConvectionSource, [&] { matrix.AddConvectionTerms(); });
    timed(MatrixSection::BoundarySource, [&] {
        applyBoundarySources();
        matrix.AddBoundaryFieldSources();
    });
    if (isTurbulenceVariable())
        holdAtLowerBound(matrix, minimumBound);
    finishAssembly();
}

void Variable::assembleWithoutDiffusion()
{
    prepareMatrix();
    solutionMatrix->AddFalseTimeStepTerm();
    solutionMatrix->AddConvectionTerms();
    applyBoundarySources();
    finishAssembly();
}

void Variable::timed(MatrixSection section, const std::function<void()>& step) const
{
    const ProfilerTimer timer = model().GetProfiler().startTimer();
    step();
    timer.addToMatrixSection(index, section);
    if (section == MatrixSection::LinearSolver)
        timer.addToPhase(ProfilerPhase::SolvingEquations);
}

// ---- Residuals

void Variable::setResidualScale(double scale)
{
    normalised = scale != 0;
    residualNormaliser = normalised ? static_cast<float>(scale * model().GetTerminationFactor().factor) : 1.0f;
    checkDivergence();
}

double Variable::roundingScale(double magnitudes) const
{
    // The residuals of air at rest fell to one or two roundings of its forces.
    constexpr double roundings = 10, rounding = std::numeric_limits<float>::epsilon() / 2;
    const double share = static_cast<double>(model().GetTerminationFactor().factor) * stopResidualSum;
    return share > 0 ? roundings * rounding * magnitudes / share : 0;
}

void Variable::updateNormalisation()
{
    setResidualScale(solutionMatrix->ResidualNorm());
}

void Variable::checkDivergence()
{
    if (solutionMatrix)
        solutionMatrix->CheckDivergence();
    else if (std::isnan(initialResidual) || !(finalResidual <= divergenceLimit) ||
             !(residualNormaliser <= divergenceLimit))
        throw CFDDivergenceError(divergenceMessage);
}

bool Variable::isConverged(float factor) const
{
    return maximumInnerIterations <= 0 || !checkConvergence ||
           initialResidual < residualNormaliser * stopResidualSum * factor;
}

// ---- Solving

bool Variable::isSolvable() const
{
    return solutionMatrix && linearSolver && maximumInnerIterations > 0;
}

void Variable::solve()
{
    if (!isSolvable() || (isTurbulenceVariable() && model().settings().freezeFlow))
        return;
    assemble();
    solveAssembledEquation();
}

void Variable::solveAssembledEquation()
{
    timed(MatrixSection::LinearSolver, [&] {
        if (solutionMatrix->HasLinearSystem())
            solutionMatrix->SolveCurrentEquation();
        else
            solveInMatrixArrays();
    });
}

void Variable::solveInMatrixArrays()
{
    SolutionMatrix& matrix = *solutionMatrix;
    const bool balancesJunctions = isTemperature() && !model().GetRegionCntrl().twoResistorRegions.empty();
    const std::vector<double> junctionSources =
        balancesJunctions ? matrix.SpreadTwoResistorJunctionSources() : std::vector<double>();
    const std::vector<VolumeRegion*> bodies =
        isTemperature() ? matrix.BalancedSolidBodies() : std::vector<VolumeRegion*>();
    const std::vector<double> bodySources = matrix.SumSolidBodySources(bodies);
    const SolveResult result = linearSolver->solve(linearEquationOf(*this, matrix),
                                                   {.maxIterations = maximumInnerIterations,
                                                    .relativeReduction = linearSolverResidualReduction,
                                                    .absoluteTolerance = stopResidualSum * residualNormaliser,
                                                    .divergenceLimit = divergenceLimit});
    initialResidual = result.initialResidual;
    finalResidual = result.finalResidual;
    if (result.iterations) {
        lastInnerIterations = *result.iterations;
        totalInnerIterations += *result.iterations;
    }
    checkDivergence();
    if (balancesJunctions)
        matrix.BalanceTwoResistorJunctions(junctionSources);
    if (!bodies.empty())
        matrix.BalanceSolidBodies(bodies, bodySources);

    const std::span<float> field = floatValues();
    // The corrections to the values, read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, field.size(), 3);
    FloatArray::addScaledClamped(field, outerLinearRelaxation, matrix.correctionField(), minimumBound, maximumBound);
    matrix.ExchangeHaloValues(field);
}

} // namespace Ventrix
