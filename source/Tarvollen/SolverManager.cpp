#include "Tarvollen/SolverManager.h"

#include "Tarvollen/CSVEventHandler.h"

#include <dlfcn.h>
#include <map>

namespace SolverExchange {
namespace {

using namespace OrvixSDK;
using OrvixSDK::Tools::IConstString;
using OrvixSDK::Tools::IString;
using OrvixSDK::Tools::toString;

/// The exchange control as a user's library sees it.
class Solver final : public Handle<ISolver, HandleKind::Solver> {
public:
    explicit Solver(const ISolverManager& manager) : manager_(manager) {}

    Status getEntityCollection(OrvixSDK::Model::IEntityCollection*& entities) override
    {
        return guarded([&] { entities = &control().getEntityCollection(); });
    }
    Status requestStop(bool stop) override
    {
        return guarded([&] { control().requestStop(stop); });
    }
    Status isCancelled(bool& cancelled) override
    {
        return guarded([&] { cancelled = control().isCancelled(); });
    }
    Status message(const IConstString& text) override
    {
        return guarded([&] { control().message(toString(text)); });
    }
    Status informational(const IConstString& text) override
    {
        return guarded([&] { control().informational(toString(text)); });
    }
    Status getRank(std::int32_t& rank) const override
    {
        return guarded([&] { rank = ranks().getRank(); });
    }
    Status getNumberOfRanks(std::int32_t& count) const override
    {
        return guarded([&] { count = ranks().getSize(); });
    }
    Status allReduceSum(double& value) override
    {
        return guarded([&] { ranks().allReduceSum(value); });
    }
    Status broadcast(std::int32_t root, IString& text) override
    {
        return guarded([&] {
            if (root < 0 || root >= ranks().getSize())
                throw std::out_of_range("There is no rank " + std::to_string(root));
            std::string shared = toString(text);
            ranks().broadcast(root, shared);
            OrvixSDK::Tools::assign(text, shared);
        });
    }

private:
    SolverExchangeCntrlInterface& control() const
    {
        if (!manager_.solverExchangeCntrl)
            throw std::logic_error("No solve is running");
        return *manager_.solverExchangeCntrl;
    }
    SolverInterface::ParallelCommInterface& ranks() const { return *control().getParallelComm(); }

    const ISolverManager& manager_;
};

class CSVConstructor final : public EventHandlerConstructor<CSV::CSVEventHandler, CSV::FunctorConstructorAbstract> {
public:
    void setSettings(const CSV::ExchangeSettings& settings) override { settings_ = settings; }

private:
    std::unique_ptr<CSV::CSVEventHandler> make() override { return std::make_unique<CSV::CSVEventHandler>(settings_); }

    CSV::ExchangeSettings settings_;
};

class SolverManager final : public ISolverManager {
public:
    void registerLibrary(void* module, const std::string& name) override
    {
        const auto entry = reinterpret_cast<IFunctorConstructorProvider* (*)()>(dlsym(module, libraryEntryName));
        IFunctorConstructorProvider* provider = entry ? entry() : nullptr;
        if (!provider)
            throw std::runtime_error("Error: '" + name + "' is no extension library for this version of the solver: " +
                                     "it does not list its functors through " + libraryEntryName + ".");
        libraries_[name] = provider;
        log("Registered library " + name);
    }

    void unregisterLibrary(const std::string& name) override { libraries_.erase(name); }
    IFunctorConstructorProvider* getFunctorConstructorProvider() override { return &ownFunctors_; }
    void setLogger(LoggerAbstract* logger) override { logger_ = logger; }

    bool hasFunctor(const std::string& library, std::int32_t type, const std::string& definition) override
    {
        return findConstructor(library, type, definition) != nullptr;
    }

    IFunctor* createFunctor(const std::string& library, std::int32_t type, const std::string& definition) override
    {
        IFunctorConstructor* constructor = findConstructor(library, type, definition);
        IFunctor* functor = nullptr;
        if (constructor)
            check(*constructor, constructor->createFunctor(functor));
        if (!functor)
            throw std::runtime_error("Unable to create functor '" + definition + "' of '" + library + "'.");
        functors_[functor] = {constructor, type};
        try {
            if (type == FunctorType::EventHandler)
                check(*functor, static_cast<IEventHandler*>(functor)->attach(solver_));
        } catch (...) {
            destroyFunctor(functor);
            throw;
        }
        log("Created functor " + definition);
        return functor;
    }

    void destroyFunctor(IFunctor* functor) override
    {
        const auto made = functors_.extract(functor);
        if (!made)
            return;
        if (made.mapped().type == FunctorType::EventHandler)
            static_cast<IEventHandler*>(functor)->detach();
        made.mapped().constructor->destroyFunctor(functor);
    }

private:
    struct Origin {
        IFunctorConstructor* constructor;
        std::int32_t type;
    };

    IFunctorConstructor* findConstructor(const std::string& library, std::int32_t type, const std::string& definition)
    {
        const auto found = libraries_.find(library);
        IFunctorConstructor* constructor = nullptr;
        if (found == libraries_.end() ||
            found->second->createFunctorConstructor(type, OrvixSDK::Tools::String(definition), constructor) !=
                StatusCode::Success)
            return nullptr;
        return constructor;
    }

    void log(const std::string& text) const
    {
        if (logger_)
            logger_->log(text, LogLevel::Info);
    }

    Solver solver_{*this};
    FunctorConstructorProvider<CSVConstructor> ownFunctors_;
    std::map<std::string, IFunctorConstructorProvider*> libraries_;
    std::map<IFunctor*, Origin> functors_;
    LoggerAbstract* logger_ = nullptr;
};

} // namespace
} // namespace SolverExchange

ORVIXSDK_EXPORT OrvixSDK::ISolverManager* OrvixSDK_ISolverManager_instance_6()
{
    static SolverExchange::SolverManager manager;
    return &manager;
}

/// The CSV linker names this library as a user's.
ORVIXSDK_EXPORT OrvixSDK::IFunctorConstructorProvider* ORVIXSDK_LIBRARY_ENTRY()
{
    return OrvixSDK_ISolverManager_instance_6()->getFunctorConstructorProvider();
}
