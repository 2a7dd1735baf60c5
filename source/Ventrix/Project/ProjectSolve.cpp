// The loop over the time steps and, within each, over the outer iterations. All ranks run it in step.

#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/FolderGuard.h"
#include "Foundation/FileSystem/SavedTogether.h"
#include "Foundation/Progress/ToolProgress.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Heat/ChilledWater.h"
#include "Ventrix/Attributes/Heat/CompactThermalModel.h"
#include "Ventrix/Attributes/Heat/CoolingNetwork.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"
#include "Ventrix/Exchange/SolverExchangeCntrl.h"
#include "Ventrix/Export/ConvectiveHtcOutput.h"
#include "Ventrix/Export/DataConverter.h"
#include "Ventrix/FlowNetwork/FlowNetworkCoupling.h"
#include "Ventrix/JouleHeating/JouleHeating.h"
#include "Ventrix/LinearSolvers/Gpu/GPUSolverCntrl.h"
#include "Ventrix/Matrix/CFDDivergenceError.h"
#include "Ventrix/Matrix/ResistorNetworks.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Monitors/ResidualFloor.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/MovingGeometry/MovingGeometryCntrl.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Parallel/VentrixProgress.h"
#include "Ventrix/Project/CheckPointCntrl.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/IterationRecord.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Project/SolveRun.h"
#include "Ventrix/Radiation/Radiation.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/ThermalMonitorData.h"
#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Variables/Humidity.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VariableNames.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <map>
#include <optional>
#include <utility>

namespace Ventrix {
namespace {

/// The solve job follows these lines as they come.
void announce(std::string_view label, int number)
{
    std::cout << label << number << std::endl;
}

/// Those of the project that read the temperature, where it is solved.
std::vector<const Sensor*> temperatureSensorsOf(Project& project)
{
    std::vector<const Sensor*> sensors;
    if (project.GetVariableCntrl().temperature())
        for (const Sensor* sensor : project.attributes().all<Sensor>())
            if (sensor->variableName == VariableNames::temperature)
                sensors.push_back(sensor);
    return sensors;
}

/// Whether the stop of a solve waits for the values that it reports to settle (SettlingWatch): a steady one that
/// solves its temperature or its flow, unless the monitors alone stop it. A flow solved without its temperature
/// settles as slowly: the laminar channel between two plates, its temperature not solved, was "Converged" at 175
/// iterations with the pressure gradient between its sensors 2.7 % and the centre speed 1.0 % from their floor, as the
/// heated one was before its pressures were weighed.
bool watchesSettling(Project& project)
{
    const auto solves = [](const Variable* variable) { return variable && variable->maximumInnerIterations > 0; };
    const VariableCntrl& variables = project.GetVariableCntrl();
    return !project.isTransient() && project.GetTerminationFactor().strategy != TerminationStrategy::MonitorsOnly &&
           (solves(variables.temperature()) || solves(variables.pressure()));
}

/// The field that scales a lone reported temperature for the settling watch. Without a solved temperature no
/// reported temperature moves, and the watch, which reads that field only to scale one that does, takes the
/// pressure's in its place.
const Variable& settlingTemperature(Project& project)
{
    const VariableCntrl& variables = project.GetVariableCntrl();
    if (const Temperature* temperature = variables.temperature())
        return *temperature;
    return *variables.pressure();
}

/// One run of the solver. A steady run is a single step.
class SolveLoop {
public:
    explicit SolveLoop(Project& owner) : project(owner) {}

    /// Whether it has written the solved state: a steady solve that has not diverged writes its states and monitor
    /// data aside, then its fields, then puts the states in place and writes the count, so that a write that fails
    /// leaves none of them beside older fields.
    bool run()
    {
        startRun();
        if (project.isTransient()) {
            while (!diverged && transient.HasMoreSteps())
                solveStep();
            if (!diverged)
                warn(stepFlips.atEnd(iteration.lastIteration - iteration.baseIteration + 1));
        } else {
            solveStep();
        }
        // A store that has left its path takes nothing more: the runner that guards it stopped the run and says why.
        if (FileSystem::FolderGuard::isGonePath(store.getStoreDirectoryName()))
            throw StoreLeftItsPath();
        exchangeRun.finish(diverged                       ? SolverEvent::Error
                           : project.runState().cancelled ? SolverEvent::Cancelled
                                                          : SolverEvent::Finished);
        if (!diverged)
            writeFinalResults();
        else
            checkPoints.afterDivergence();
        if (profiler.saveProfilingInfo)
            profiler.writeReport(store.getFileName("profiling"));
        return !diverged && !project.isTransient();
    }

private:
    // ---- The run

