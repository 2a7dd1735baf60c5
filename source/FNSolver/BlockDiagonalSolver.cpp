#include "FNSolver/BlockDiagonalSolver.h"

#include "FNSolver/Errors.h"
#include "FNSolver/FixtureUpdater.h"
#include "FNSolver/Traversal.h"
#include "Foundation/Progress/ToolProgress.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace FNSolver {

namespace {

using Place = NetworkFault::Place;

constexpr double divergenceLimit = 1e10;
constexpr double negligible = 1e-8f;
/// With more unknowns than this the sparse decomposition is the faster one.
constexpr std::size_t largestDenseSystem = 200;

double relativeChange(double now, double before)
{
    return now == before ? 0 : std::min(std::abs(1 - now / before), std::numeric_limits<double>::max());
}

bool eitherExceeds(double a, double b, double threshold)
{
    return std::abs(a) > threshold || std::abs(b) > threshold;
}

bool bothExceed(double a, double b, double threshold)
{
    return std::abs(a) > threshold && std::abs(b) > threshold;
}

double finiteOrHuge(double value)
{
    return std::isfinite(value) ? value : 1e10;
}

HydraulicEquation fixedValue(std::size_t variable, double value)
{
    return {variable, {{variable, 1}}, value};
}

} // namespace

BlockDiagonalSolver::BlockDiagonalSolver(ResistanceNetwork& network)
    : network_(network), graph_(network.graph), settings_(network.settings), nodeVariable_(graph_.nodes().size()),
      edgeVariable_(graph_.edges().size())
{
    const auto number = [this](Place place, std::vector<std::size_t>& numbers) {
        return [this, place, &numbers](std::size_t index) {
            numbers[index] = variables_.size();
            variables_.push_back({place, index});
        };
    };
    traverse(graph_,
             {.nodeStart = number(Place::Pressure, nodeVariable_), .edgeFirst = number(Place::Flow, edgeVariable_)});
    for (std::size_t node = 0; node < graph_.nodes().size(); ++node)
        if (graph_.nodes()[node].fixture)
            fixtureNodes_.push_back(node);
    equations_.resize(variables_.size());
    solution_.resize(variables_.size());
}

NetworkValue& BlockDiagonalSolver::valueOf(std::size_t variable)
{
    const auto [place, index] = variables_[variable];
    return place == Place::Flow ? graph_.edges()[index].flow : graph_.nodes()[index].pressure;
}

void BlockDiagonalSolver::solveTimeStep()
{
    ConvergenceInformation& convergence = network_.convergence;
    if (variables_.empty()) {
        convergence.latest.converged = true;
        return;
    }
    std::size_t left = settings_.maximumIterations;
    if (left == 0)
        return;

    // A first iteration without relaxation, and not counted as converging, is taken in the first time step and
    // also in a later one that finds a value missing (a network read without results): there the values to blend
    // with would be the zeros of a variable that has none.
    bool hasStart = convergence.registeredTimeSteps > 1;
    for (std::size_t variable = 0; variable < variables_.size(); ++variable) {
        solution_[variable] = valueOf(variable).value;
        hasStart = hasStart && valueOf(variable).isValid();
    }
    if (!hasStart) {
        previous_.clear();
        iterate();
        if (--left == 0 && satisfiesItsEquations())
            convergence.latest.converged = true;
    }

    while (left > 0 && !convergence.back().converged && !network_.isCancelled()) {
        previous_ = solution_;
        const double relaxation = iterate();
        const int step = network_.progressStep(--left);
        registerIteration(step, relaxation);
        if (const auto& callbacks = network_.callbacks_; callbacks.progress && !callbacks.progressMaker)
            callbacks.progress->reportScaledProgressStep(step);
    }
}

double BlockDiagonalSolver::iterate()
{
    network_.hydraulicControllers.apply(graph_);
    HydraulicFixtureUpdater fixtures(graph_);
    for (const std::size_t node : fixtureNodes_)
        fixtures.update(node);
    network_.convergence.registerIteration();

    surplus_.clear();
    traverse(graph_, {.nodeDone = [this](std::size_t node) { nodeEquationFn(node); },
                      .edgeAgain = [this](std::size_t edge) { edgeEquationFn(edge); }});
    solveEquations();
    checkSolution();
    const double relaxation = relax();
    writeBack();
    return relaxation;
}

