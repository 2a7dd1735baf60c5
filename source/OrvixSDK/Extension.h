#pragma once

#include "OrvixSDK/Functor.h"
#include "OrvixSDK/SolverEvent.h"

#include <memory>
#include <vector>

// All that an extension library needs. It is compiled into the library, so it may use exceptions and std::string:
//
//     struct Doubler : OrvixSDK::EventHandler {
//         static constexpr auto name = "Doubler";
//         void onEvent(OrvixSDK::SolverEvent) override { value("Heat Source", "Heater", "Heat Multiplier").set(2); }
//     };
//     ORVIXSDK_EXPORT_EVENT_HANDLERS(Doubler)
namespace OrvixSDK {

/// A value of the model. Failures are thrown.
class Value {
public:
    explicit Value(Model::IAttribute& attribute) : attribute_(&attribute) {}
    Value(Model::IEntity& entity, std::string_view path)
    {
        if (entity.getAttribute(Tools::String(path), attribute_) != StatusCode::Success)
            throw std::runtime_error("No value \"" + std::string(path) + "\" is exchanged.");
    }

    /// Yes is 1, and No is 0.
    float get(std::int32_t index = Model::ValueIndex::Current) const
    {
        float number = 0;
        check(*attribute_, attribute_->getFloat(number, index));
        return number;
    }

    void set(float number) const { check(*attribute_, attribute_->setFloat(number, Model::ValueIndex::Current)); }
    Model::IAttribute& attribute() const { return *attribute_; }

private:
    Model::IAttribute* attribute_ = nullptr;
};

/// The base of a user's handler, which also has a static `name`. What its three operations throw fails the solve.
class EventHandler : public Handle<IEventHandler, HandleKind::Functor> {
public:
    virtual void onEvent(SolverEvent event) = 0;
    /// What a continued run gets back, before its first event.
    virtual std::string saveState() { return {}; }
    virtual void restoreState(const std::string& /*state*/) {}

    std::string definitionName; ///< set by its constructor object

    Status getFunctorType(std::int32_t& type) const final
    {
        return guarded([&] { type = FunctorType::EventHandler; });
    }
    Status getDefinitionName(Tools::IString& name) const final
    {
        return guarded([&] { Tools::assign(name, definitionName); });
    }
    Status setState(const Tools::IConstString& state) final
    {
        return guarded([&] { restoreState(Tools::toString(state)); });
    }
    Status getState(Tools::IString& state) final
    {
        return guarded([&] { Tools::assign(state, saveState()); });
    }
    Status attach(ISolver& solver) final
    {
        return guarded([&] { solver_ = &solver; });
    }
    Status detach() final
    {
        return guarded([&] { solver_ = nullptr; });
    }
    Status handleEvent(std::int32_t event) final
    {
        return guarded([&] { onEvent(static_cast<SolverEvent>(event)); });
    }

protected:
    // None of these may be called in a constructor or a destructor.

    ISolver& solver() const { return *solver_; }

    Model::IEntityCollection& entities() const
    {
        Model::IEntityCollection* collection = nullptr;
        check(solver(), solver().getEntityCollection(collection));
        return *collection;
    }

    Value value(std::string_view entityType, std::string_view entityName, std::string_view path) const
    {
        Model::IEntity* entity = nullptr;
        if (entities().findEntityByTypeAndName(Tools::String(entityType), Tools::String(entityName), 0, entity) !=
            StatusCode::Success)
            throw std::runtime_error("No " + std::string(entityType) + " \"" + std::string(entityName) +
                                     "\" is exchanged.");
        return {*entity, path};
    }

    /// A value of the solution control, such as "Results.Time".
    Value control(std::string_view path) const { return value("Solution Control", "Solution Control", path); }

    int rank() const
    {
        std::int32_t number = 0;
        check(solver(), solver().getRank(number));
        return number;
    }

    void requestStop() const { check(solver(), solver().requestStop(true)); }
    void message(std::string_view text) const { check(solver(), solver().message(Tools::String(text))); }

private:
    ISolver* solver_ = nullptr;
};

template <class Handler, class Interface = IFunctorConstructor>
class EventHandlerConstructor : public Handle<Interface, HandleKind::FunctorConstructor> {
public:
    Status getFunctorType(std::int32_t& type) const final
    {
        return this->guarded([&] { type = FunctorType::EventHandler; });
    }
    Status getDefinitionName(Tools::IString& name) const final
    {
        return this->guarded([&] { Tools::assign(name, Handler::name); });
    }
    Status createFunctor(IFunctor*& functor) final
    {
        return this->guarded([&] {
            std::unique_ptr<Handler> handler = make();
            handler->definitionName = Handler::name;
            functor = handler.release();
        });
    }
    Status destroyFunctor(IFunctor* functor) final
    {
        return this->guarded([&] { delete static_cast<EventHandler*>(functor); });
    }

protected:
    virtual std::unique_ptr<Handler> make() { return std::make_unique<Handler>(); }
};

template <class... Constructors>
class FunctorConstructorProvider final
    : public Handle<IFunctorConstructorProvider, HandleKind::FunctorConstructorProvider> {
public:
    Status getNumberOfFunctorConstructors(std::uint64_t& count) const override
    {
        return guarded([&] { count = constructors_.size(); });
    }
    Status getFunctorConstructor(std::uint64_t index, IFunctorConstructor*& constructor) override
    {
        return guarded([&] { constructor = constructors_.at(index).get(); });
    }
    Status createFunctorConstructor(std::int32_t functorType, const Tools::IConstString& name,
                                    IFunctorConstructor*& constructor) override
    {
        return guarded([&] { constructor = &find(functorType, Tools::toString(name)); });
    }

private:
    IFunctorConstructor& find(std::int32_t functorType, const std::string& name) const
    {
        for (const auto& constructor : constructors_) {
            std::int32_t ownType = 0;
            Tools::String ownName;
            check(*constructor, constructor->getFunctorType(ownType));
            check(*constructor, constructor->getDefinitionName(ownName));
            if (ownType == functorType && Tools::toString(ownName) == name)
                return *constructor;
        }
        throw std::out_of_range("The library has no functor '" + name + "'.");
    }

    std::vector<std::shared_ptr<IFunctorConstructor>> constructors_{std::make_shared<Constructors>()...};
};

template <class... Handlers>
using EventHandlerProvider = FunctorConstructorProvider<EventHandlerConstructor<Handlers>...>;

} // namespace OrvixSDK

#define ORVIXSDK_EXPORT extern "C" __attribute__((visibility("default")))

/// Lists a library's handlers. Use it once, outside any namespace.
#define ORVIXSDK_EXPORT_EVENT_HANDLERS(...)                                                                            \
    ORVIXSDK_EXPORT OrvixSDK::IFunctorConstructorProvider* ORVIXSDK_LIBRARY_ENTRY()                                    \
    {                                                                                                                  \
        static OrvixSDK::EventHandlerProvider<__VA_ARGS__> provider;                                                   \
        return &provider;                                                                                              \
    }