    void startRun()
    {
        if (progress)
            progress->informational("Starting solution...");
        else
            std::cout << "Starting solution..." << std::endl;
        startProfiling();
        // The record of the last save of the run before says that its solver ended there, which this one undoes.
        FileSystem::SavedTogether::forget(store.getLastSaveFileName());
        iteration.lastAutosaveTime = 0;
        project.UpdateRunStatistics();
        if (project.IsWritingProcess())
            startHistories();
        transient.Init();
        checkPoints.prepareSolve();
        if (project.isTransient())
            startTransientRun();
        exchange.initialise(progress);
    }

    void startProfiling()
    {
        profiler.solvedVariables.clear();
        profiler.matrixSections.clear();
        for (const Variable* variable : variables.variables)
            profiler.addSolvedVariable(variable->name);
        runTimer = profiler.startTimer();
    }

    /// A continued run appends to the histories that it finds.
    void startHistories()
    {
        if (settings.restart || !project.ConvergenceFileExists())
            project.WriteConvergenceHeader();
        if (settings.restart || !project.MonitorFileExists())
            project.WriteMonitorHeader();
        if (settings.restart || !project.VariableMinMaxHistoryFileExists())
            project.WriteVariableMinMaxHistoryFileHeader();
    }

    void startTransientRun()
    {
        project.GetMovingGeometryCntrl()->writeMovingGeometry(0);
        if (!Mpi::all(FileSystem::File::exists(store.getFieldsFileName(0))))
            project.WriteTransientResults(0);
        project.UpdateTransientMinMaxValues();
        if (progress)
            progress->setSectionSteps(100);
    }

    void writeFinalResults()
    {
        recordSolveTime();
        // The additional analyses follow a cancelled run only on request, so a late cancel still counts.
        if ((!project.CheckForCancel() || settings.runAdditionalAnalysisOnCancel) &&
            settings.solutionType != SolutionType::ZoomIn)
            project.RunAdditionalAnalyses();
        if (Humidity* humidity = variables.humidity()) // the iterations leave the costly wet bulb as it started
            humidity->refreshAfterFieldRead(project.GetReferenceMaterialValue());
        // What is left is the save of what was solved, which a stop would only cut off.
        if (progress)
            progress->solverEnded();
        project.GetMovingGeometryCntrl()->writeMovingGeometry(steadyStep);
        if (project.isTransient()) {
            FileSystem::SavedTogether save(store.getLastSaveFileName(), FileSystem::SavedTogether::Kind::Final);
            transient.WriteTimeStepsFile(store.getFileName("timesteps"));
            project.WriteMonitorData(store.getMonitorDataFileName());
            project.WriteObjectResults(store.getResultsFileName());
            save.commit();
        } else {
            project.WriteSolvedState(true);
        }
        if (jouleHeating)
            jouleHeating->writePotentials();
        exportResults();
    }

    /// An export that fails ends the run as failed, but must not cost its fields.
    void exportResults()
    {
        try {
            project.GetConvectiveHtcOutput().update(project, steadyStep);
            project.ExportResults();
        } catch (const std::runtime_error&) {
            if (project.isTransient())
                project.WriteFieldsAndCount();
            throw;
        }
    }

    void recordSolveTime() { profiler.phaseSeconds(ProfilerPhase::Solving) = runTimer.elapsedSeconds(); }

    // ---- A step

