#include "EntityModel/Model.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace EntityModel {

namespace {

/// A value that a single-precision result gave is shown as that float's shortest decimal, 0.35 and not
/// 0.349999994039536: a double that a float holds exactly is taken to be one.
double asWritten(double value)
{
    const auto single = static_cast<float>(value);
    if (!std::isfinite(single) || static_cast<double>(single) != value)
        return value;
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, single);
    double shortest = value;
    std::from_chars(text, written.ptr, shortest);
    return shortest;
}

} // namespace


Attribute::Attribute(const Definition& definition, Attribute* parent)
    : definition_(&definition), parent_(parent), flags_(definition.flags)
{
}

Attribute::~Attribute() = default;

CompositeAttribute* Attribute::getComposite() const
{
    return definition_->isComposite() ? static_cast<CompositeAttribute*>(const_cast<Attribute*>(this)) : nullptr;
}

EntityLink* Attribute::getLink() const
{
    const bool isLink = definition_->isOwning() || definition_->isReferring();
    return isLink ? static_cast<EntityLink*>(const_cast<Attribute*>(this)) : nullptr;
}

Entity* Attribute::getOwnerEntity() const
{
    Attribute* above = parent_;
    while (above && above->getKind() != Kind::Entity)
        above = above->parent_;
    return static_cast<Entity*>(above);
}

Entity& Attribute::getRootOwner() const
{
    const Attribute* top = this;
    while (top->parent_)
        top = top->parent_;
    return static_cast<Entity&>(*top->getComposite());
}

AttributePath Attribute::getPath() const
{
    if (getKind() == Kind::Entity)
        return {};
    if (parent_->getKind() != Kind::Counted)
        return parent_->getPath() / getType();
    const auto& items = parent_->getComposite()->attributes();
    const auto index = std::ranges::find(items, this, &std::unique_ptr<Attribute>::get) - items.begin();
    return parent_->getPath() / std::to_string(index + 1);
}

std::string Attribute::describe() const
{
    if (getKind() == Kind::Entity) {
        const auto* entity = static_cast<const Entity*>(this);
        const std::string name = toString();
        // An entity without a name of its own (a source's options) is known to its user by what holds it, not by
        // the identifier that the program made for it; one that a file gives it is the user's, and says which.
        const std::string element = getType().getElementName();
        const std::string_view id = entity->getID();
        const bool made = id.size() == element.size() + 17 && id.starts_with(element + "-") &&
                          id.find_first_not_of("0123456789abcdef", element.size() + 1) == std::string_view::npos;
        if (name.empty() || (name == id && made)) {
            if (const Entity* owner = entity->getOwnerEntity())
                return fmt::format("{} of {}", getType().getName(), owner->describe());
            return getType().getName();
        }
        return fmt::format("{} \"{}\"", getType().getName(), name);
    }
    return fmt::format("{} of {}", getPath().toString(), getOwnerEntity()->describe());
}

void Attribute::fail(std::string_view reason) const
{
    throw ModelError(fmt::format("{}: {}", describe(), reason));
}

bool Attribute::hasFlag(Flags flags) const
{
    return (flags_ & flags) != 0 || (getKind() != Kind::Entity && parent_->hasFlag(flags));
}

bool Attribute::isNeeded() const
{
    if ((definition_->flags & Needed) == 0)
        return false;
    const std::optional<NeededWhen>& when = definition_->neededWhen;
    if (!when)
        return true;
    const Entity* owner = getOwnerEntity();
    const Attribute* member = owner ? owner->findAttribute(when->member) : nullptr;
    return (member && member->getValue() == when->value) == when->equal;
}

void Attribute::setOwnFlags(Flags flags)
{
    change(Change::Value, [this, flags]() mutable { std::swap(flags_, flags); });
}

// Reading

template <class T>
const T& Attribute::valueAs(std::string_view what) const
{
    if (const T* value = std::get_if<T>(&getValue()))
        return *value;
    const bool isNumeric = getKind() == Kind::Number || getKind() == Kind::Integer;
    fail(isNumeric && !isDefined() ? "it needs a value" : fmt::format("it is not {}", what));
}

std::string Attribute::derivedText() const
{
    // A derivation that names itself, or two that name each other, give nothing for the inner names.
    thread_local std::vector<const Attribute*> deriving;
    const Entity* owner = getOwnerEntity();
    if (!owner || std::ranges::find(deriving, this) != deriving.end())
        return {};
    deriving.push_back(this);
    std::string text;
    try {
        text = deriveText(*owner, definition_->derivation);
    } catch (...) {
        deriving.pop_back();
        throw;
    }
    deriving.pop_back();
    return text;
}

