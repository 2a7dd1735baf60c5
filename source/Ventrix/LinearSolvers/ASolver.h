#pragma once

#include "CFDGeometry/CsrSystem.h"
#include "CFDGeometry/MGraph.h"
#include "Ventrix/LinearSolvers/AMGCntrl.h"
#include "Ventrix/LinearSolvers/Equations.h"
#include "Ventrix/LinearSolvers/LinearSolverState.h"
#include "Ventrix/LinearSolvers/MatrixEntry.h"

#include <array>
#include <iosfwd>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Ventrix {

class AField;
struct AmgLevelData;
class ParallelCntrl;
struct ParallelCommBuffer;

/// The values are stored in files.
enum class Precision { Single = 0, Double = 1 };

/// The residual before and after a solve.
struct ResidualNorms {
    float initial = 0;
    float final = 0;
};

/// A value is first raised to the lower bound, then lowered to the upper one.
struct ValueBounds {
    double lower = -std::numeric_limits<double>::infinity();
    double upper = std::numeric_limits<double>::infinity();
};

/// One scalar transport equation in correction form (see Equations) with its solution and its linear solvers, in a
/// precision that callers need not know. The object is a TSolver<float> or a TSolver<double>.
///
/// Use: add and select a linear solver, setupOnGraph(), load the solution, assemble, solve, copy the solution out.
/// Assemble inside visit(); the inherited single-cell operations are for scattered sources. Everything that needs the
/// selected solver throws "Undefined linear solver!" without one, before it changes anything. With a parallel control,
/// solves, exchanges and residualNorm() are collective.
///
/// The operations are those of the container as a store of one equation, for every way in which a caller fills it,
/// solves it and moves its values. No program of the suite calls these of them: precisionCode, ownCellCount,
/// resetSolverStatistics, the block setters and adders, addClamped, addIncrementClamped, addSolutionValue,
/// fillSolution, fillCorrection, scaleSolution, setCorrectionValue, the array and field transfers
/// (gatherSolutionFromArray, scatterSolutionToArray, scatterMappedSolution, setSolutionFromField, putSolutionToField,
/// setSolutionFromSource, putSolutionToTarget, getMappedRows, getSu), resizeVectorField, solveFixedRow,
/// applyFullCorrection, solveFromGuess, solveRelaxed, solveUpdate, loadEquationWithFluxCorrection,
/// writeTextWithCorrection and those noted where they are declared. The tests hold some of them.
class ASolver : public EquationAccess<ASolver> {
public:
    static std::unique_ptr<ASolver> create(Precision precision);
    virtual ~ASolver() = default;
    ASolver(const ASolver&) = delete;
    ASolver& operator=(const ASolver&) = delete;

    virtual Precision precision() const = 0;
    int precisionCode() const { return static_cast<int>(precision()); }

    // The graph -------------------------------------------------------------------------------------------------------

    CFDGeometry::MGraph graph;                      ///< the solver's own, which its files store
    const CFDGeometry::MGraph* gridGraph = nullptr; ///< borrowed; when set it is used in place of `graph`

    const CFDGeometry::MGraph& graphInUse() const { return gridGraph ? *gridGraph : graph; }
    /// Makes a borrowed graph the one in use, and sizes every vector for it, all zero.
    void attachGraph(const CFDGeometry::MGraph& cells);
    void setupOnGraph() { attachGraph(graphInUse()); }
    int ownCellCount() const { return graph.numberOfCells(); }
    int systemCellCount() const;

    // Linear solvers --------------------------------------------------------------------------------------------------

    void clearLinearSolvers();
    /// Registers "Jacobi", "ILU" or "AMG", once each; any other name gives a solver called "CR".
    void addLinearSolver(std::string_view name);
    /// An unknown name selects the first solver.
    void selectLinearSolver(std::string_view name);
    bool hasMultigridSolver() const;
    /// The selected solver's name, stop criteria, statistics and times.
    LinearSolverState& linearSolver();
    const LinearSolverState& linearSolver() const;

