#include "Ventrix/Exchange/Linkers.h"

namespace SolverExchange {

using OrvixSDK::check;
using OrvixSDK::Tools::String;

namespace {

std::string stateOf(OrvixSDK::IFunctor& functor)
{
    String state;
    check(functor, functor.getState(state));
    return OrvixSDK::Tools::toString(state);
}

} // namespace

namespace Linkers {

std::string LinkerUserDefinedDLL::getLibraryName(OperatingSystem system) const
{
    const auto found = libraries.find(system);
    return found == libraries.end() ? "" : found->second;
}

void LinkerUserDefinedDLL::connect()
{
    if (isConnected())
        return;
    const std::string fileName = getLibraryName(thisOperatingSystem);
    if (fileName.empty())
        throw std::runtime_error("Error: No valid library found for the current operating system.");
    // The loader's own reason follows on a line of its own: a missing file and a missing dependency read alike else.
    if (!persistently([&] { return loader_->open(fileName); }))
        throw std::runtime_error("Error: Unable to connect to '" + fileName + "'.\n" + loader_->error());
    connectExchangeLibrary().registerLibrary(loader_->module(), linkerName);
}

void LinkerUserDefinedDLL::disconnect()
{
    if (!isConnected())
        return;
    // The manager is told first, where freeing the module alone would leave it a handle to code that is gone, from
    // which the next functor asked of this library would be made.
    connectExchangeLibrary().unregisterLibrary(linkerName);
    persistently([&] { return loader_->close(); }); // one that stays loaded counts as connected
}

void LinkerUserDefinedDLL::describe(ExchangeRecord& r)
{
    std::vector<std::pair<OperatingSystem, std::string>> entries(libraries.begin(), libraries.end());
    const auto describeEntry = [&](auto& entry) {
        // The tag is spelt so in the files that the editors write, and so it stays.
        r.block("Libary", [&] {
            r.enumeration("Key", entry.first);
            r.value("Value", entry.second);
        });
    };
    r.block(getID(), [&] {
        r.list("NumberOfLibraries", entries, describeEntry);
        r.value("Name", linkerName);
    });
    if (r.reading())
        libraries = decltype(libraries)(entries.begin(), entries.end());
}

bool LinkerUserDefinedDLL::operator==(const LinkerUserDefinedDLL& other) const
{
    return linkerName == other.linkerName && libraries == other.libraries &&
           loader_->module() == other.loader_->module();
}

void LinkerCSVEventHandler::connect()
{
    LinkerUserDefinedDLL::connect();
    OrvixSDK::IFunctorConstructorProvider* provider = connectExchangeLibrary().getFunctorConstructorProvider();
    if (!provider)
        return;
    OrvixSDK::IFunctorConstructor* constructor = nullptr;
    check(*provider, provider->createFunctorConstructor(OrvixSDK::FunctorType::EventHandler,
                                                        String(CSV::eventHandlerName), constructor));
    if (auto* configurable = dynamic_cast<CSV::FunctorConstructorAbstract*>(constructor))
        configurable->setSettings(exchangeSettings);
}

void LinkerCSVEventHandler::describe(ExchangeRecord& r)
{
    LinkerUserDefinedDLL::describe(r);
    CSV::ExchangeSettings& s = exchangeSettings;
    r.value("SolverExchangeDirectory", s.solverExchangeDirectory);
    r.value("InFileTryAttempts", s.inFileTryAttempts);
    r.enumeration("FileMode", s.fileMode);
    r.enumeration("SyncMode", s.syncMode);
    r.value("SyncStartIteration", s.syncStartIteration);
    r.value("SyncIterationInterval", s.syncIterationInterval);
    r.value("UseFullEntityNames", s.useFullEntityNames);
    r.enumeration("StateFileMode", s.stateFileMode);
    r.enumeration("ReadFailureHandling", s.readFailureHandling);
    r.value("SolverHeartBeatInterval", s.solverHeartBeatInterval);
    r.value("ClientHeartBeatGracePeriod", s.clientHeartBeatGracePeriod);
}

bool LinkerCSVEventHandler::operator==(const LinkerCSVEventHandler& other) const
{
    CSV::ExchangeSettings compared = other.exchangeSettings;
    compared.useFullEntityNames = exchangeSettings.useFullEntityNames;
    return LinkerUserDefinedDLL::operator==(other) && exchangeSettings == compared;
}

bool LinkerCollection::initialise()
{
    for (Family::Storage& holder : linkers) {
        LinkerUserDefinedDLL& linker = holder->product();
        if (linker.isConnected())
            continue;
        try {
            linker.connect();
        } catch (...) {
            if (linker.isConnected())
                terminate();
            throw;
        }
        return true;
    }
    return false;
}

void LinkerCollection::terminate()
{
    for (Family::Storage& holder : linkers)
        holder->product().disconnect();
}

void LinkerCollection::describe(ExchangeRecord& r)
{
    r.block("LinkerCollection", [&] {
        r.list("#Interfaces", linkers, [&](Family::Storage& holder) { r.product<Family>("InterfaceType", holder); });
    });
}

} // namespace Linkers

void FunctorContainer::initialise()
{
    OrvixSDK::ISolverManager& manager = connectExchangeLibrary();
    if (functorDefinitionName.empty() || libraryName.empty())
        return;
    if (!manager.hasFunctor(libraryName, functorType, functorDefinitionName))
        throw std::runtime_error("Unable to locate functor '" + functorDefinitionName + "' in '" + libraryName +
                                 ". Make sure the correct User-Defined DLL is linked.");
    functor_.reset();
    // One that refuses the state is not kept, or its blank state would replace the saved one.
    Functor made(manager.createFunctor(libraryName, functorType, functorDefinitionName),
                 [&manager](OrvixSDK::IFunctor* functor) { manager.destroyFunctor(functor); });
    if (!functorState.empty())
        check(*made, made->setState(String(functorState)));
    functor_ = std::move(made);
}

void FunctorContainer::takeState()
{
    if (functor_)
        functorState = stateOf(*functor_);
}

void FunctorContainer::terminate()
{
    // Released in any case: its library is about to be unloaded.
    if (const Functor functor = std::move(functor_))
        functorState = stateOf(*functor);
}

void FunctorContainer::clear()
{
    libraryName.clear();
    functorDefinitionName.clear();
    functorType = 0;
    functor_.reset();
}

// A functor of another kind, as a damaged or hand-edited file may name, is refused, where taking it for an event
// handler would call into it through operations that it does not have.
OrvixSDK::IEventHandler* FunctorContainer::eventHandler() const
{
    if (functor_ && functorType != OrvixSDK::FunctorType::EventHandler)
        throw std::runtime_error("The functor '" + functorDefinitionName + "' is no event handler.");
    return static_cast<OrvixSDK::IEventHandler*>(functor_.get());
}

void FunctorContainer::describe(ExchangeRecord& r)
{
    r.block("FunctorLink", [&] {
        r.value("LibraryName", libraryName);
        r.enumeration("FunctorType", functorType);
        r.value("FunctorDefinitionName", functorDefinitionName);
        r.value("FunctorState", functorState);
    });
}

} // namespace SolverExchange
