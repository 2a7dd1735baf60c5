#pragma once

#include "FNSolver/Controllers.h"
#include "FNSolver/Convergence.h"
#include "FNSolver/SensorMonitor.h"
#include "FNSolver/TransientControl.h"

#include <functional>
#include <memory>

namespace Tools {
class ToolProgress;
}

namespace FNSolver {

/// Where the results of one time step go.
class AbstractStreamHolder {
public:
    virtual ~AbstractStreamHolder() = default;
    virtual std::ostream& write() = 0;
};

/// A value at which a solve failed. Its status tells how.
struct NetworkFault {
    /// The values are stored in files.
    enum class Place { Pressure = 0, Temperature = 1, Flow = 2 };

    Place place = Place::Pressure;
    std::size_t index = 0; ///< of the node or the edge
    VariableStatus statusBefore = VariableStatus::NoValue;
};

/// A network's pressures and flows, and what drives, watches and steers their solve. A copy has the same state, but
/// none of the callbacks.
class ResistanceNetwork : public TransientControl {
public:
    using ProgressMaker = std::function<void(int step, NetworkFlag, const ConvergenceInformationTimeStep&)>;
    using StreamMaker = std::function<std::unique_ptr<AbstractStreamHolder>(std::size_t timeStep)>;

    Graph graph;
    SolverCntrl settings;
    HydraulicControllers hydraulicControllers;
    std::vector<SensorMonitor> sensorMonitors;
    std::vector<float> physicalSensors; ///< what is measured outside the network
    ConvergenceInformation convergence;

    /// Solves the time steps that are due. Throws the errors of Errors.h, having marked the faults.
    void solveHydraulics();

    void attachProgress(Tools::ToolProgress* progress) { callbacks_.progress = progress; }
    /// It is called for the iterations that are reported, in place of the attached progress.
    void setProgressMaker(ProgressMaker maker) { callbacks_.progressMaker = std::move(maker); }
    /// It is asked for every time step, solved or failed, and may return null.
    void setStreamMaker(StreamMaker maker) { callbacks_.streamMaker = std::move(maker); }

    /// The readings of the monitors at the iteration last reported.
    const SensorValues& sensorValues() const { return sensorValues_; }

    std::span<const NetworkFault> faults() const { return faults_; }
    /// One line for each fault of the last solve, with the name of its node or edge.
    std::string faultReport() const;
    /// Gives a value one of the statuses of failure, until the next solve begins.
    void markFault(NetworkFault::Place place, std::size_t index, VariableStatus status);

protected:
    /// `finishStep` runs after the hydraulics of each time step.
    void solveSteps(const std::function<void()>& finishStep);
    /// Temperatures are read only once they belong to the flows.
    void updateSensors(bool withTemperatures);
    /// 0 to 10 over the whole solve.
    int progressStep(std::size_t iterationsLeft) const;
    void reportIteration(int step);

    std::vector<NetworkFault> faults_;

private:
    friend class BlockDiagonalSolver;

    /// These refer to one network object, so they are not copied.
    struct Callbacks {
        Tools::ToolProgress* progress = nullptr;
        ProgressMaker progressMaker;
        StreamMaker streamMaker;

        Callbacks() = default;
        Callbacks(const Callbacks&) {}
        Callbacks& operator=(const Callbacks&)
        {
            progress = nullptr;
            progressMaker = nullptr;
            streamMaker = nullptr;
            return *this;
        }
    };

    bool isCancelled() const;
    void clearFaults();
    void writeTimeStep();

    Callbacks callbacks_;
    SensorValues sensorValues_;
};

} // namespace FNSolver