    void solveStep()
    {
        startStep();
        iterateStep();
        if (!project.isTransient() && !stepConverged && !diverged)
            sayWhyNotConverged();
        // A cancelled step is solved again by the run that goes on; a stopped one ends the run where it stands.
        if (project.isTransient() && !diverged && !project.runState().cancelled && !exchange.isStopRequested())
            stepFlips.endStep(transient.GetTime(), stepConverged, variables.temperature(),
                              *project.GetComputationalGridPtr(), temperatureSensors);
        networks.finishStep(diverged);
        if (!diverged)
            finishStep();
        // A time step's fields are written as it finishes; a steady solve's count goes with its fields.
        if (project.isTransient())
            project.WriteProject(store.getProjectFileName());
        // The list names a saved step only once the count says that it was solved: a continue from the step goes on
        // after it from the count, and with the count of the step before (killed, or on a full disk, between the
        // two) it went on from the saved step before, though it said that it went on from this one.
        if (savedStep) {
            Mpi::barrier(); // no file may name the step as saved before every rank has saved it and its count
            checkPoints.storeResultsCheckPoint(*std::exchange(savedStep, std::nullopt));
        }
    }

    void startStep()
    {
        const bool isFirst = !project.isTransient() || transient.GetStep() == transient.GetFirstTimeStep();
        if (project.isTransient())
            startTimeStep(isFirst);
        else if (progress)
            progress->setSectionSteps(iteration.lastIteration - iteration.baseIteration + 1);
        if (isFirst && settings.restart)
            project.UpdateSensors();
        exchange.setConverged(false);
        if (isFirst)
            exchangeRun.start(settings.restart ? SolverEvent::Initialize : SolverEvent::Continue);
        iteration.startStep();
    }

    void startTimeStep(bool isFirst)
    {
        announce("Time Step=  ", transient.GetStep());
        variables.storePreviousValues();
        matrix.SaveFaceVelocityField();
        if (ResistorNetworks* networks = matrix.GetNetworks())
            networks->StartNetworkTimeStep();
        regions.storePreviousRegionTemperatures();
        networks.startTimeStep();
        if (!isFirst || !settings.continueFromOldSolutionData)
            iteration.currentIteration = iteration.baseIteration - 1;
        if (jouleHeating)
            jouleHeating->startTimeStep();
    }

    void iterateStep()
    {
        while (iteration.hasMoreIterations()) {
            startIteration();
            updateControls();
            diverged = Mpi::any(!solveVariables());
            if (diverged)
                return endIteration(false);
            project.UpdateSensorsWithHistory();
            if (project.isTransient())
                stepFlips.observe(temperatureSensors);
            networks.UpdateFlowNetworks(false);
            const bool recordsConvergence = recordIteration();

            const bool complete = project.IsIterationComplete();
            stepConverged = complete;
            const bool atFloor = !complete && isAtFloor();
            verdict = verdictOf(complete);
            if (recordsConvergence && project.IsWritingProcess())
                project.WriteConvergenceRecord(verdict);
            endIteration(complete, atFloor);
            if (project.CheckForCancel() || exchange.isStopRequested())
                return stop();
            checkPoints.storeCheckPointIfDue();
            if ((complete || atFloor) && exchange.stopsOnConvergence())
                return;
            if (!project.isTransient())
                autosaveIfDue();
        }
    }

    /// What the convergence record says of the iteration: whether it met the whole stop, which for a steady solve
    /// waits for the air's balance and the settling of the temperatures besides the residuals, so that the status of
    /// a run that its iteration limit or a cancel ends tells what its stop would have. A stop at the floor is the
    /// arithmetic's, not the model's: it has not converged, though its residuals may lie below their stop while the
    /// temperatures are still watched, and a run that goes on from it watches them anew. A time step waits for the
    /// residuals alone: there they judge, as the reader does of a record without a verdict.
    std::optional<bool> verdictOf(bool complete) const
    {
        if (project.isTransient())
            return std::nullopt;
        return complete;
    }

    /// Whether the residuals of a steady solve have stopped falling at a floor of the arithmetic, where its answer
    /// no longer moves: the solve says so, with what else its stop waits for where the residuals meet it, and ends.
    /// An unsteady flow is said to be, and goes on.
    bool isAtFloor()
    {
        if (project.isTransient())
            return false;
        ResidualFloor::Finding finding =
            floor.observe(iteration.currentIteration, variables, *project.GetComputationalGridPtr());
        const bool atFloor = finding.verdict == ResidualFloor::Verdict::Floor;
        if (!atFloor && !finding.flipping.empty())
            shortenFlippingSteps(finding);
        if (atFloor && !finding.message.empty()) {
            floorSaid = true;
            if (const Project::AwaitedStop awaited = project.WhatTheStopAwaits(); !awaited.residualsWeighed) {
                // A stop by the monitors alone does not weigh the residuals: it waits for its monitors only.
                if (std::string others = joined(awaited.others); !others.empty()) {
                    others[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(others[0])));
                    finding.message += " " + others + ".";
                }
            } else if (awaited.residualsMeetTheirStop && !awaited.others.empty())
                finding.message += " They meet their stop, but " + joined(awaited.others) + ".";
        }
        warn(finding.message);
        return atFloor;
    }