/// A solve of one iteration from no values, as the verification makes, has no earlier ones to measure its change
/// against. Its values are judged by the equations that they give in turn: where they satisfy them, the next iteration
/// would find them again, as with a pump that fixes the flow of a pipe whose loss is linear in it, and the network has
/// converged; where a loss depends on the flow that its first iteration did not know, it has not.
bool BlockDiagonalSolver::satisfiesItsEquations()
{
    HydraulicFixtureUpdater fixtures(graph_);
    for (const std::size_t node : fixtureNodes_)
        fixtures.update(node);
    surplus_.clear();
    traverse(graph_, {.nodeDone = [this](std::size_t node) { nodeEquationFn(node); },
                      .edgeAgain = [this](std::size_t edge) { edgeEquationFn(edge); }});
    const double tolerance = settings_.convergenceTolerance;
    const auto holds = [&](const HydraulicEquation& equation) { return equation.holds(solution_, tolerance); };
    return std::ranges::all_of(equations_, holds) && std::ranges::all_of(surplus_, holds);
}

HydraulicEquation BlockDiagonalSolver::continuityEquation(std::size_t node) const
{
    HydraulicEquation equation{nodeVariable_[node], {}, 0};
    for (const std::size_t edge : graph_.incidentEdges(node))
        equation.terms.push_back({edgeVariable_[edge], graph_.edges()[edge].first == node ? -1.0 : 1.0});
    return equation;
}

void BlockDiagonalSolver::nodeEquationFn(std::size_t node)
{
    const std::size_t variable = nodeVariable_[node];
    const NetworkValue& pressure = graph_.nodes()[node].pressure;
    if (!pressure.fixesNode()) {
        equations_[variable] = continuityEquation(node);
        return;
    }
    equations_[variable] = fixedValue(variable, pressure.value);
    if (graph_.incidentEdges(node).size() > 1)
        surplus_.push_back(continuityEquation(node));
}

void BlockDiagonalSolver::edgeEquationFn(std::size_t index)
{
    const std::size_t variable = edgeVariable_[index];
    Edge& edge = graph_.edges()[index];
    HydraulicEquation& equation = equations_[variable];
    if (edge.flow.fixesFlow()) {
        equation = fixedValue(variable, edge.flow.value);
        return;
    }

    const double flow = edge.flow.status == VariableStatus::NoValue ? 0 : edge.flow.value;
    const double resistance = edge.attribute.hydraulicResistance(graph_.fluidAt(edge.first), flow).value_or(0);
    // A law that gives no number has failed at this flow: taking its edge as shut would hide that.
    if (std::isnan(resistance))
        throw DivergenceError();
    if (isClosed(resistance)) {
        equation = fixedValue(variable, 0);
        return;
    }
    equation.variable = variable;
    equation.terms = {{nodeVariable_[edge.first], 1}, {nodeVariable_[edge.second], -1}, {variable, -resistance}};
    equation.rightHandSide = -(edge.attribute.pressureRise + edge.attribute.fixturePressureRise);
}

/// Rounding can hide the zero pivot of a part whose pressure level is open, so the graph is asked.
void BlockDiagonalSolver::requirePressureDatums() const
{
    const auto tiesPressures = [&](std::size_t edge) { return equations_[edgeVariable_[edge]].terms.size() > 1; };
    const auto part = connectedParts(graph_, tiesPressures);
    std::vector<bool> hasDatum(part.size());
    for (std::size_t node = 0; node < part.size(); ++node)
        if (graph_.nodes()[node].pressure.fixesNode())
            hasDatum[part[node]] = true;
    for (std::size_t node = 0; node < part.size(); ++node)
        if (!hasDatum[part[node]])
            throw Ventrix::UnderConstrainedError("Flow Network Solver - a part of the network has no fixed pressure!\n",
                                                 nodeVariable_[node]);
}

void BlockDiagonalSolver::solveEquations()
{
    try {
        requirePressureDatums();
        // A large system takes the sparse decomposition also when the settings ask for the dense one: both give the
        // same solution, and the dense one's time, growing with the cube of the unknowns, would make a network of a
        // few thousand edges take seconds for each of its iterations, where the sparse one takes milliseconds.
        const bool sparse = settings_.useSparseMatrix || equations_.size() > largestDenseSystem;
        solution_ = sparse ? solveSparse(equations_) : solveDense(equations_);
    } catch (const Ventrix::UnderConstrainedError& error) {
        markUnderConstrained(error.index());
        throw;
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Flow Network Solver has exceeded the available addressable memory\n");
    }
}