bool Attribute::isDefined() const
{
    if (!setting_ && !definition_->derivation.empty())
        return !derivedText().empty();
    if (const auto* text = std::get_if<std::string>(&getValue()))
        return !text->empty();
    if (const auto* curve = std::get_if<Curve>(&getValue()))
        return !curve->empty();
    return !std::holds_alternative<std::monostate>(getValue());
}

double Attribute::doubleVal() const
{
    if (const auto* whole = std::get_if<std::int64_t>(&getValue()))
        return static_cast<double>(*whole);
    return valueAs<double>("a number");
}

std::int64_t Attribute::intVal() const
{
    return valueAs<std::int64_t>("an integer");
}

bool Attribute::boolVal() const
{
    return valueAs<bool>("a yes/no");
}

TypeRef Attribute::typeVal() const
{
    if (getKind() == Kind::YesNo)
        return boolVal() ? Yes_t : No_t;
    return valueAs<TypeRef>("a choice");
}

const Curve& Attribute::curveVal() const
{
    return valueAs<Curve>("a curve");
}

std::string Attribute::passwordVal() const
{
    if (getKind() != Kind::Password)
        fail("it is not a password");
    try {
        return decipherPassword(std::get<std::string>(getValue()));
    } catch (const std::invalid_argument& error) {
        fail(error.what());
    }
}

std::string Attribute::toString() const
{
    if (!setting_ && !definition_->derivation.empty())
        return derivedText();
    if (getKind() == Kind::Entity)
        return static_cast<const Entity*>(this)->getName();
    if (getKind() == Kind::Password)
        return std::string(isDefined() ? passwordMask : "");
    if (const auto* number = std::get_if<double>(&getValue())) {
        const Unit& unit = *definition_->unit; // 15 digits hide the rounding of a conversion
        return fmt::format("{:.15g}{}{}", unit.fromSI(asWritten(*number)), unit.symbol.empty() ? "" : " ",
                           unit.symbol);
    }
    return formatValue(*definition_, {getValue()});
}

std::string Attribute::toFileText() const
{
    return setting_ ? formatValue(*definition_, *setting_) : formatValue(*definition_, {definition_->defaultValue});
}

// Changing

void Attribute::setValue(std::string_view text)
{
    if (getKind() == Kind::Password && text == passwordMask)
        return;
    try {
        store(parseValue(*definition_, text));
    } catch (const std::invalid_argument& error) {
        fail(error.what());
    }
}

void Attribute::setSIValue(double value)
{
    if (getKind() == Kind::Integer || getKind() == Kind::Counted)
        setValue(fmt::format("{}", value));
    else
        store({value});
}

void Attribute::copyValue(const Attribute& source)
{
    if (source.getKind() != getKind() || source.definition_->unit->quantity != definition_->unit->quantity)
        fail(fmt::format("it cannot take the value of {}", source.describe()));
    if (source.setting_)
        store(*source.setting_);
    else
        reset();
}

RestoredValue::RestoredValue(Attribute* attribute, std::string_view temporary) : attribute_(attribute)
{
    if (!attribute_)
        return;
    if (attribute_->setting_)
        previous_ = *attribute_->setting_;
    attribute_->setValue(temporary);
}

RestoredValue::~RestoredValue()
{
    if (!attribute_)
        return;
    try {
        if (previous_)
            attribute_->store(*previous_);
        else
            attribute_->reset();
    } catch (const std::exception&) {
        // What the attribute held a moment ago passes its own checks; nothing may leave a destructor.
    }
}

void Attribute::reset()
{
    if (getKind() == Kind::Counted)
        getComposite()->resize(0);
    else if (const CompositeAttribute* group = getComposite())
        for (const auto& member : group->attributes())
            member->reset();
    else if (setting_)
        replaceSetting(nullptr);
}

void Attribute::store(Setting setting)
{
    try {
        checkValue(*definition_, setting.value);
    } catch (const std::invalid_argument& error) {
        fail(error.what());
    }
    if (getKind() == Kind::Counted)
        return getComposite()->resize(static_cast<std::size_t>(std::get<std::int64_t>(setting.value)));
    if (definition_->isReferring()) {
        getLink()->checkTargets(std::get<std::string>(setting.value));
        getOwnerEntity()->noteRefers();
    }
    replaceSetting(std::make_unique<Setting>(std::move(setting)));
}

void Attribute::replaceSetting(std::unique_ptr<Setting> setting)
{
    change(definition_->isReferring() ? Change::Structure : Change::Value,
           [this, other = std::make_shared<std::unique_ptr<Setting>>(std::move(setting))] { setting_.swap(*other); });
}

void Attribute::change(Change what, std::function<void()> toggle)
{
    toggle();
    Entity::Model* model = getRootOwner().model_.get();
    if (!model)
        return;
    if (UndoStack& history = model->history; history.isRecording())
        history.open_.edits.push_back({this, std::move(toggle)});
    else if (what == Change::Structure)
        history.clearStacks();
}

} // namespace EntityModel
