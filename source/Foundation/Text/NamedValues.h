#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

/// Tables of the names by which files store the values of an enumeration.
namespace Utilities {

/// One name of a value. A value may have several; the first is the one written.
template <class Value>
struct Named {
    Value value;
    std::string_view name;
};

/// The value of `name`, or `unknown` when the table has no such name.
template <class Value, std::size_t size>
constexpr Value valueNamed(const Named<Value> (&names)[size], std::string_view name, Value unknown)
{
    const auto entry = std::ranges::find(names, name, &Named<Value>::name);
    return entry == std::end(names) ? unknown : entry->value;
}

/// The first name of `value`, or `unknown` when the table does not name it.
template <class Value, std::size_t size>
constexpr std::string_view nameOf(const Named<Value> (&names)[size], Value value, std::string_view unknown)
{
    const auto entry = std::ranges::find(names, value, &Named<Value>::value);
    return entry == std::end(names) ? unknown : entry->name;
}

} // namespace Utilities
