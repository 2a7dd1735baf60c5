#pragma once

#include "OrvixSDK/Functor.h"

// Where the solver and the exchange library meet. The two are built together, so standard types and exceptions pass.

namespace SolverInterface {

/// MPI for the exchange library, which does not link it. An int result is 0; MPI itself ends a run that it fails.
class ParallelCommInterface {
public:
    virtual bool isParallelAvailable() const = 0;
    virtual int getRank() const = 0;
    virtual int getSize() const = 0;
    virtual int allReduceSum(double& value) = 0;
    virtual int allReduceSum(float& value) = 0;
    virtual int allReduceSum(int& value) = 0;
    virtual int barrier() = 0;
    virtual void broadcast(int root, std::string& text) = 0;
    virtual int broadcast(int root, std::uint64_t& value) = 0;
    virtual int broadcast(int root, float& value) = 0;
    virtual int broadcast(int root, int& value) = 0;
    /// Returns the value.
    virtual bool broadcast(int root, bool& value) = 0;
    virtual ~ParallelCommInterface() = default;
};

} // namespace SolverInterface

namespace SolverExchange {

namespace LogLevel {
enum : int { Fatal = 0, Error = 1, Warning = 2, Message = 3, Info = 4 };
}

class LoggerAbstract {
public:
    virtual void log(const std::string& text, int level) = 0;
    virtual ~LoggerAbstract() = default;
};

class SolverExchangeCntrlInterface {
public:
    virtual OrvixSDK::Model::IEntityCollection& getEntityCollection() = 0;
    virtual void requestStop(bool stop) = 0;
    /// Collective.
    virtual bool isCancelled() = 0;
    virtual bool isConsoleEchoEnabled() const = 0;
    virtual void message(const std::string& text) = 0;
    virtual void informational(const std::string& text) = 0;
    /// Null before the first solve.
    virtual SolverInterface::ParallelCommInterface* getParallelComm() = 0;
    virtual bool isInitialised() const = 0;
    virtual ~SolverExchangeCntrlInterface() = default;
};

namespace CSV {

inline constexpr const char* eventHandlerName = "CSVEventHandler";

// The values of all four are stored in files.
enum class FileMode : std::int32_t { WriteOnly = 0, WriteAndRead = 1 };
/// The event at which the files are exchanged.
enum class SyncMode : std::int32_t { IterationStart = 10, TimeStepStart = 20 };
enum class StateFileMode : std::int32_t { Keep = 0, Discard = 1 };
enum class ReadFailureHandling : std::int32_t { Fail = 0, KeepValues = 1, Stop = 2 };

/// docs/solver-exchange.md has the protocol.
struct ExchangeSettings {
    std::string solverExchangeDirectory;
    std::int32_t inFileTryAttempts = -1; ///< looks for one answer; any number below 1 sets no limit
    FileMode fileMode = FileMode::WriteAndRead;
    SyncMode syncMode = SyncMode::IterationStart;
    std::int32_t syncStartIteration = 0; ///< the events of a run that pass before the first exchange
    std::int32_t syncIterationInterval = 1;
    bool useFullEntityNames = false;
    StateFileMode stateFileMode = StateFileMode::Keep; ///< whether a continued run gets the client's state back
    ReadFailureHandling readFailureHandling = ReadFailureHandling::Fail;
    std::int32_t solverHeartBeatInterval = 10;    ///< s
    std::int32_t clientHeartBeatGracePeriod = 30; ///< s; any number below 1 sets no limit

    bool operator==(const ExchangeSettings&) const = default;
};

class FunctorConstructorAbstract : public OrvixSDK::IFunctorConstructor {
public:
    virtual void setSettings(const ExchangeSettings& settings) = 0;

protected:
    ~FunctorConstructorAbstract() = default;
};

} // namespace CSV
} // namespace SolverExchange

namespace OrvixSDK {

inline constexpr const char* solverManagerEntryName = "OrvixSDK_ISolverManager_instance_6";

/// Knows the loaded user libraries by the names of their linkers, and makes their functors.
class ISolverManager {
public:
    /// Throws when the module is no extension library.
    virtual void registerLibrary(void* module, const std::string& name) = 0;
    /// Of the exchange library's own functors.
    virtual IFunctorConstructorProvider* getFunctorConstructorProvider() = 0;
    virtual bool hasFunctor(const std::string& library, std::int32_t type, const std::string& definition) = 0;
    /// An event handler is attached to the solver.
    virtual IFunctor* createFunctor(const std::string& library, std::int32_t type, const std::string& definition) = 0;
    virtual void destroyFunctor(IFunctor* functor) = 0;
    /// It stays the caller's, and may be null.
    virtual void setLogger(SolverExchange::LoggerAbstract* logger) = 0;
    /// Before the module is unloaded, and after its functors were destroyed.
    virtual void unregisterLibrary(const std::string& name) = 0;

    SolverExchange::SolverExchangeCntrlInterface* solverExchangeCntrl = nullptr;

protected:
    ~ISolverManager() = default;
};

} // namespace OrvixSDK