    void setSolverParameters(int maxIterations, double normReduction, double absoluteLevel = 0)
    {
        linearSolver().criteria = {maxIterations, normReduction, absoluteLevel};
    }
    int solverMaxIterations() const { return linearSolver().criteria.maxIterations; }
    double solverNormReduction() const { return linearSolver().criteria.relativeReduction; }
    int solverIterations() const { return linearSolver().statistics.iterations; }
    int solverTotalIterations() const { return linearSolver().statistics.totalIterations; }
    double solverInitialNorm() const { return linearSolver().statistics.initialResidual; }
    double solverFinalNorm() const { return linearSolver().statistics.finalResidual; }
    void setSolverInitialNorm(double norm) { linearSolver().statistics.initialResidual = norm; }
    void setSolverFinalNorm(double norm) { linearSolver().statistics.finalResidual = norm; }
    void addSolverIterations(int count) { linearSolver().statistics.addIterations(count); }
    void resetSolverStatistics() { linearSolver().statistics = {}; }

    // Multigrid: these reach the registered "AMG" solver, selected or not, and do nothing without one ----------------

    /// Takes the cycle's settings. A TSolver always prolongs by damped injection.
    void setAmgSettings(const AMGCntrl& settings) { amgSettings_ = settings; }
    const AMGCntrl& amgSettings() const { return amgSettings_; }
    /// All levels, the finest included, with the graphs and halo buffers of the coarse ones.
    void setSolverLevels(std::vector<AmgLevelData> levels);
    /// Those levels as they were given; none without a multigrid solver.
    std::vector<AmgLevelData> solverLevels() const;
    /// One level for each map, coarsened from the graph in use.
    void setSolverCoarseMaps(std::vector<std::vector<int>> maps);
    /// Appends a line to this file for every visit of a level.
    void enableAmgLog(std::string path) { amgLogFile_ = std::move(path); }
    bool amgLogEnabled() const { return !amgLogFile_.empty(); }
    void appendAmgLogOuterIteration(int iteration) const;

    /// Whether fixed cells are left out of their multigrid aggregates. Otherwise one of them fixes its whole aggregate.
    void setFixedRowFlag(bool excludeFixedCells);
    /// Sets that flag when a row is fixed on any rank, and returns it.
    bool detectFixedRows();

    // Assembly --------------------------------------------------------------------------------------------------------

    EquationRef equations() const;
    /// Calls `rule` with the Equations<float> or Equations<double>, and returns its result.
    template <class Rule>
    decltype(auto) visit(Rule&& rule) const
    {
        return equations().visit(rule);
    }

    /// Zeroes dx, sp and su.
    void clearCellVectors();
    /// Zeroes those and the face coefficients.
    void clearEquation();
    /// The diagonal becomes sp plus the row's face coefficients.
    void addFaceSums();
    /// Multiplies the diagonal by 1 + `fraction`.
    void scaleDiagonal(double fraction);
    void scaleDiagonalOnCells(std::span<const int> cells, double fraction);
    /// Adds the boundaries' terms, and to su what the face coefficients carry at the present solution.
    void addExplicitTerms();

    void loadEquation(std::span<const double> su, std::span<const double> sp, std::span<const double> aLow,
                      std::span<const double> aHigh);

    /// An equation assembled in single precision elsewhere, with the two cells of each of its faces.
    struct SingleEquation {
        std::span<const float> sp;
        std::span<float> su;
        std::span<const float> aLow;
        std::span<const float> aHigh;
        std::span<const int> lowCell;
        std::span<const int> highCell;
    };

    /// Faces that partitionCells() turned round have their coefficients swapped.
    void loadEquationSingle(const SingleEquation& equation);
    /// Also takes the face fluxes of `field` out of the caller's su, and puts those of this solver's solution in.
    void loadEquationWithFluxCorrection(std::span<const float> field, const SingleEquation& equation);
    /// Over the lengths of `dx` and of `aLow`.
    void copyEquationOut(std::span<double> dx, std::span<double> sp, std::span<double> su, std::span<double> aLow,
                         std::span<double> aHigh) const;
    /// Entry i is that of cell map[i]; negative cells are skipped.
    void getMappedRows(std::span<const int> map, std::span<double> x, std::span<double> sp, std::span<double> su) const;

