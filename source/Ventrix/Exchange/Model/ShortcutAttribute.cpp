#include "Ventrix/Exchange/Model/ShortcutAttribute.h"

#include "Ventrix/Exchange/Model/Entity.h"

#include <set>
#include <utility>

namespace SolverExchange::Model {
namespace {

struct NoTarget : std::exception {
    const char* what() const noexcept override { return "The shortcut has no target"; }
};

} // namespace

Attribute* ShortcutAttribute::getTarget(std::size_t index) const
{
    if (index >= targets.size())
        throw std::out_of_range("Input out of bounds");
    const Entity* owner = getOwningEntity();
    return owner ? owner->findPathBelow(targets[index]) : nullptr;
}

Attribute* ShortcutAttribute::getFirstTarget() const
{
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (Attribute* target = getTarget(i))
            return target;
    return nullptr;
}

void ShortcutAttribute::forEachTarget(const Visit& visit) const
{
    if (std::exchange(visiting_, true))
        throw std::runtime_error("The shortcut " + typeName + " leads back to itself");
    const auto leave = [](bool* visiting) { *visiting = false; };
    const std::unique_ptr<bool, decltype(leave)> visitScope(&visiting_);
    for (std::size_t i = 0; i < targets.size(); ++i)
        if (Attribute* target = getTarget(i))
            visit(*target);
}

void ShortcutAttribute::setOnTargets(const Visit& set)
{
    bool taken = false;
    std::exception_ptr firstFailure;
    forEachTarget([&](Attribute& target) {
        try {
            set(target);
            taken = true;
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    });
    if (!taken)
        std::rethrow_exception(firstFailure ? firstFailure : std::make_exception_ptr(NoTarget()));
}

template <class Get>
auto ShortcutAttribute::agreed(Get get) const -> std::optional<decltype(get(*this))>
{
    using T = decltype(get(*this));
    std::optional<T> first;
    bool differ = false;
    forEachTarget([&](const Attribute& target) {
        if (differ)
            return;
        const T value = get(target);
        if (!first)
            first = value;
        differ = value != *first;
    });
    return differ ? T() : first;
}

template <class T>
T ShortcutAttribute::required(std::optional<T> value)
{
    if (!value)
        notAvailable();
    return *value;
}

int ShortcutAttribute::getAttributeType(bool resolve) const
{
    return resolve ? agreed([](const Attribute& target) { return target.getAttributeType(true); }).value_or(0)
                   : AttributeTypeId::Shortcut;
}

bool ShortcutAttribute::equals(const Attribute& other) const
{
    return Attribute::equals(other) && targets == static_cast<const ShortcutAttribute&>(other).targets;
}

void ShortcutAttribute::describe(ExchangeRecord& r)
{
    Attribute::describe(r);
    r.list("Size", targets, [&](Path& target) { r.value("Shortcut", target); });
}

// The targets may differ in their units, so none is checked.

void ShortcutAttribute::setInt(int value, const std::string&, int index, bool checkAccess)
{
    setOnTargets([&](Attribute& target) { target.setInt(value, {}, index, checkAccess); });
}

void ShortcutAttribute::setBool(bool value, const std::string&, int index, bool checkAccess)
{
    setOnTargets([&](Attribute& target) { target.setBool(value, {}, index, checkAccess); });
}

void ShortcutAttribute::setFloat(float value, const std::string&, int index, bool checkAccess)
{
    setOnTargets([&](Attribute& target) { target.setFloat(value, {}, index, checkAccess); });
}

void ShortcutAttribute::setString(const std::string& value, const std::string&, int index, bool checkAccess)
{
    setOnTargets([&](Attribute& target) { target.setString(value, {}, index, checkAccess); });
}

bool ShortcutAttribute::hasValue(int index, bool checkAccess) const
{
    return agreed([&](const Attribute& target) { return target.hasValue(index, checkAccess); }).value_or(false);
}

int ShortcutAttribute::getInt(int index, bool checkAccess) const
{
    return agreed([&](const Attribute& target) { return target.getInt(index, checkAccess); }).value_or(0);
}

bool ShortcutAttribute::getBool(int index, bool checkAccess) const
{
    return required(agreed([&](const Attribute& target) { return target.getBool(index, checkAccess); }));
}

float ShortcutAttribute::getFloat(int index, bool checkAccess) const
{
    return required(agreed([&](const Attribute& target) { return target.getFloat(index, checkAccess); }));
}

std::string ShortcutAttribute::getString(int index, bool checkAccess) const
{
    return required(agreed([&](const Attribute& target) { return target.getString(index, checkAccess); }));
}

bool ShortcutAttribute::hasUnit() const
{
    return agreed([](const Attribute& target) { return target.hasUnit(); }).value_or(false);
}

std::string ShortcutAttribute::getUnit() const
{
    return agreed([](const Attribute& target) { return target.getUnit(); }).value_or("");
}

void ShortcutAttribute::setUnit(const std::string& unit)
{
    setOnTargets([&](Attribute& target) { target.setUnit(unit); });
}

Attribute* followShortcuts(Attribute* attribute)
{
    std::set<const Attribute*> passed;
    while (const auto* shortcut = dynamic_cast<const ShortcutAttribute*>(attribute))
        attribute = passed.insert(shortcut).second ? shortcut->getFirstTarget() : nullptr;
    return attribute;
}

} // namespace SolverExchange::Model
