#pragma once

#include "Ventrix/Exchange/Linkers.h"
#include "Ventrix/Exchange/Views/AttributeViews.h"
#include "Ventrix/Exchange/Views/RegionViews.h"
#include "Ventrix/Exchange/Views/SolverProject.h"

namespace Tools {
class ToolProgress;
}

namespace SolverInterface {

using Views = Factories::Family<SolverDataAbstract, SolverProject, SolverValueControl, SolverCurveControl, SolverSensor,
                                SolverHeatExchanger, SolverACUCooling, SolverController, SolverEnvironment,
                                SolverFaceRegion, SolverVolumeRegion>;

}

namespace Ventrix {

using OrvixSDK::SolverEvent;

/// Lets a library watch and steer a solve. It holds what the store's "solverexchange" file holds, and during a solve
/// takes every event to the views and to the library's handler. While it is not active it does nothing.
class SolverExchangeCntrl final : public SolverExchange::SolverExchangeCntrlInterface,
                                  public SolverExchange::Described<SolverExchangeCntrl> {
public:
    SolverExchangeCntrl(ModelContext& model, IterationCntrl& iteration, TransientCntrl& transient);
    ~SolverExchangeCntrl() override;

    bool active = false;
    std::uint64_t exchangeVersion = 2; ///< only stored
    bool cfdGenerationEvents = false;  ///< only stored
    int logLevel = SolverExchange::LogLevel::Error;
    SolverExchange::Linkers::LinkerCollection linkers;
    SolverExchange::Model::EntityCollection entities;
    std::vector<SolverInterface::Views::Storage> solverDataCollection;
    SolverExchange::FunctorContainer eventHandler;

    static constexpr const char* fileSuffix = "solverexchange";
    /// A missing file changes nothing, and a faulty one throws.
    void readFile(const std::string& path);
    /// An exchange that is not active only replaces a file that is there.
    void writeFile(const std::string& path) const;
    void describe(SolverExchange::ExchangeRecord& r);

    /// Loads the libraries and makes the handler. `progress` may be null. Collective: a failure is thrown on all ranks.
    void initialise(Tools::ToolProgress* progress);
    /// Collective in the same way, except for the Error event, which one rank may send alone.
    void processEvent(SolverEvent event);
    /// Beside fields that are saved during a solve: the values and the handler's state go into the model's present
    /// store, for a run that goes on from there.
    void saveProgress();
    /// Takes the handler's state, and unloads the libraries.
    void terminate();

    /// The loop tells the outcome of its stop test, and whether the residuals stand at a floor.
    void setConverged(bool converged, bool atFloor = false)
    {
        solve_.converged = converged;
        solve_.atFloor = atFloor;
    }
    bool stopsOnConvergence() const { return !active || solve_.stopOnConvergence; }
    /// After an event it is the same on all ranks. A request stands until the end of the run.
    bool isStopRequested() const { return active && stopRequested_; }

    OrvixSDK::Model::IEntityCollection& getEntityCollection() override { return entities; }
    void requestStop(bool stop) override { stopRequested_ = stop; }
    bool isCancelled() override;
    bool isConsoleEchoEnabled() const override { return true; }
    void message(const std::string& text) override;
    void informational(const std::string& text) override;
    SolverInterface::ParallelCommInterface* getParallelComm() override { return parallelComm_.get(); }
    bool isInitialised() const override { return initialised_; }

private:
    void describeLinks(SolverExchange::ExchangeRecord& r);
    void connect();
    void disconnect();
    void runPhase(SolverEvent event, SolverInterface::Phase phase);
    void callHandler(SolverEvent event);
    void log(const std::string& text, int level = SolverExchange::LogLevel::Info) const;

    SolverInterface::SolveState solve_;
    Tools::ToolProgress* progress_ = nullptr;
    std::unique_ptr<SolverInterface::ParallelCommInterface> parallelComm_;
    std::unique_ptr<SolverExchange::LoggerAbstract> logger_; ///< from `initialise` to `terminate`
    OrvixSDK::ISolverManager* manager_ = nullptr;
    bool initialised_ = false;
    bool stopRequested_ = false;
};

/// The exchange during one solve. However the solve ends, the handler hears of it and its state reaches the store.
class ExchangeRun {
public:
    ExchangeRun(SolverExchangeCntrl& exchange, const ModelContext& model) : exchange_(exchange), model_(model) {}
    /// Without `finish` the solve has failed. A state that cannot be saved is a warning: the results are still good.
    ~ExchangeRun();
    ExchangeRun(const ExchangeRun&) = delete;
    ExchangeRun& operator=(const ExchangeRun&) = delete;

    void start(SolverEvent event);
    void finish(SolverEvent event);

private:
    SolverExchangeCntrl& exchange_;
    const ModelContext& model_;
    bool started_ = false;
};

} // namespace Ventrix