    /// An answer that flips from one iteration to the next while the residuals stand has its false time step
    /// shortened (FlipStepCuts), and the watch starts anew.
    void shortenFlippingSteps(const ResidualFloor::Finding& finding)
    {
        const std::string steps = stepCuts.shorten(finding.flipping, variables);
        if (steps.empty())
            return;
        floor.restart();
        if (Mpi::isRoot()) {
            const std::string message =
                fmt::format("The answer flips from one iteration to the next: {}. The false time step is shortened "
                            "tenfold: {}.",
                            finding.flips, steps);
            if (progress)
                progress->message(message);
            else
                std::cout << message << std::endl;
        }
    }

    /// A steady solve that ends without converging says why: that its flow is unsteady, where the watch found it so;
    /// else what its stop still waits for, unless a floor or a cancel ended it, which say so themselves.
    void sayWhyNotConverged()
    {
        const std::string unsteadiness =
            floor.unsteadinessAtEnd(iteration.currentIteration, variables, *project.GetComputationalGridPtr());
        if (!unsteadiness.empty())
            return warn(unsteadiness);
        if (floorSaid || project.runState().cancelled || exchange.isStopRequested())
            return;
        const Project::AwaitedStop awaited = project.WhatTheStopAwaits();
        // A stop by the monitors alone is told by them: its residuals, which it does not weigh, are no reason.
        if (!awaited.residualsWeighed)
            return warn("The solve has reached its last iteration without converging: " +
                        (awaited.others.empty() ? std::string("its monitors settled only at its last iteration")
                                                : joined(awaited.others)) +
                        ".");
        std::string residuals =
            awaited.residualsMeetTheirStop
                ? fmt::format("its residuals meet their stop ({:.3g} times it)", awaited.residualRatio)
            : !floor.stallAtEnd().empty()
                ? floor.stallAtEnd()
                : fmt::format("its residuals stand at {:.3g} times their stop", awaited.residualRatio);
        if (!awaited.others.empty())
            residuals += (awaited.residualsMeetTheirStop ? ", but " : ", and ") + joined(awaited.others);
        warn("The solve has reached its last iteration without converging: " + residuals + ".");
    }

    static std::string joined(const std::vector<std::string>& parts)
    {
        std::string text;
        for (std::size_t i = 0; i < parts.size(); ++i)
            text += (i == 0 ? "" : i + 1 == parts.size() ? "; and " : "; ") + parts[i];
        return text;
    }

    void warn(const std::string& message) const
    {
        if (message.empty() || !Mpi::isRoot())
            return;
        if (progress)
            progress->warning(message);
        else
            std::cout << "Warning: " << message << std::endl;
    }

    void stop()
    {
        transient.Finish();
        if (project.isTransient())
            networks.stopWithinTimeStep();
    }

    void finishStep()
    {
        recordLastIteration();
        matrix.UpdateRegionResults();
        const SolarRadiation& solar = project.GetRadiation().solar;
        solar.updateRegionSolarTotals(project.GetRadiation().heat.surfaces());
        OtherCellHeat otherHeat{.sunlight = solar.dissipation.values};
        if (jouleHeating) {
            jouleHeating->updateDerivedFields();
            otherHeat.jouleHeat = jouleHeating->heat.values;
        }
        updateThermalMonitorData(matrix, otherHeat);
        if (variables.storeTotalPressure)
            matrix.UpdateTotalPressure();
        for (const Variable* field : {matrix.laminarViscosity, matrix.specificHeat, matrix.conductivity})
            if (field)
                matrix.SetMaterialPropertyField(field->name);
        if (project.isTransient())
            finishTimeStep();
    }

