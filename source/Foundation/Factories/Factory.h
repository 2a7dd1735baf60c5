#pragma once

#include "Foundation/Factories/Holders.h"

#include <functional>
#include <map>
#include <tuple>

namespace Factories {

struct ExceptionOnError {
    [[noreturn]] static void unknownProduct(const std::string& id)
    {
        throw std::runtime_error("Factory unable to create object of type " + id + "!\n");
    }
};

/// Makes the products of one family from their identifiers.
template <class ErrorPolicy, template <class> class Holder, class... Products>
class Factory {
public:
    using Storage = typename Holder<std::tuple_element_t<0, std::tuple<Products...>>>::Storage;

    /// Throws std::logic_error when two products share an identifier.
    static const Factory& instance()
    {
        static const Factory factory;
        return factory;
    }

    /// A holder of the default product.
    Storage create(const std::string& id) const
    {
        const auto found = creators_.find(id);
        if (found == creators_.end())
            ErrorPolicy::unknownProduct(id);
        return found->second();
    }

    template <class T>
    static void assign(Storage& slot, T product)
    {
        slot = Holder<T>::make(std::move(product));
    }

private:
    Factory()
    {
        (registerProduct(Products::getID(), [] { return Holder<Products>::make(Products()); }), ...);
    }

    void registerProduct(const std::string& id, std::function<Storage()> creator)
    {
        if (!creators_.emplace(id, std::move(creator)).second)
            throw std::logic_error("Product ID already exists in factory : '" + id + "'.");
    }

    std::map<std::string, std::function<Storage()>> creators_;
};

/// The types that belong to one family.
template <class Base, class... Products>
struct Family {
    using Visitor = GenericVisitorBase<Products...>;
    using ConstVisitor = ConstGenericVisitorBase<Products...>;
    template <class T>
    using Holder = ConcreteHolder<T, Base, Visitor, ConstVisitor>;
    using Storage = Utilities::OptionalStorage<AbstractHolderAbstract<Base>>;
    using Factory = Factories::Factory<ExceptionOnError, Holder, Products...>;

    template <class T>
    static Storage make(T product)
    {
        return Holder<T>::make(std::move(product));
    }

    /// Null when the slot is empty or holds another type.
    template <class T>
    static const T* get(const Storage& slot)
    {
        const auto* holder = dynamic_cast<const Holder<T>*>(slot.get());
        return holder ? &holder->product() : nullptr;
    }

    template <class T>
    static T* get(Storage& slot)
    {
        auto* holder = dynamic_cast<Holder<T>*>(slot.get());
        return holder ? &holder->product() : nullptr;
    }
};

} // namespace Factories