void BlockDiagonalSolver::markUnderConstrained(std::size_t variable)
{
    const auto [place, index] = variables_[variable];
    network_.markFault(place, index, VariableStatus::UnderConstrained);
    if (place == Place::Flow)
        for (const std::size_t node : {graph_.edges()[index].first, graph_.edges()[index].second})
            network_.markFault(Place::Pressure, node, VariableStatus::UnderConstrained);
}

void BlockDiagonalSolver::checkSolution()
{
    // A value that is not a number is not written back: it would spoil every later solve.
    if (std::ranges::any_of(solution_, [](double value) { return !std::isfinite(value); }))
        throw DivergenceError();
    if (std::ranges::any_of(solution_, [](double value) { return std::abs(value) > divergenceLimit; })) {
        writeBack();
        throw DivergenceError();
    }

    const double tolerance = settings_.equationTolerance.value_or(SolverCntrl::tolerance());
    std::erase_if(surplus_, [&](const HydraulicEquation& equation) { return equation.holds(solution_, tolerance); });
    if (surplus_.empty())
        return;
    writeBack();
    for (const HydraulicEquation& equation : surplus_) {
        const auto [place, index] = variables_[equation.variable];
        network_.markFault(place, index, VariableStatus::OverConstrained);
    }
    throw OverConstrainedError();
}

double BlockDiagonalSolver::largestChange(bool (*counts)(double, double, double), double threshold) const
{
    double largest = 0;
    for (std::size_t variable = 0; variable < solution_.size(); ++variable)
        if (counts(solution_[variable], previous_[variable], threshold))
            largest = std::max(largest, relativeChange(solution_[variable], previous_[variable]));
    return largest;
}

double BlockDiagonalSolver::relax()
{
    if (previous_.empty())
        return 0;
    double weight = settings_.relaxationFactor;
    if (settings_.adaptiveRelaxation)
        weight = 1 - (1 - weight) / std::max(largestChange(bothExceed, settings_.relaxationThreshold), 1.0);
    for (std::size_t variable = 0; variable < solution_.size(); ++variable)
        solution_[variable] = (1 - weight) * solution_[variable] + weight * previous_[variable];
    return weight;
}

void BlockDiagonalSolver::writeBack()
{
    for (std::size_t variable = 0; variable < variables_.size(); ++variable) {
        NetworkValue& record = valueOf(variable);
        if (variables_[variable].place == Place::Flow ? record.fixesFlow() : record.fixesNode())
            continue;
        record = {record.isValid() ? record.status : VariableStatus::Solved, solution_[variable]};
    }
}

/// Each equation's error over the size of its own term, summed over the equations as they were built: the
/// factorisations keep no eliminated matrix to measure against, and one of those would make the figure depend on
/// which of them ran.
double BlockDiagonalSolver::residual() const
{
    double error = 0;
    double scale = 0;
    for (const HydraulicEquation& equation : equations_) {
        error += std::abs(equation.rightHandSide - equation.leftHandSide(solution_));
        for (const auto& [variable, coefficient] : equation.terms)
            if (variable == equation.variable)
                scale += std::abs(coefficient * solution_[variable]);
    }
    return scale == 0 ? 0 : error / scale;
}

void BlockDiagonalSolver::registerIteration(int progressStep, double relaxation)
{
    ConvergenceInformation& convergence = network_.convergence;
    const double change = largestChange(eitherExceeds, negligible);
    const double tolerance = (1 - relaxation) * settings_.convergenceTolerance;
    convergence.registerIterationData(
        {change, relaxation, finiteOrHuge(tolerance > 0 ? change / tolerance : 1), finiteOrHuge(residual() / 0.001)});
    if (change <= tolerance) {
        convergence.latest.converged = true;
        network_.updateSensors(false);
        return;
    }

    const std::size_t count = convergence.back().iterations;
    const std::size_t interval = settings_.reportInterval;
    if (count == 2 || interval == 0 || count == settings_.maximumIterations || (count - 1) % interval == 0) {
        network_.updateSensors(false);
        network_.reportIteration(progressStep);
    }
}

} // namespace FNSolver