    // Boundaries ------------------------------------------------------------------------------------------------------

    /// An entry with a coefficient above 0 pulls its cell towards the value; any other adds the value as a flux.
    void addBoundary(std::span<const int> cells, std::span<const double> values, std::span<const double> coefficients);

    struct FluxTotals {
        double inflow = 0;
        double outflow = 0; ///< positive
    };

    FluxTotals boundaryFluxTotals();
    /// The cells of the boundary with the greatest inflow at the last boundaryFluxTotals(); empty when none had any.
    std::span<const int> largestInflowBoundaryCells() const;
    /// Both lists give the global number of each cell. A boundary cell that the new list lacks throws.
    void renumberBoundaryCells(std::span<const int> newGlobal, std::vector<int>& oldGlobal);

    // Solving ---------------------------------------------------------------------------------------------------------

    /// Solves for dx with the diagonal as it stands.
    ResidualNorms solveCorrection(int maxIterations, float normReduction);
    /// solveCorrection(), then applyCorrection().
    ResidualNorms solveRelaxed(int maxIterations, float normReduction, float relaxation, ValueBounds bounds);
    /// addFaceSums(), solveCorrection(), x += dx.
    ResidualNorms solveUpdate(int maxIterations, float normReduction);
    /// solveUpdate() from a guess of dx, which receives the result.
    ResidualNorms solveFromGuess(std::span<float> guess, int maxIterations, float normReduction);
    /// With the stored stop criteria: solves and adds dx to x.
    void solveKeepDiagonal();
    /// addFaceSums(), solveKeepDiagonal().
    void solveDefault();
    /// addExplicitTerms(), solveDefault(), clearCellVectors().
    void solveAll();

    /// On fixed rows dx = su / sp and su = 0.
    void solveFixedRows();
    void solveFixedRow(int cell);
    /// On fixed rows x += dx and dx = 0.
    void applyFixedRowCorrections();
    /// x += dx and dx = 0.
    void applyFullCorrection();
    /// x = bounded(x + relaxation dx).
    void applyCorrection(float relaxation, ValueBounds bounds);
    /// The same for the cells map[i] that are not negative, whose dx becomes corrections[i].
    void applyMappedCorrection(std::span<const int> map, std::span<const double> corrections, double relaxation,
                               ValueBounds bounds);

    // A solve in passes, between which the caller changes su: setUpSolver(), saveState(), then repeatedly
    // solveOrCycle(), accumulateCorrection(), restoreSu(), the change, accumulatedResidualNorm(); at the end
    // restoreCorrection() and applyFullCorrection().

    /// Forms the first residual, solverInitialNorm(); multigrid also builds its levels, limited to so many sweeps.
    void setUpSolver(int maxIterations);
    /// Multigrid cycles on the levels of setUpSolver(); any other solver solves anew.
    ResidualNorms solveOrCycle(int maxIterations, float normReduction);
    /// Keeps su, and starts the accumulated correction at dx.
    void saveState();
    void restoreSu();
    /// Adds dx to the accumulated correction and zeroes it.
    void accumulateCorrection();
    /// dx becomes the accumulated correction.
    void restoreCorrection();
    double accumulatedCorrectionValue(int cell) const;
    /// su -= A (accumulated correction), by way of cell block 6. Returns the L1 norm of su on this rank.
    double accumulatedResidualNorm();

    // Norms -----------------------------------------------------------------------------------------------------------

    /// The cell block that holds the saved sp or, after residualNorm(), the residual.
    static constexpr int residualBlock = 1;

