#pragma once

#include "Ventrix/Variables/FieldRecords.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace Ventrix {

using LevelTable = std::array<float, 256>;

/// A field at one byte a cell: cell i stands for `table[levels[i]]`.
struct QuantisedField {
    float minimum = 0;
    float maximum = 0;
    LevelTable table{};
    std::vector<std::uint8_t> levels;
};

LevelTable linearLevels(float minimum, float maximum);

/// The range is that of the finite values themselves; the others take an end of it.
template <class T>
QuantisedField quantise(std::span<const T> values, Quantisation mode);

} // namespace Ventrix
