#include "Ventrix/Exchange/ExchangeLibrary.h"

#include "Foundation/FileSystem/DynamicLibraryLinker.h"
#include "Foundation/FileSystem/Retry.h"

#include <cerrno>

namespace SolverExchange {
namespace {

FileSystem::DynamicLibraryLinker& exchangeLibrary()
{
    static FileSystem::DynamicLibraryLinker library;
    return library;
}

} // namespace

bool persistently(const std::function<bool()>& attempt)
{
    constexpr int attempts = 10;
    constexpr std::chrono::milliseconds delay(200);
    return FileSystem::retry(attempts, delay, [&] {
        const bool done = attempt();
        errno = 0; // the loader's says nothing about the next attempt
        return done;
    });
}

std::string exchangeLibraryFileName(OperatingSystem system)
{
    switch (system) {
    case OperatingSystem::Windows: return "Tarvollen.dll";
    case OperatingSystem::Linux: return "libTarvollen.so";
    }
    return {};
}

OrvixSDK::ISolverManager& connectExchangeLibrary()
{
    const std::string fileName = exchangeLibraryFileName(thisOperatingSystem);
    if (!persistently([&] { return exchangeLibrary().open(fileName); }))
        throw std::runtime_error("Unable to connect to : " + fileName);

    OrvixSDK::ISolverManager* manager = nullptr;
    const auto findManager = [&] {
        void* entry = exchangeLibrary().getSymbol(OrvixSDK::solverManagerEntryName);
        manager = entry ? reinterpret_cast<OrvixSDK::ISolverManager* (*)()>(entry)() : nullptr;
        return manager != nullptr;
    };
    if (!persistently(findManager)) {
        unloadExchangeLibrary();
        throw std::runtime_error("Unable to access interface function in : " + fileName);
    }
    return *manager;
}

bool unloadExchangeLibrary()
{
    return !exchangeLibrary().isOpen() || persistently([] { return exchangeLibrary().close(); });
}

} // namespace SolverExchange