    /// The L1 norm of su - A dx over all ranks. The residual is left in cell block 1.
    double residualNorm();
    /// su becomes cell block 1.
    void restoreSuFromBlock();
    /// Copies sp to cell block 1. The sums below take ap less that block as a row's neighbour sum.
    void saveDiagonalSource();
    /// |neighbour sum x scale| + |su| of one row.
    double rowResidualTerm(int cell, double scale) const;
    /// The largest |a (x(N) - x(P))| over the faces of a cell.
    double maxCouplingTerm(int cell) const;
    // Sums over this rank's free rows. With d = (x - reference) / reference, or x when the reference is 0, they raise
    // `maxChange` to the largest |d|.
    /// Of |neighbour sum x| + |su|.
    double residualNormalisation() const;
    /// Of |neighbour sum d| + |su|.
    double relativeResidualSum(double reference, double& maxChange) const;
    /// Of maxCouplingTerm + |su|.
    double couplingResidualSum(double reference, double& maxChange) const;
    /// su, with 0 on fixed rows.
    void getResidual(std::span<float> residual) const;

    // Solution and correction. A span that receives values sets how many are copied ---------------------------------

    void resizeSolution(int cellCount);
    void fillSolution(double value);
    void scaleSolution(double factor);
    void setSolution(std::span<const float> values);
    void setSolution(std::span<const double> values);
    void getSolution(std::span<float> values) const;
    void getSolution(std::span<double> values) const;
    void setSolutionFromSource(const AField& field);
    void putSolutionToTarget(AField& field) const;
    void setSolutionValue(int cell, double value);
    void addSolutionValue(int cell, double increment) { addClamped(cell, increment, {}); }
    void addClamped(int cell, double increment, ValueBounds bounds);
    void addIncrementClamped(std::span<const float> increments, ValueBounds bounds);
    void addIncrementClamped(std::span<const double> increments, ValueBounds bounds);

    // Cell i of this solver is entry cells[i] of the array or field.
    void gatherSolutionFromArray(std::span<const int> cells, std::span<const float> array);
    void scatterSolutionToArray(std::span<const int> cells, std::span<float> array) const;
    void setSolutionFromField(std::span<const int> cells, const AField& field);
    void putSolutionToField(std::span<const int> cells, AField& field) const;
    /// array[map[i]] = x(cells[i]).
    void scatterMappedSolution(std::span<const int> map, std::span<const int> cells, std::span<float> array) const;

    void clearCorrection() { fillCorrection(0); }
    void fillCorrection(double value);
    void setCorrectionValue(int cell, double value);
    void getCorrection(std::span<float> values) const;
    void getCorrection(std::span<double> values) const;
    void getSu(std::span<double> values) const;

    /// Three components for each cell, kept for the caller.
    void resizeVectorField(int cellCount);
    void resizeVectorFieldToSolution();
    void setVectorFieldValue(int cell, const std::array<double, 3>& value);
    std::array<double, 3> vectorFieldValue(int cell) const;

    // Work arrays for the caller: seven over the cells, one over the faces. The linear solvers leave them alone ------

    void fillCellBlock(int block, double value);
    void setCellBlockOnCells(int block, std::span<const int> cells, double value);
    void setCellBlockValue(int block, int cell, double value);
    void addCellBlockValue(int block, int cell, double value);
    double cellBlockValue(int block, int cell) const;
    void fillFaceBlock(int block, double value);
    void setFaceBlockValue(int block, int face, double value);
    void addFaceBlockValue(int block, int face, double value);
    double faceBlockValue(int block, int face) const;

    // Halo ------------------------------------------------------------------------------------------------------------

    /// Makes the system a distributed one. Every rank calls it, also one without neighbours.
    void setExchangeBuffers(std::vector<ParallelCommBuffer> buffers);
    /// For a distributed system that every rank has read from a file: also ranks without buffers join its sums.
    void agreeOnDistribution();
    /// Null when the system is not distributed.
    const ParallelCntrl* parallelCntrl() const;
    /// Halo cells become fixed rows with no correction, as every solve needs them.
    void fixHaloRows();
    void exchangeSolution();
    void exchangeCorrection();