    void finishTimeStep()
    {
        const bool stopsEarly = project.GetTerminationFactor().transientStopReached();
        for (Heat* heat : project.attributes().all<Heat>())
            heat->endTimeStep();
        for (HeatExchanger* exchanger : project.attributes().all<HeatExchanger>())
            exchanger->endTimeStep();
        for (ChilledWater* system : project.attributes().all<ChilledWater>())
            system->update();
        // A cancelled step is incomplete: it is neither saved nor counted.
        if (transient.IsFinished())
            return;

        const int step = transient.GetStep();
        if (stopsEarly || step == transient.GetLastTimeStep())
            transient.SetOutputsAt(step);
        saveTimeStep(step);
        transient.Advance();
        if (stopsEarly)
            transient.Finish();
    }

    void saveTimeStep(int step)
    {
        if (transient.IsFlowFieldOutput(step) || transient.IsObjectResultsOutput(step)) {
            project.WriteTransientResults(step);
            project.GetConvectiveHtcOutput().update(project, step);
        }
        if (transient.IsFlowFieldOutput(step)) {
            project.UpdateTransientMinMaxValues();
            project.WriteTransientDataMinMaxValues();
            exchange.saveProgress();
            // Recorded after the count that follows (`solveStep`), where the solve loop's order records it here.
            savedStep = checkPoints.savedTimeStep();
        }
    }

    // ---- An outer iteration

    void startIteration()
    {
        announce("Iteration=  ", iteration.currentIteration);
        iteration.startIteration();
        const bool startsTimeStep = project.isTransient() && iteration.isFirstOfStep();
        exchange.processEvent(startsTimeStep ? SolverEvent::TimeStepStart : SolverEvent::IterationStart);
        matrix.SetPhysicalProperties(false);
        if (settings.requireTotalPressure)
            matrix.UpdateTotalPressure();
    }

    /// A floor ends a steady solve as convergence does, so the exchange hears that this iteration is its last.
    void endIteration(bool complete, bool atFloor = false)
    {
        exchange.setConverged(complete, atFloor);
        const bool endsStep = (complete && exchange.stopsOnConvergence()) || !iteration.hasMoreIterations();
        exchange.processEvent(project.isTransient() && endsStep ? SolverEvent::TimeStepEnd : SolverEvent::IterationEnd);
    }

    void updateControls()
    {
        // The driven attributes tell their controllers how strongly they answer.
        regions.topRegion().InitAttributeStates(variables.temperature());
        for (Controller* controller : controllers)
            if (!controller->manualUpdate)
                controller->updateOutput();
        exchange.processEvent(SolverEvent::ControllerUpdate);
        updateCoolingNetworks(project.attributes(), regions.compositeRegions);
        networks.attachProgress(progress, progressStepOf(project));
        if (networks.IsFlowNetworkSolveDue())
            networks.SolveFlowNetworks(false);

        updateInternalFixedFlows();
        for (VelocityComponent* component : variables.velocity)
            if (component)
                component->updateBoundarySources();
        // Boundary fields are scaled to make up what the other boundaries leave.
        if (!project.GetBoundaryFields().empty()) {
            matrix.UpdateBoundaryFieldFluxes();
            matrix.ComputeMassImbalance();
        }
    }

    /// A fixed flow without an environment, such as a fan in the air stream, fixes velocities. The others are the
    /// pressure's to update.
    void updateInternalFixedFlows()
    {
        for (const FaceRegion* region : regions.fixedFlowFaceRegions)
            if (auto* flow = region->attribute<FixFlow>(); flow && !region->has(RegionAttributeType::Environment)) {
                flow->updated = false;
                flow->updateFlowRate(region->index);
            }
    }

    /// False when an equation has diverged; the matrix has then written the report.
    bool solveVariables()
    {
        try {
            for (Variable* variable : variables.variables) {
                const ProfilerTimer timer = profiler.startTimer();
                const MemoryTraffic::EquationScope traffic(variable->index);
                variable->solve();
                // The surface results need the conductances of the energy equation, which the next one replaces.
                if (variable->isTemperature() && matrix.currentVariable == variable)
                    matrix.UpdateThermalMonitorData();
                timer.addToSolvedVariable(variable->index);
            }
            return true;
        } catch (const CFDDivergenceError&) {
            return false;
        }
    }

