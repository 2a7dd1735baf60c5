#pragma once

#include "OrvixSDK/Model.h"

// What a library offers the solver, and the solver a library. Extension.h implements the library's side.

/// The one function that a library exports: `extern "C" IFunctorConstructorProvider* ()`. The number is the version of
/// these interfaces.
#define ORVIXSDK_LIBRARY_ENTRY OrvixSDK_IFunctorConstructorProvider_instance_6

namespace OrvixSDK {

inline constexpr const char* libraryEntryName = "OrvixSDK_IFunctorConstructorProvider_instance_6";

namespace FunctorType {
enum : std::int32_t { EventHandler = 1 };
}

/// The running solve. Every rank has a handler of its own, and all of them make a collective call in the same order.
/// The Error event may reach some ranks only, so it allows none.
class ISolver : public IHandle {
public:
    virtual Status getEntityCollection(Model::IEntityCollection*& entities) = 0;
    /// A request on any rank ends the solve after the present outer iteration.
    virtual Status requestStop(bool stop) = 0;
    /// Collective.
    virtual Status isCancelled(bool& cancelled) = 0;
    /// These two go to the progress output and the exchange log.
    virtual Status message(const Tools::IConstString& text) = 0;
    virtual Status informational(const Tools::IConstString& text) = 0;

    virtual Status getRank(std::int32_t& rank) const = 0;
    virtual Status getNumberOfRanks(std::int32_t& count) const = 0;
    /// These two are collective.
    virtual Status allReduceSum(double& value) = 0;
    virtual Status broadcast(std::int32_t root, Tools::IString& text) = 0;

protected:
    ~ISolver() = default;
};

class IFunctor : public IHandle {
public:
    virtual Status getFunctorType(std::int32_t& type) const = 0;
    virtual Status getDefinitionName(Tools::IString& name) const = 0;
    /// What `getState` gave at the end of the run that this one continues. Not called for an empty text.
    virtual Status setState(const Tools::IConstString& state) = 0;
    virtual Status getState(Tools::IString& state) = 0;

protected:
    ~IFunctor() = default;
};

class IEventHandler : public IFunctor {
public:
    /// The solver is valid from this call, which is the first, until `detach`, which is the last.
    virtual Status attach(ISolver& solver) = 0;
    virtual Status detach() = 0;
    /// `event` is a `SolverEvent`. A failure on any rank fails the solve.
    virtual Status handleEvent(std::int32_t event) = 0;

protected:
    ~IEventHandler() = default;
};

/// Makes the functors of one definition, and takes them back.
class IFunctorConstructor : public IHandle {
public:
    virtual Status getFunctorType(std::int32_t& type) const = 0;
    virtual Status getDefinitionName(Tools::IString& name) const = 0;
    virtual Status createFunctor(IFunctor*& functor) = 0;
    virtual Status destroyFunctor(IFunctor* functor) = 0;

protected:
    ~IFunctorConstructor() = default;
};

/// The list of a library's functors. It owns the constructors.
class IFunctorConstructorProvider : public IHandle {
public:
    virtual Status getNumberOfFunctorConstructors(std::uint64_t& count) const = 0;
    virtual Status getFunctorConstructor(std::uint64_t index, IFunctorConstructor*& constructor) = 0;
    /// Fails when the library has no such functor. Asking again gives the same constructor.
    virtual Status createFunctorConstructor(std::int32_t functorType, const Tools::IConstString& name,
                                            IFunctorConstructor*& constructor) = 0;

protected:
    ~IFunctorConstructorProvider() = default;
};

} // namespace OrvixSDK
