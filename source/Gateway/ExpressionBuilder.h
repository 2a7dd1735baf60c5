#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

// A small typed expression library: trees of constants, named variables, conditionals and operators, evaluated
// against a collection that maps a variable's name to another tree. Strings are UTF-8 bytes. Trees own their
// children and are not changed once built; a variable names another tree and never shares its nodes.

namespace ExpressionBuilder {

enum class ReturnType { Int = 2, Bool = 3, String = 4 };
enum class ElementType { Constant = 1, Functional = 2, Variable = 4, Conditional = 5 };

class VariableCollectionAbstract;

class ElementAbstract {
public:
    virtual ~ElementAbstract() = default;
    virtual ReturnType getReturnType() const = 0;
    virtual ElementType getElementType() const = 0;
    virtual std::unique_ptr<ElementAbstract> cloneElement() const = 0;
    /// Whether the value can be computed without any variable.
    virtual bool isConstant() const = 0;
    /// Throws on the first thing that would keep `get` from computing the value against `collection`.
    virtual void validate(const VariableCollectionAbstract& collection) const = 0;
    /// Same type, and equal values, names and children.
    virtual bool isEqual(const ElementAbstract& other) const = 0;
};

/// Where elements look variables up. The collection keeps owning what it returns.
class VariableCollectionAbstract {
public:
    virtual ~VariableCollectionAbstract() = default;
    /// Null when there is no such variable.
    virtual const ElementAbstract* getVariable(const std::string& name) const = 0;
    virtual std::unique_ptr<VariableCollectionAbstract> clone() const = 0;
};

/// Knows no variable: the constant parts of a tree are evaluated against it.
class EmptyVariableCollection final : public VariableCollectionAbstract {
public:
    const ElementAbstract* getVariable(const std::string&) const override { return nullptr; }
    std::unique_ptr<VariableCollectionAbstract> clone() const override
    {
        return std::make_unique<EmptyVariableCollection>();
    }
    static const EmptyVariableCollection& instance();
};

class MissingVariable : public std::runtime_error {
public:
    explicit MissingVariable(std::string name) : std::runtime_error("Missing Variable"), name(std::move(name)) {}
    std::string name;
};

class CircularDependency : public std::runtime_error {
public:
    explicit CircularDependency(std::string name) : std::runtime_error("Circular Dependency"), name(std::move(name)) {}
    std::string name; ///< the variable that was reached while it was still being resolved
};

/// Stands in front of a collection while `name` is being resolved through it, so that the chain of helpers on the
/// stack names every variable in progress and a second look-up of one of them is a circle.
class ElementVariableHelper final : public VariableCollectionAbstract {
public:
    ElementVariableHelper(const VariableCollectionAbstract& parent, const std::string& name)
        : parent_(parent), name_(name)
    {
    }
    const ElementAbstract* getVariable(const std::string& name) const override
    {
        if (name == name_)
            throw CircularDependency(name);
        return parent_.getVariable(name);
    }
    std::unique_ptr<VariableCollectionAbstract> clone() const override
    {
        return std::make_unique<ElementVariableHelper>(parent_, name_);
    }

private:
    const VariableCollectionAbstract& parent_;
    const std::string& name_;
};

template <class T>
constexpr ReturnType returnTypeOf()
{
    if constexpr (std::is_same_v<T, int>)
        return ReturnType::Int;
    else if constexpr (std::is_same_v<T, bool>)
        return ReturnType::Bool;
    else
        return ReturnType::String;
}

[[noreturn]] inline void throwNoElement()
{
    throw std::runtime_error("No Element in container");
}

template <class T>
class Element : public ElementAbstract {
public:
    ReturnType getReturnType() const override { return returnTypeOf<T>(); }
    std::unique_ptr<ElementAbstract> cloneElement() const override { return clone(); }
    /// Expects an element that `validate` accepted against the same collection.
    virtual T get(const VariableCollectionAbstract& collection) const = 0;
    virtual std::unique_ptr<Element<T>> clone() const = 0;
};

template <class T>
std::unique_ptr<Element<T>> cloneOrNull(const std::unique_ptr<Element<T>>& element)
{
    return element ? element->clone() : nullptr;
}

template <class T>
bool bothEqual(const std::unique_ptr<Element<T>>& left, const std::unique_ptr<Element<T>>& right)
{
    return left && right && left->isEqual(*right);
}

template <class T>
class ElementConstant final : public Element<T> {
public:
    explicit ElementConstant(T value) : value_(std::move(value)) {}
    ElementType getElementType() const override { return ElementType::Constant; }
    bool isConstant() const override { return true; }
    void validate(const VariableCollectionAbstract&) const override {}
    bool isEqual(const ElementAbstract& other) const override
    {
        const auto* same = dynamic_cast<const ElementConstant*>(&other);
        return same && same->value_ == value_;
    }
    T get(const VariableCollectionAbstract&) const override { return value_; }
    std::unique_ptr<Element<T>> clone() const override { return std::make_unique<ElementConstant>(value_); }
    const T& value() const { return value_; }

private:
    T value_;
};

template <class T>
class ElementVariable final : public Element<T> {
public:
    explicit ElementVariable(std::string name) : name_(std::move(name)) {}
    ElementType getElementType() const override { return ElementType::Variable; }
    bool isConstant() const override { return false; }
    void validate(const VariableCollectionAbstract& collection) const override
    {
        const ElementAbstract& found = resolve(collection, "Variable has invalid Return Type");
        found.validate(ElementVariableHelper(collection, name_));
    }
    bool isEqual(const ElementAbstract& other) const override
    {
        const auto* same = dynamic_cast<const ElementVariable*>(&other);
        return same && same->name_ == name_;
    }
    T get(const VariableCollectionAbstract& collection) const override
    {
        const ElementAbstract& found = resolve(collection, "Variable is of wrong type");
        return static_cast<const Element<T>&>(found).get(ElementVariableHelper(collection, name_));
    }
    std::unique_ptr<Element<T>> clone() const override { return std::make_unique<ElementVariable>(name_); }
    const std::string& name() const { return name_; }

private:
    const ElementAbstract& resolve(const VariableCollectionAbstract& collection, const char* wrongType) const
    {
        const ElementAbstract* found = collection.getVariable(name_);
        if (!found)
            throw MissingVariable(name_);
        if (found->getReturnType() != returnTypeOf<T>())
            throw std::runtime_error(wrongType);
        return *found;
    }

