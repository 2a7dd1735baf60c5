#include "Ventrix/Exchange/SolverExchangeCntrl.h"

#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/FolderGuard.h"
#include "Foundation/Progress/ToolProgress.h"
#include "Foundation/Zip/InputFile.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Attributes/AttributeLists.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Controls/IterationCntrl.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"
#include "Ventrix/Exchange/Logger.h"
#include "Ventrix/Exchange/ParallelCommImpl.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Store/ProjectStore.h"

#include <fmt/format.h>

#include <iostream>
#include <utility>

namespace Ventrix {

using namespace SolverExchange;
using SolverInterface::Phase;
using SolverInterface::Views;

namespace {

constexpr std::uint64_t oldestFormat = 5;
constexpr std::uint64_t formatWithLogLevel = 6;

/// Collective: what fails on one rank is thrown on all, so that none is left waiting.
void onAllRanks(const std::function<void()>& step)
{
    std::exception_ptr failure;
    std::string reason;
    try {
        step();
    } catch (const std::exception& error) {
        failure = std::current_exception();
        reason = error.what();
    } catch (...) {
        // A library of the user's may throw what is no standard exception: the other ranks must hear of it too.
        failure = std::current_exception();
        reason = "Unknown Exception";
    }
    const Mpi::RankedValue failed = Mpi::maxWithRank(failure ? 1 : 0);
    if (failed.value == 0)
        return;
    Mpi::broadcast(reason, failed.rank);
    if (failure)
        std::rethrow_exception(failure);
    throw std::runtime_error(reason);
}

void ignoringFailure(const std::function<void()>& step)
{
    try {
        step();
    } catch (...) {
        // An earlier failure is on its way to the user.
    }
}

void warnOfUnsavedState(const ModelContext& model, const std::exception& error)
{
    model.reportWarning(std::string("The state of the solver exchange was not saved: ") + error.what());
}

/// The ends of a time step are those of an iteration too.
std::vector<SolverEvent> eventsForHandler(SolverEvent event)
{
    if (event == SolverEvent::TimeStepStart)
        return {event, SolverEvent::IterationStart};
    if (event == SolverEvent::TimeStepEnd)
        return {SolverEvent::IterationEnd, event};
    return {event};
}

void describeView(ExchangeRecord& r, Views::Storage& view)
{
    auto type = view ? view->product().getTypeId() : SolverInterface::SolverDataType();
    r.enumeration("Type", type);
    if (r.reading())
        view = Views::Factory::instance().create(solverDataTypeName(type));
    view->product().describe(r);
}

} // namespace

SolverExchangeCntrl::SolverExchangeCntrl(ModelContext& model, IterationCntrl& iteration, TransientCntrl& transient)
    : solve_{model, iteration, transient}
{
}

SolverExchangeCntrl::~SolverExchangeCntrl()
{
    ignoringFailure([&] { terminate(); });
}

// ---- The exchange file

void SolverExchangeCntrl::describe(ExchangeRecord& r)
{
    if (r.reading()) {
        eventHandler.clear();
        linkers = {};
        solverDataCollection.clear();
        entities.clear();
    }
    std::uint64_t format = formatWithLogLevel;
    r.value("SolverExchangeVersion", format);
    if (format < oldestFormat)
        throw std::runtime_error("Legacy Solver Exchange is no longer supported");
    r.block("SolverExchangeCntrl", [&] {
        r.value("SolverExchangeVersion", exchangeVersion);
        r.value("Active", active);
        if (format >= formatWithLogLevel)
            r.enumeration("LogLevel", logLevel);
        r.value("CFDGenerationEvents", cfdGenerationEvents);
        if (active)
            describeLinks(r);
    });
}

void SolverExchangeCntrl::describeLinks(ExchangeRecord& r)
{
    const auto describeViews = [&] {
        r.list("Size", solverDataCollection, [&](Views::Storage& view) { describeView(r, view); });
    };
    r.wrapped("SolverDataCollection", [&] { r.block("SolverDataCollection", describeViews); });
    r.wrapped("Linkers", [&] { linkers.describe(r); });
    r.wrapped("EventHandler", [&] { eventHandler.describe(r); });
    r.wrapped("Entities", [&] { entities.describe(r); });
}

void SolverExchangeCntrl::readFile(const std::string& path)
{
    if (!FileSystem::File::exists(path))
        return;
    // A file that is there but cannot be read stops the run, where ignoring it would solve without the steering
    // that the model asks for and report that as a success.
    try {
        FileSystem::InputFile file(path);
        read(file);
    } catch (const std::exception& error) {
        throw std::runtime_error("Failed to read the solver exchange file " + path + "\n" + error.what());
    }
}

void SolverExchangeCntrl::writeFile(const std::string& path) const
{
    if (!active && !FileSystem::File::exists(path))
        return;
    FileSystem::OutputFile file(path);
    write(file);
    file.commit();
}

// ---- A solve

void SolverExchangeCntrl::initialise(Tools::ToolProgress* progress)
{
    if (!active)
        return;
    progress_ = progress;
    logger_ = std::make_unique<Logger>(solve_.model.GetStore().getFileName("solverexchangelog"), logLevel);
    log("Connecting to Tarvollen");
    initialised_ = stopRequested_ = false;
    try {
        onAllRanks([&] { connect(); });
    } catch (const std::exception& error) {
        log("Exception : " + std::string(error.what()), LogLevel::Error);
        ignoringFailure([&] { terminate(); });
        throw;
    } catch (...) {
        log("Unknown Exception", LogLevel::Error);
        ignoringFailure([&] { terminate(); });
        throw;
    }
}

void SolverExchangeCntrl::connect()
{
    manager_ = &connectExchangeLibrary();
    if (!parallelComm_)
        parallelComm_ = std::make_unique<SolverInterface::ParallelCommImpl>();
    manager_->solverExchangeCntrl = this;
    manager_->setLogger(logger_.get());
    log("Initialize Linkers");
    if (!linkers.initialise())
        return;
    log("Initialize Solver Links");
    for (Views::Storage& view : solverDataCollection)
        view->product().attach(entities, solve_);
    log("EventHandler initialize");
    eventHandler.initialise();
    initialised_ = true;
}

void SolverExchangeCntrl::saveProgress()
{
    if (!initialised_)
        return;
    try {
        eventHandler.takeState();
    } catch (const std::exception& error) {
        warnOfUnsavedState(solve_.model, error);
    }
    writeFile(solve_.model.GetStore().getFileName(fileSuffix));
}

void SolverExchangeCntrl::terminate()
{
    // The manager found when connecting is kept until here, so the library need not be connected again to end.
    if (!logger_)
        return;
    log("Terminating EventHandler");
    try {
        eventHandler.terminate();
    } catch (const std::exception& error) {
        log("Exception : " + std::string(error.what()), LogLevel::Error);
        disconnect();
        throw;
    }
    disconnect();
}

void SolverExchangeCntrl::disconnect()
{
    log("Terminating Linkers");
    linkers.terminate();
    log("Terminating SolverExchange");
    // The system may keep the library, and a later solve then finds the same manager.
    if (OrvixSDK::ISolverManager* manager = std::exchange(manager_, nullptr)) {
        manager->setLogger(nullptr);
        manager->solverExchangeCntrl = nullptr;
    }
    unloadExchangeLibrary();
    logger_.reset();
    initialised_ = false;
}

void SolverExchangeCntrl::processEvent(SolverEvent event)
{
    // Only an exchange that started whole takes events, not every active one: when the linkers could not start, no
    // view is attached and no handler made, and a view that holds nothing of the model would be asked to read it.
    if (!initialised_)
        return;
    // A stop request is not cleared as each event begins: one made at the start of an iteration would otherwise be
    // lost at its end, where the loop looks for it. The library withdraws one with requestStop(false).
    runPhase(event, Phase::BeforeHandler);
    // An error may have left the ranks at different places, so they are not made to wait for each other.
    if (event == SolverEvent::Error) {
        callHandler(event);
        return runPhase(event, Phase::AfterHandler);
    }
    for (const SolverEvent part : eventsForHandler(event)) {
        Mpi::barrier();
        onAllRanks([&] { callHandler(part); });
    }
    stopRequested_ = Mpi::any(stopRequested_);
    runPhase(event, Phase::AfterHandler);

    if (event == SolverEvent::ControllerUpdate) // the loop has updated the others
        for (Controller* controller : solve_.model.attributes().all<Controller>())
            if (controller->manualUpdate)
                controller->updateOutput();
}

void SolverExchangeCntrl::runPhase(SolverEvent event, Phase phase)
{
    for (Views::Storage& view : solverDataCollection)
        view->product().onEvent(event, phase);
    advanceModelData(entities, event, phase, solve_.iteration.isFirstOfStep());
}

void SolverExchangeCntrl::callHandler(SolverEvent event)
{
    log(fmt::format("Processing Event : {}", solverEventName(event)));
    if (event == SolverEvent::IterationStart)
        log(fmt::format("Iteration : {}", solve_.iteration.currentIteration - 1));
    if (event == SolverEvent::TimeStepStart)
        log(fmt::format("Time : {:f}", solve_.transient.GetTime()));
    if (OrvixSDK::IEventHandler* handler = eventHandler.eventHandler())
        check(*handler, handler->handleEvent(static_cast<std::int32_t>(event)));
}

// ---- What the library calls

bool SolverExchangeCntrl::isCancelled()
{
    // Asked first, because the progress receiver's answer is collective and a stop request may still be one rank's.
    const ProjectData::ProjectStore& store = solve_.model.GetStore();
    const bool cancelled =
        progress_ ? progress_->isCancelled()
                  : FileSystem::File::exists(
                        (Mpi::isRoot() ? store : store.parentStore().domainStore(0)).getFileName("cancel"));
    return cancelled || isStopRequested();
}

void SolverExchangeCntrl::message(const std::string& text)
{
    log(text, LogLevel::Message);
    if (progress_)
        progress_->message(text);
    else if (isConsoleEchoEnabled())
        std::cout << "Message: " << text << '\n' << std::endl;
}

void SolverExchangeCntrl::informational(const std::string& text)
{
    log(text);
    if (progress_)
        progress_->informational(text);
    else if (isConsoleEchoEnabled())
        std::cout << "Informational: " << text << '\n' << std::endl;
}

void SolverExchangeCntrl::log(const std::string& text, int level) const
{
    if (logger_)
        logger_->log(text, level);
}

// ---- ExchangeRun

ExchangeRun::~ExchangeRun()
{
    if (!exchange_.isInitialised()) {
        ignoringFailure([&] { exchange_.terminate(); });
        return;
    }
    if (started_)
        ignoringFailure([&] { exchange_.processEvent(SolverEvent::Error); });
    try {
        exchange_.terminate();
        // Nothing is written where a store that has left its path was.
        if (const ProjectData::ProjectStore& store = model_.GetStore();
            !FileSystem::FolderGuard::isGonePath(store.getStoreDirectoryName()))
            exchange_.writeFile(store.getFileName(SolverExchangeCntrl::fileSuffix));
    } catch (const std::exception& error) {
        warnOfUnsavedState(model_, error);
    }
}

void ExchangeRun::start(SolverEvent event)
{
    started_ = true;
    exchange_.processEvent(event);
}

void ExchangeRun::finish(SolverEvent event)
{
    if (std::exchange(started_, false))
        exchange_.processEvent(event);
}

} // namespace Ventrix