    void autosaveIfDue()
    {
        const double elapsed = runTimer.elapsedSeconds();
        bool due = elapsed - iteration.lastAutosaveTime >= iteration.autosaveInterval;
        Mpi::broadcast(due); // the ranks' clocks differ
        if (!due)
            return;
        iteration.lastAutosaveTime = elapsed;
        project.WriteSolvedState(false);
        exchange.saveProgress();
    }

    // ---- The histories

    /// Whether the iteration's convergence record is due: it is written once the iteration has been judged.
    bool recordIteration()
    {
        for (CompactThermalModel* model : project.attributes().all<CompactThermalModel>())
            model->recordHistory();
        const bool due = iteration.isHistoryDue();
        if (due) {
            iteration.lastWrittenIteration = iteration.runCounter;
            recordMonitors(takeMonitorPointTurn());
        }
        if (project.IsWritingProcess())
            project.WriteVariableMinMaxRecord();
        finishVelocities();
        recordSolveTime();
        if (due)
            project.UpdateConvergenceData();
        return due;
    }

    /// The histories end with the last iteration of a step, whatever their intervals.
    void recordLastIteration()
    {
        if (iteration.lastWrittenIteration == iteration.runCounter &&
            iteration.lastMonitorPointUpdate == iteration.runCounter)
            return;
        recordMonitors(true);
        if (project.IsWritingProcess())
            project.WriteConvergenceRecord(verdict);
        project.UpdateConvergenceData();
    }

    /// The parts inside equipment are many, and are monitored at an interval of their own.
    bool takeMonitorPointTurn()
    {
        const int interval = iteration.monitorPointInterval;
        if (interval < 1)
            return interval == 0;
        if (iteration.runCounter % interval != 0)
            return false;
        iteration.lastMonitorPointUpdate = iteration.runCounter;
        return true;
    }

    void recordMonitors(bool withInternalParts)
    {
        for (ChilledWater* system : project.attributes().all<ChilledWater>())
            system->recordHistory();
        if (jouleHeating)
            jouleHeating->updateDerivedFields();
        matrix.UpdateRegions(!withInternalParts);
        if (project.IsWritingProcess())
            project.WriteMonitorRecord();
    }

    /// All components are judged by the scale of the strongest, or one that is nearly at rest would never converge.
    void finishVelocities()
    {
        if (!variables.velocity[0])
            return;
        float scale = 0;
        for (const VelocityComponent* component : variables.velocity)
            if (component->isNormalised())
                scale = std::max(scale, component->residualNormaliser);
        for (VelocityComponent* component : variables.velocity)
            component->residualNormaliser = scale > 0 ? scale : 1;
        variables.computeCellVelocities();
        if (project.StoresLocalRe())
            project.GetTurbulenceModel()->calculateLocalRe(project.GetWallDistances());
    }

    Project& project;
    const ProjectData::ProjectStore& store = project.GetStore();
    const ProjectSettings& settings = project.settings();
    Tools::ToolProgress* const progress = project.progress();
    SolverProfiler& profiler = project.GetProfiler();
    TransientCntrl& transient = project.GetTransientCntrl();
    IterationCntrl& iteration = project.GetIterationCntrl();
    SolutionMatrix& matrix = *project.GetSolutionMatrix();
    RegionCntrl& regions = project.GetRegionCntrl();
    VariableCntrl& variables = project.GetVariableCntrl();
    JouleHeating* const jouleHeating = project.GetJouleHeating();
    FlowNetworkCoupling& networks = project.flowNetworks();
    const std::vector<Controller*> controllers = project.attributes().all<Controller>();

    SolverExchangeCntrl& exchange = project.GetSolverExchange();
    ExchangeRun exchangeRun{exchange, project};