    std::string name_;
};

template <class T>
class ElementConditional final : public Element<T> {
public:
    ElementConditional(std::unique_ptr<Element<bool>> condition, std::unique_ptr<Element<T>> whenTrue,
                       std::unique_ptr<Element<T>> whenFalse)
        : condition_(std::move(condition)), whenTrue_(std::move(whenTrue)), whenFalse_(std::move(whenFalse))
    {
    }
    ElementType getElementType() const override { return ElementType::Conditional; }
    bool isConstant() const override
    {
        if (!condition_ || !condition_->isConstant())
            return false;
        const auto& branch = condition_->get(EmptyVariableCollection::instance()) ? whenTrue_ : whenFalse_;
        return branch && branch->isConstant();
    }
    void validate(const VariableCollectionAbstract& collection) const override
    {
        if (!condition_)
            throwNoElement();
        condition_->validate(collection);
        if (condition_->isConstant()) {
            validateBranch(condition_->get(EmptyVariableCollection::instance()) ? whenTrue_ : whenFalse_, collection);
        } else {
            validateBranch(whenTrue_, collection);
            validateBranch(whenFalse_, collection);
        }
    }
    bool isEqual(const ElementAbstract& other) const override
    {
        const auto* same = dynamic_cast<const ElementConditional*>(&other);
        return same && bothEqual(condition_, same->condition_) && bothEqual(whenTrue_, same->whenTrue_) &&
               bothEqual(whenFalse_, same->whenFalse_);
    }
    T get(const VariableCollectionAbstract& collection) const override
    {
        const auto& branch = condition_->get(collection) ? whenTrue_ : whenFalse_;
        if (!branch)
            throwNoElement();
        return branch->get(collection);
    }
    std::unique_ptr<Element<T>> clone() const override
    {
        return std::make_unique<ElementConditional>(cloneOrNull(condition_), cloneOrNull(whenTrue_),
                                                    cloneOrNull(whenFalse_));
    }

private:
    static void validateBranch(const std::unique_ptr<Element<T>>& branch, const VariableCollectionAbstract& collection)
    {
        if (!branch)
            throwNoElement();
        branch->validate(collection);
    }

