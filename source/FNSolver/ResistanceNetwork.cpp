#include "FNSolver/ResistanceNetwork.h"

#include "FNSolver/BlockDiagonalSolver.h"
#include "Foundation/Progress/ToolProgress.h"

namespace FNSolver {

namespace {

auto& valueAt(auto& graph, const NetworkFault& fault)
{
    if (fault.place == NetworkFault::Place::Flow)
        return graph.getEdge(graph.positionOf(fault.index)).flow;
    auto& node = graph.getNode(fault.index);
    return fault.place == NetworkFault::Place::Pressure ? node.pressure : node.temperature;
}

const char* faultText(VariableStatus status)
{
    switch (status) {
    case VariableStatus::OverConstrained:
        return "over-constrained: the fixed flows and pressures around it contradict each other";
    case VariableStatus::UnderConstrained: return "under-constrained: no fixed pressure or flow determines it";
    default: return "without convection: no flow from a fixed temperature reaches it";
    }
}

} // namespace

void ResistanceNetwork::solveHydraulics()
{
    solveSteps([] {});
}

void ResistanceNetwork::solveSteps(const std::function<void()>& finishStep)
{
    clearFaults();
    BlockDiagonalSolver solver(*this);
    while (activeTimeStep()) {
        convergence.registerTimeStep();
        try {
            hydraulicControllers.sense(getCurrentTime(), physicalSensors);
            solver.solveTimeStep();
            if (isCancelled())
                return;
            finishStep();
        } catch (...) {
            convergence.latest.converged = false;
            writeTimeStep();
            throw;
        }
        writeTimeStep();
        if (solvesOneStep())
            return;
        convergence.missedAStep |= !convergence.back().converged;
        advance();
    }
}

void ResistanceNetwork::writeTimeStep()
{
    if (!callbacks_.streamMaker)
        return;
    if (const auto holder = callbacks_.streamMaker(currentTimeStep()))
        holder->write();
}

bool ResistanceNetwork::isCancelled() const
{
    return callbacks_.progress && callbacks_.progress->isCancelled();
}

int ResistanceNetwork::progressStep(std::size_t iterationsLeft) const
{
    double done = 1 - static_cast<double>(iterationsLeft) / std::max<std::size_t>(settings.maximumIterations, 1);
    if (!solvesOneStep())
        done = (currentTimeStep() + done) / times().size();
    return static_cast<int>(10 * done);
}

void ResistanceNetwork::reportIteration(int step)
{
    if (callbacks_.progressMaker)
        callbacks_.progressMaker(step, NetworkFlag::Hydraulic, convergence.back());
}

void ResistanceNetwork::updateSensors(bool withTemperatures)
{
    sensorValues_.clear();
    for (const SensorMonitor& monitor : sensorMonitors)
        if (monitor.sensorIndex != noIndex &&
            (withTemperatures || monitor.quantity != SensorMonitor::Quantity::Temperature))
            sensorValues_.try_emplace(monitor.sensorIndex, 1, monitor.evaluate(graph, physicalSensors));
}

void ResistanceNetwork::markFault(NetworkFault::Place place, std::size_t index, VariableStatus status)
{
    NetworkValue& value = valueAt(graph, {place, index});
    if (!value.isFault())
        faults_.push_back({place, index, value.status});
    value.status = status;
}

void ResistanceNetwork::clearFaults()
{
    // The mark must not cost a fixed value its status.
    for (const NetworkFault& fault : faults_)
        if (NetworkValue& value = valueAt(graph, fault); value.isFault())
            value.status = fault.statusBefore;
    faults_.clear();
}

std::string ResistanceNetwork::faultReport() const
{
    std::string report;
    for (const NetworkFault& fault : faults_) {
        const NetworkValue& value = valueAt(graph, fault);
        if (!value.isFault())
            continue;
        const bool isEdge = fault.place == NetworkFault::Place::Flow;
        const std::string& name = isEdge ? graph.edges()[fault.index].name : graph.getNode(fault.index).name;
        report += isEdge ? "Edge " : "Node ";
        report += name.empty() ? std::to_string(fault.index) : "'" + name + "'";
        report += std::string(" is ") + faultText(value.status) + ".\n";
    }
    return report;
}

} // namespace FNSolver