    CheckPointCntrl checkPoints{project};
    std::optional<ProjectData::CheckPointInfo> savedStep; ///< of the time step just saved, until the count is written
    ResidualFloor floor;
    FlipStepCuts stepCuts;
    TimeStepFlips stepFlips; ///< of a transient solve
    const std::vector<const Sensor*> temperatureSensors = temperatureSensorsOf(project);
    bool floorSaid = false;      ///< the floor has said what the solve waits for
    bool stepConverged = false;  ///< at the last iteration of the step
    std::optional<bool> verdict; ///< of the last iteration, as its convergence record gives it
    ProfilerTimer runTimer;
    bool diverged = false;
};

/// Holds the project in a phase for a scope.
class PhaseScope {
public:
    PhaseScope(SolvePhase& current, SolvePhase phase) : current_(current) { current_ = phase; }
    ~PhaseScope() { current_ = SolvePhase::NotStarted; }
    PhaseScope(const PhaseScope&) = delete;
    PhaseScope& operator=(const PhaseScope&) = delete;

private:
    SolvePhase& current_;
};

} // namespace

void Project::Solve()
{
    if (initState_ != InitState::Initialised || IsViewOnly() || !matrix_)
        throw std::runtime_error("The project has not been initialised for solving!");
    ResetAnalyses();
    const PhaseScope phase(solvePhase_, SolvePhase::ElectricPreSolve);
    PreSolveElectricPotential();
    solvePhase_ = SolvePhase::Main;
    if (!settings_.restart && !isTransient() && HistoryEndsUnconverged())
        settling_.goOnUnsettled();
    const bool written = SolveLoop(*this).run();
    if (gpuSolvers_)
        gpuSolvers_->releaseStoredSolvers();
    // A diverged steady solve writes no fields: the store keeps the fields, the count and the states of its last save,
    // those that it went on from or of its last periodic save, which a later run can go on from. Its own fields, of
    // the iteration that diverged, would replace a whole solution with one that is none, beside the states of another
    // iteration; where it diverged is told in the store's log. A transient solve leaves the fields of the step at
    // which it ended, and its saved steps.
    if (!written && isTransient())
        WriteFieldsAndCount();
}

bool Project::IsIterationComplete()
{
    // One iteration from a uniform start can leave every residual at zero, and a flow network answers one late.
    constexpr int earliestStop = 3;
    // The fixed flows take their values for a time step at the end of its first iteration, unseen by its residuals.
    const int earliestTransientStop = HasVelocityComponents() ? 2 : 0;
    // The networks that a time step advances, keeping their state at its start, are the linked ones: a time step with
    // one waits as a steady solve does, for the answer that its network gives an iteration late.
    const bool hasLinkedNetwork = GetFlowNetworkCntrl().hasLinkedNetwork();
    const bool stopsSooner = isTransient() && !hasLinkedNetwork;
    // The first iteration of a continued run leaves the networks with the values of their initial guess.
    const bool networksAreSolved = !hasLinkedNetwork || flowNetworks().IsFlowNetworkSolveDue();
    // A further condition of the stop: the residuals do not see every slow movement of a steady flow (SettlingWatch),
    // so a steady solve whose residuals are below their stop goes on while the temperatures, pressures, speeds and
    // flows that it reports of its regions and its sensors are still on their way by more than a few thousandths of
    // the scale of their kind. A stop by the monitors alone is the user's own measure of settling, and keeps to it.
    const bool watches = watchesSettling(*this);
    if (watches)
        settling_.observe(*regions_, settlingSensors(), ResidualFloor::largestRatio(*variables_));
    return meetsTerminationCriterion() && networksAreSolved &&
           iteration_.currentIteration >= (stopsSooner ? earliestTransientStop : earliestStop) &&
           (!watches ||
            settling_.isSettled(settlingTemperature(*this), variables_->pressure(), *grid_, termination_.factor));
}

std::vector<const Sensor*> Project::settlingSensors() const
{
    std::vector<const Sensor*> sensors;
    for (const Sensor* sensor : attributes_.all<Sensor>())
        if (const auto kind = SettlingWatch::kindOf(*sensor);
            kind && (kind == SettlingWatch::Kind::Temperature ? variables_->temperature() != nullptr
                                                              : variables_->pressure() != nullptr))
            sensors.push_back(sensor);
    return sensors;
}