    // Parts -----------------------------------------------------------------------------------------------------------

    std::vector<int> cellParts; ///< after partitionCells(): the new number of every cell
    int partCount = 1;
    std::string partitionFile; ///< where partitionCells() writes the graph that it divides; empty for nowhere

    /// Divides a multigrid level below `maxLevel` (0: any) into `partCount` parts, and renumbers a copy of the graph
    /// and the levels part by part. Returns the part of every cell in the old numbering; nothing when none was made.
    std::vector<int> partitionCells(int maxLevel);

    /// Splits the system into sub-systems, each with a layer of ghost cells. ILU then works on each by itself.
    void partitionSystem(int parts, std::span<const int> cellPart);
    /// Links the sub-systems by halo buffers, sub-system k as rank k.
    void setupSubsystemExchange(int parts, std::span<const int> cellPart);
    /// Copies the assembled equation into the sub-systems.
    void gatherSubsystems();
    bool hasSubsystems() const;
    void clearSubsystems();

    // The other solver has the same precision.
    /// `target` becomes sub-system `part`; the lists receive its cells and faces in this solver's numbers.
    void extractSubsystem(int part, std::vector<int>& cells, std::vector<int>& faces, ASolver& target) const;
    /// Everything but the boundaries, the halo and the sub-systems.
    void copyTo(ASolver& target) const;
    /// x(cells[i]) = part's x(i).
    void scatterSolution(const ASolver& part, std::span<const int> cells);
    /// dx(cells[i]) = part's dx(i). No program calls it: the region solvers put back the parts' solutions.
    void scatterCorrection(const ASolver& part, std::span<const int> cells);
    /// x(i) = whole's x(cells[i]).
    void gatherSolution(const ASolver& whole, std::span<const int> cells);

    // Files and exports. Readers throw on cut or inconsistent input ---------------------------------------------------

    void readSettings(std::istream& in);
    void writeSettings(std::ostream& out) const;
    void readSettingsBinary(std::istream& in);
    void writeSettingsBinary(std::ostream& out) const;

    /// Graph, system, boundaries and solution.
    void readText(std::istream& in);
    void writeText(std::ostream& out) const;
    void writeTextWithCorrection(std::ostream& out) const;
    void readBinary(std::istream& in);
    void writeBinary(std::ostream& out) const;

    void readBoundariesText(std::istream& in);
    void writeBoundariesText(std::ostream& out) const;
    void readBoundariesBinary(std::istream& in);
    void writeBoundariesBinary(std::ostream& out) const;
    void readSolutionText(std::istream& in);
    void writeSolutionText(std::ostream& out) const;
    void readSolutionBinary(std::istream& in);
    void writeSolutionBinary(std::ostream& out) const;
    // Of the records and dumps from here to writeLuFields, a solve writes only the MatrixMarket dump
    // (MultiLevelSolve.cpp): the region solvers store a container whole, with writeBinary. The others are the forms
    // that a container's solution and its text dumps take in a file, held by the tests against each other.

    void writeCorrectionText(std::ostream& out) const;

    /// A flag for whether there is a solution, then its binary form.
    void readSolutionRecord(std::istream& in);
    void writeSolutionRecord(std::ostream& out) const;
    /// Value i of the record goes to cell cells[i], unless that is negative.
    void readMappedSolutionRecord(std::istream& in, std::span<const int> cells);

    void writeMatrixMarket(std::ostream& out) const;
    void writeCsrText(std::ostream& out) const;
    void writeLuFields(std::ostream& out) const;
    /// Row by row, one entry for each position.
    std::vector<MatrixEntry> matrixEntries() const;
    /// The pattern depends on the graph alone, so csrValues() can refresh the values.
    CFDGeometry::CsrSystem buildCsr() const;
    void csrValues(std::vector<double>& values) const;

protected:
    ASolver() = default;

    AMGCntrl amgSettings_;
    std::string amgLogFile_;
    int currentSolver_ = -1;
};

} // namespace Ventrix
