#pragma once

#include "Foundation/Factories/OptionalStorage.h"
#include "Foundation/Factories/Visitors.h"

#include <iosfwd>
#include <stdexcept>
#include <string>

// A family is a base type and a closed list of products derived from it. A holder owns one product, and copies,
// compares, visits and stores it. A product has a static `getID()`, `operator==`, `write(std::ostream&) const` and
// `read(std::istream&)`.
namespace Factories {

template <class Base>
class AbstractHolderAbstract {
public:
    virtual ~AbstractHolderAbstract() = default;
    virtual Utilities::OptionalStorage<AbstractHolderAbstract> clone() const = 0;
    virtual std::string productId() const = 0;
    /// A visitor of another family throws std::logic_error.
    virtual void accept(ConstVisitorAbstract& visitor) const = 0;
    virtual void accept(VisitorAbstract& visitor) = 0;
    virtual Base& product() = 0;
    virtual const Base& product() const = 0;
    /// Whether the products are of one type, and equal.
    virtual bool equals(const AbstractHolderAbstract& other) const = 0;
    virtual std::ostream& write(std::ostream& stream) const = 0;
    virtual std::istream& read(std::istream& stream) = 0;
};

template <class Base, class Visitor, class ConstVisitor>
class AbstractHolder : public AbstractHolderAbstract<Base> {
public:
    void accept(ConstVisitorAbstract& visitor) const final
    {
        auto* typed = dynamic_cast<ConstVisitor*>(&visitor);
        if (!typed)
            throw std::logic_error("Invalid constVisitorAbstract");
        accept(*typed);
    }

    void accept(VisitorAbstract& visitor) final
    {
        auto* typed = dynamic_cast<Visitor*>(&visitor);
        if (!typed)
            throw std::logic_error("Invalid visitorAbstract");
        accept(*typed);
    }

    virtual void accept(ConstVisitor& visitor) const = 0;
    virtual void accept(Visitor& visitor) = 0;
};

template <class T, class Base, class Visitor, class ConstVisitor>
class ConcreteHolder final : public AbstractHolder<Base, Visitor, ConstVisitor> {
public:
    using Abstract = AbstractHolderAbstract<Base>;
    using Storage = Utilities::OptionalStorage<Abstract>;
    using AbstractHolder<Base, Visitor, ConstVisitor>::accept;

    explicit ConcreteHolder(T product) : product_(std::move(product)) {}
    static Storage make(T product) { return Storage(std::make_unique<ConcreteHolder>(std::move(product))); }

    Storage clone() const override { return make(product_); }
    std::string productId() const override { return T::getID(); }
    void accept(ConstVisitor& visitor) const override { visitor.visit(product_); }
    void accept(Visitor& visitor) override { visitor.visit(product_); }
    T& product() override { return product_; }
    const T& product() const override { return product_; }

    bool equals(const Abstract& other) const override
    {
        const auto* same = dynamic_cast<const ConcreteHolder*>(&other);
        return same && product_ == same->product_;
    }

    std::ostream& write(std::ostream& stream) const override
    {
        product_.write(stream);
        return stream;
    }

    std::istream& read(std::istream& stream) override
    {
        product_.read(stream);
        return stream;
    }

private:
    // A member, not a base as a holder's product could also be: the products are final types.
    T product_;
};

} // namespace Factories
