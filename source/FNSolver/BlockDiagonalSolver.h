#pragma once

#include "FNSolver/LinearSystem.h"
#include "FNSolver/ResistanceNetwork.h"

namespace FNSolver {

/// Solves for the pressure of every node and the mass flow of every edge. Each iteration freezes the resistances at
/// the present flows, solves the linear system of continuity and edge laws, and relaxes the result.
class BlockDiagonalSolver {
public:
    explicit BlockDiagonalSolver(ResistanceNetwork& network);

    /// Iterates on the time step that the network registered last.
    void solveTimeStep();

private:
    /// The node or the edge that an unknown belongs to.
    struct Variable {
        NetworkFault::Place place;
        std::size_t index;
    };

    NetworkValue& valueOf(std::size_t variable);

    /// Returns the relaxation that it applied.
    double iterate();
    /// Rebuilds the equations at the values that the network holds. Whether the solution satisfies them.
    bool satisfiesItsEquations();
    void nodeEquationFn(std::size_t node);
    void edgeEquationFn(std::size_t edge);
    HydraulicEquation continuityEquation(std::size_t node) const;
    void requirePressureDatums() const;
    void solveEquations();
    void checkSolution();
    void markUnderConstrained(std::size_t variable);
    double relax();
    void writeBack();

    void registerIteration(int progressStep, double relaxation);
    double largestChange(bool (*counts)(double, double, double), double threshold) const;
    double residual() const;

    ResistanceNetwork& network_;
    Graph& graph_;
    const SolverCntrl& settings_;
    std::vector<Variable> variables_; ///< in the order of a breadth-first walk, which keeps the matrix banded
    std::vector<std::size_t> nodeVariable_;
    std::vector<std::size_t> edgeVariable_;
    std::vector<std::size_t> fixtureNodes_;
    std::vector<HydraulicEquation> equations_; ///< one for each unknown
    std::vector<HydraulicEquation> surplus_;   ///< not solved, but checked
    std::vector<double> solution_;
    std::vector<double> previous_; ///< empty in the first iteration of all
};

} // namespace FNSolver