Project::AwaitedStop Project::WhatTheStopAwaits()
{
    // The conditions of IsIterationComplete, each tested as it tests it, without taking a sample of the monitors.
    AwaitedStop awaited;
    awaited.residualRatio = ResidualFloor::largestRatio(*variables_);
    float multiplier = 1;
    if (termination_.strategy == TerminationStrategy::MonitorsOnly) {
        awaited.residualsWeighed = false;
        if (!termination_.monitorsSettled())
            awaited.others.emplace_back("the monitors chosen for its stop have not settled");
        return awaited;
    }
    if (termination_.strategy == TerminationStrategy::ResidualsAndMonitors && termination_.monitorsSettled())
        multiplier = termination_.weighting;
    awaited.residualsMeetTheirStop = variables_->isConverged(multiplier);

    if (!watchesSettling(*this))
        return awaited;
    const Temperature* temperature = variables_->temperature();
    if (temperature && temperature->maximumInnerIterations > 0 && matrix_ && !airBalances(multiplier)) {
        const SolutionMatrix::BoundaryAir air = matrix_->MeasureBoundaryAir();
        const double allowed = temperature->stopResidualSum * termination_.factor * multiplier;
        awaited.others.push_back(fmt::format(
            "the air that crosses the model's boundaries does not balance: {:.2g} kg/s more {} than {}, which at the "
            "mean temperature at which air leaves carries {:.3g} % of the heat that the air carries, where the stop "
            "allows {:.3g} %",
            std::abs(air.net), air.net > 0 ? "enters" : "leaves", air.net > 0 ? "leaves" : "enters",
            100 * air.unbalanced / air.carried, 100 * allowed));
    }
    {
        const SettlingWatch::Progress progress = settling_.progressOf(
            settlingTemperature(*this), variables_->pressure(), *grid_, termination_.factor, /*findsValue=*/true);
        const auto nameOf = [&](const SettlingWatch::Distance& distance) {
            const std::string value = SettlingWatch::nameOf(distance.value, *regions_, settlingSensors());
            return value.empty() ? std::string("one of them") : value;
        };
        if (!progress.watched)
            awaited.others.emplace_back("it has yet to watch how the temperatures that it reports move, which it "
                                        "does for some iterations of its own after it goes on from an earlier run");
        else {
            if (const SettlingWatch::Distance& temperatures = progress.temperatures; !temperatures.isSettled())
                awaited.others.push_back(fmt::format(
                    "the temperatures that it reports are still settling: {} has some {:.2g} K to go, where the stop "
                    "allows {:.2g} K",
                    nameOf(temperatures), temperatures.toGo, temperatures.allowed));
            if (const SettlingWatch::Distance& flow = progress.flow; !flow.isSettled())
                awaited.others.push_back(fmt::format("the pressures, speeds and flows that it reports are still "
                                                     "settling: {} has some {:.2g} {} to go, where the stop allows "
                                                     "{:.2g} {}",
                                                     nameOf(flow), flow.toGo, flow.unit(), flow.allowed, flow.unit()));
        }
    }
    return awaited;
}

bool Project::meetsTerminationCriterion()
{
    return termination_.isConverged(
        [this](float multiplier) { return variables_->isConverged(multiplier) && airBalances(multiplier); });
}

bool Project::airBalances(float multiplier) const
{
    // The residuals measure each cell's balance, and the continuity's is below its stop while the flows through the
    // boundaries still differ by some parts in a hundred thousand. The air that they do not balance takes the heat of
    // its temperature from 0 °C with it, which in a duct that warms by a tenth of a kelvin is a share of its heat two
    // hundred times as large: the heat flows that the results report do not close. So a steady solve whose air
    // carries heat also waits until that heat is below the energy equation's stop share of what the air carries.
    const Variable* temperature = variables_->temperature();
    if (isTransient() || !temperature || temperature->maximumInnerIterations <= 0 || !matrix_)
        return true;
    const SolutionMatrix::BoundaryAir air = matrix_->MeasureBoundaryAir();
    return air.carried == 0 ||
           air.unbalanced <= temperature->stopResidualSum * termination_.factor * multiplier * air.carried;
}

bool Project::CheckForCancel()
{
    if (runState_.cancelled)
        return true;
    runState_.cancelled =
        progress_ ? progress_->isCancelled() : takeCancelFile(store_.getFileName("cancel"), Mpi::isRoot());
    if (!runState_.cancelled)
        return false;
    if (progress_)
        progress_->message("Stopping Solver");
    else
        std::cout << "Message: Stopping Solver" << std::endl;
    return true;
}

} // namespace Ventrix