    std::unique_ptr<Element<bool>> condition_;
    std::unique_ptr<Element<T>> whenTrue_;
    std::unique_ptr<Element<T>> whenFalse_;
};

/// A stateless operator applied to the values of its arguments, which are evaluated in order.
template <class Op, class... Args>
class ElementFunctional final : public Element<std::invoke_result_t<Op, Args...>> {
public:
    using Result = std::invoke_result_t<Op, Args...>;
    using Arguments = std::tuple<std::unique_ptr<Element<Args>>...>;

    explicit ElementFunctional(std::unique_ptr<Element<Args>>... arguments) : arguments_(std::move(arguments)...) {}
    explicit ElementFunctional(Arguments arguments) : arguments_(std::move(arguments)) {}

    ElementType getElementType() const override { return ElementType::Functional; }
    bool isConstant() const override
    {
        return std::apply([](const auto&... argument) { return ((argument && argument->isConstant()) && ...); },
                          arguments_);
    }
    void validate(const VariableCollectionAbstract& collection) const override
    {
        std::apply(
            [&](const auto&... argument) { ((argument ? argument->validate(collection) : throwNoElement()), ...); },
            arguments_);
    }
    bool isEqual(const ElementAbstract& other) const override
    {
        const auto* same = dynamic_cast<const ElementFunctional*>(&other);
        return same && equalFrom<0>(*same);
    }
    Result get(const VariableCollectionAbstract& collection) const override
    {
        // A braced list evaluates the arguments from the first to the last.
        return std::apply(
            [&](const auto&... argument) {
                return std::apply(op_, std::tuple<Args...>{valueOf(argument, collection)...});
            },
            arguments_);
    }
    std::unique_ptr<Element<Result>> clone() const override
    {
        return std::apply(
            [](const auto&... argument) { return std::make_unique<ElementFunctional>(cloneOrNull(argument)...); },
            arguments_);
    }

private:
    template <class T>
    static T valueOf(const std::unique_ptr<Element<T>>& argument, const VariableCollectionAbstract& collection)
    {
        if (!argument)
            throwNoElement();
        return argument->get(collection);
    }
    template <std::size_t I>
    bool equalFrom(const ElementFunctional& other) const
    {
        if constexpr (I == sizeof...(Args))
            return true;
        else
            return bothEqual(std::get<I>(arguments_), std::get<I>(other.arguments_)) && equalFrom<I + 1>(other);
    }

    [[no_unique_address]] Op op_;
    Arguments arguments_;
};

// The operators on texts. Patterns are Perl-compatible and case-sensitive, compiled at each call; an invalid one
// matches nothing. None of them throws.

/// The first match of the pattern, or "".
struct RegularExpressionOperator {
    std::string operator()(const std::string& pattern, const std::string& subject) const;
};
/// Whether the pattern matches anywhere in the subject.
struct RegularExpressionMatchOperator {
    bool operator()(const std::string& pattern, const std::string& subject) const;
};
/// Every match replaced; "\1" in the replacement is the first group. An invalid pattern changes nothing.
struct RegularExpressionModifyOperator {
    std::string operator()(const std::string& pattern, const std::string& replacement,
                           const std::string& subject) const;
};
/// Piece `n`, from 0, of the subject cut at every match; "" when there is no such piece or `n` is negative.
struct RegularExpressionSplitOperator {
    std::string operator()(const std::string& pattern, const std::string& subject, int n) const;
};
/// The same, with the separator matched literally.
struct SplitOperator {
    std::string operator()(const std::string& separator, const std::string& subject, int n) const;
};

} // namespace ExpressionBuilder
