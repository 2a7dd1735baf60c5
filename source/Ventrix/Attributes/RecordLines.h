#pragma once

#include "Ventrix/Attributes/Float3.h"
#include "Ventrix/Attributes/Record.h"

#include <vector>

/// Kinds of line that several records share.
namespace Ventrix {

/// Two blanks and a name, which is read as its words joined by single blanks.
void describeNameWords(Record r, std::string& name, std::string_view item);

/// Three numbers, two blanks apart and without a key. Any failure throws `error`.
inline void describeTriple(Record r, Float3& v, std::string_view error)
{
    r.separatedBy("  ").scanned("", error, v[0], v[1], v[2]);
}

/// The same after a key, which is not compared.
void describeKeyedTriple(Record r, std::string_view key, Float3& v, std::string_view error);

/// A key that must match, and a value. Any failure throws `error`.
template <class Value>
void describeExactly(Record r, std::string_view key, std::string_view error, Value&& value)
{
    r.require(r.optionalScanned(key, error, std::forward<Value>(value)), error);
}

/// The line "<countKey> n", then n lines with the number of a material.
void describeMaterialNumbers(Record r, std::string_view countKey, std::vector<int>& numbers);

} // namespace Ventrix
