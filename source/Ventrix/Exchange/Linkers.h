#pragma once

#include "Foundation/Factories/Factory.h"
#include "Foundation/FileSystem/DynamicLibraryLinker.h"
#include "Ventrix/Exchange/ExchangeLibrary.h"
#include "Ventrix/Exchange/Model/ExchangeRecord.h"

namespace SolverExchange {
namespace Linkers {

/// Loads a user's library, and registers it with the exchange library under `linkerName`. Copies share the module.
class LinkerUserDefinedDLL : public Described<LinkerUserDefinedDLL> {
public:
    virtual ~LinkerUserDefinedDLL() = default;
    static std::string getID() { return "UserDefinedDLL"; }

    std::string linkerName;
    std::map<OperatingSystem, std::string> libraries;

    virtual void connect();
    void disconnect();
    bool isConnected() const { return loader_->isOpen(); }
    /// Empty when it has none for that system.
    std::string getLibraryName(OperatingSystem system) const;

    virtual void describe(ExchangeRecord& r);
    bool operator==(const LinkerUserDefinedDLL& other) const;

private:
    std::shared_ptr<FileSystem::DynamicLibraryLinker> loader_ = std::make_shared<FileSystem::DynamicLibraryLinker>();
};

/// Also hands the exchange library's CSV handler its settings.
class LinkerCSVEventHandler final : public LinkerUserDefinedDLL {
public:
    static std::string getID() { return "LinkerCSVEventHandler"; }

    CSV::ExchangeSettings exchangeSettings;

    void connect() override;
    void describe(ExchangeRecord& r) override;
    /// The form of the names does not count.
    bool operator==(const LinkerCSVEventHandler& other) const;
};

using Family = Factories::Family<LinkerUserDefinedDLL, LinkerUserDefinedDLL, LinkerCSVEventHandler>;

struct LinkerCollection {
    std::vector<Family::Storage> linkers;

    /// Connects the first linker that is not connected, and no more. False when there is none.
    bool initialise();
    void terminate();
    void describe(ExchangeRecord& r);
};

} // namespace Linkers

/// Names one functor of a library, holds it during a solve, and keeps its state between solves.
class FunctorContainer {
public:
    std::string libraryName; ///< the name of its linker
    std::int32_t functorType = 0;
    std::string functorDefinitionName;
    std::string functorState;

    /// Makes the functor, unless a name is missing, and gives it the state.
    void initialise();
    /// When the state cannot be had, it throws, and the earlier one stays.
    void takeState();
    /// Takes its state in the same way, and releases it.
    void terminate();
    /// The state stays.
    void clear();
    /// Null without one.
    OrvixSDK::IEventHandler* eventHandler() const;
    void describe(ExchangeRecord& r);

private:
    using Functor = std::unique_ptr<OrvixSDK::IFunctor, std::function<void(OrvixSDK::IFunctor*)>>;
    Functor functor_;
};

} // namespace SolverExchange
