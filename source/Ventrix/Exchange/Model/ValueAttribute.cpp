#include "Ventrix/Exchange/Model/ValueAttribute.h"

#include <fmt/format.h>

#include <limits>

namespace SolverExchange::Model {
namespace {

bool textToBool(const std::string& text)
{
    if (!text.empty() && text.front() >= '0' && text.front() <= '9')
        return textToInt(text) != 0;
    return !text.empty() && text != "No" && text != "False";
}

/// The lowest int stands for a number that no int holds.
int truncated(float number)
{
    constexpr int lowest = std::numeric_limits<int>::min();
    return number >= static_cast<float>(lowest) && number < -static_cast<float>(lowest) ? static_cast<int>(number)
                                                                                        : lowest;
}

template <class To, class From>
To converted(const From& value)
{
    using std::is_same_v;
    if constexpr (is_same_v<To, From>)
        return value;
    else if constexpr (is_same_v<From, std::string> && is_same_v<To, int>)
        return textToInt(value);
    else if constexpr (is_same_v<From, std::string> && is_same_v<To, bool>)
        return textToBool(value);
    else if constexpr (is_same_v<From, std::string>)
        return textToFloat(value);
    else if constexpr (is_same_v<To, std::string> && is_same_v<From, bool>)
        return value ? "Yes" : "No";
    else if constexpr (is_same_v<To, std::string> && is_same_v<From, float>)
        return fmt::format("{:f}", value);
    else if constexpr (is_same_v<To, std::string>)
        return std::to_string(value);
    else if constexpr (is_same_v<From, float> && is_same_v<To, int>)
        return truncated(value);
    else
        return static_cast<To>(value);
}

[[noreturn]] void outOfRange()
{
    throw std::out_of_range("Out of range");
}

} // namespace

namespace Data {

template <class T>
void ChronologicalValue<T>::assign(const T& value)
{
    if (entries_.empty())
        entries_[ValueIndex::Initial] = value;
    for (auto& entry : entries_)
        entry.second = value;
}

template <class T>
const T& ChronologicalValue<T>::valueAt(int index) const
{
    const auto after = entries_.upper_bound(index);
    if (after == entries_.begin())
        outOfRange();
    return std::prev(after)->second;
}

template <class T>
T& ChronologicalValue<T>::entryAt(int index)
{
    if (const auto found = entries_.find(index); found != entries_.end())
        return found->second;
    if (index <= ValueIndex::Initial || index > ValueIndex::Current)
        outOfRange();
    return entries_.emplace(index, entryAt(index - 1)).first->second;
}

template <class T>
void ChronologicalValue<T>::describe(ExchangeRecord& r)
{
    std::vector<std::pair<int, T>> pairs(entries_.begin(), entries_.end());
    r.list("Size", pairs, [&](auto& pair) {
        r.enumeration("Key", pair.first);
        r.value("Value", pair.second);
    });
    if (r.reading())
        entries_ = std::map<int, T>(pairs.begin(), pairs.end());
}

template class ChronologicalValue<int>;
template class ChronologicalValue<bool>;
template class ChronologicalValue<std::string>;
template class ChronologicalValue<float>;

} // namespace Data

template <class T>
ValueAttribute<T>::ValueAttribute() : valueHolder(Data::Values<T>::make(Data::ChronologicalValue<T>()))
{
}

template <class T>
const T& ValueAttribute<T>::fetchValue(int index, bool checkAccess) const
{
    if (checkAccess && !AccessType::allowsReading(this->accessType))
        throw AccessException("User has no read access");
    if (!valueHolder)
        throw std::runtime_error("No value available");
    return valueHolder->product().valueAt(index);
}

template <class T>
void ValueAttribute<T>::storeValue(const T& value, const std::string& unit, int index, bool checkAccess)
{
    if (checkAccess && !AccessType::allowsWriting(this->accessType))
        throw AccessException("User has no write access");
    if (!unit.empty() && unit != unit_)
        throw std::runtime_error("Invalid Unit");
    if (valueHolder)
        valueHolder->product().setValue(value, index);
}

template <class T>
void ValueAttribute<T>::setInt(int value, const std::string& unit, int index, bool checkAccess)
{
    storeValue(converted<T>(value), unit, index, checkAccess);
}

template <class T>
int ValueAttribute<T>::getInt(int index, bool checkAccess) const
{
    return converted<int>(fetchValue(index, checkAccess));
}

template <class T>
void ValueAttribute<T>::setBool(bool value, const std::string& unit, int index, bool checkAccess)
{
    storeValue(converted<T>(value), unit, index, checkAccess);
}

template <class T>
bool ValueAttribute<T>::getBool(int index, bool checkAccess) const
{
    return converted<bool>(fetchValue(index, checkAccess));
}

template <class T>
void ValueAttribute<T>::setFloat(float value, const std::string& unit, int index, bool checkAccess)
{
    storeValue(converted<T>(value), unit, index, checkAccess);
}

template <class T>
float ValueAttribute<T>::getFloat(int index, bool checkAccess) const
{
    return converted<float>(fetchValue(index, checkAccess));
}

template <class T>
void ValueAttribute<T>::setString(const std::string& value, const std::string& unit, int index, bool checkAccess)
{
    storeValue(converted<T>(value), unit, index, checkAccess);
}

template <class T>
std::string ValueAttribute<T>::getString(int index, bool checkAccess) const
{
    return converted<std::string>(fetchValue(index, checkAccess));
}

template <class T>
bool ValueAttribute<T>::equals(const Attribute& other) const
{
    const auto* same = dynamic_cast<const ValueAttribute*>(&other);
    return same && Attribute::equals(other) && valueHolder == same->valueHolder && unit_ == same->unit_;
}

template <class T>
void ValueAttribute<T>::describe(ExchangeRecord& r)
{
    Attribute::describe(r);
    r.wrapped("Value", [&] { r.product<Data::Values<T>>("Data:ValueType", valueHolder, true); });
    r.value("Unit", unit_);
}

template class ValueAttribute<int>;
template class ValueAttribute<bool>;
template class ValueAttribute<std::string>;
template class ValueAttribute<float>;

} // namespace SolverExchange::Model
