#include "Ventrix/Variables/Quantiser.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Ventrix {
namespace {

constexpr int topLevel = 255;
constexpr std::size_t maximumBins = 65536;
constexpr float constantRange = 1e-15f;

/// The nearest of the points minimum + k step, k = 0 ... last.
int nearestIndex(float value, float minimum, float step, int last)
{
    const float position = (value - minimum) / step + 0.5f;
    return position > 0 ? static_cast<int>(std::min(position, static_cast<float>(last))) : 0;
}

template <class T>
void findRange(std::span<const T> values, QuantisedField& field)
{
    float low = std::numeric_limits<float>::max(), high = -low;
    for (const T entry : values)
        if (const auto value = static_cast<float>(entry); std::isfinite(value)) {
            low = std::min(low, value);
            high = std::max(high, value);
        }
    if (low <= high) {
        field.minimum = low;
        field.maximum = high;
    }
}

template <class T>
void spaceEvenly(std::span<const T> values, QuantisedField& field)
{
    field.table = linearLevels(field.minimum, field.maximum);
    const float step = (field.maximum - field.minimum) / topLevel;
    for (std::size_t i = 0; i < values.size(); ++i)
        field.levels[i] = nearestIndex(static_cast<float>(values[i]), field.minimum, step, topLevel);
}

/// Walks a histogram, and moves to the next level whenever the cells so far exceed the present one's share.
std::vector<std::uint8_t> levelsOfBins(std::span<const std::size_t> histogram, std::size_t cellCount)
{
    const double share = static_cast<double>(cellCount) / topLevel;
    std::vector<std::uint8_t> levels(histogram.size());
    int level = 0;
    std::size_t cells = 0;
    for (std::size_t bin = 0; bin < histogram.size(); ++bin) {
        levels[bin] = level;
        cells += histogram[bin];
        if (cells > static_cast<std::size_t>((level + 0.5) * share))
            ++level;
    }
    return levels;
}

template <class T>
void equalise(std::span<const T> values, QuantisedField& field)
{
    const int lastBin = static_cast<int>(std::min(values.size(), maximumBins)) - 1;
    const float width = (field.maximum - field.minimum) / lastBin;
    const auto binOf = [&](T value) { return nearestIndex(static_cast<float>(value), field.minimum, width, lastBin); };

    std::vector<std::size_t> histogram(lastBin + 1);
    for (const T value : values)
        ++histogram[binOf(value)];
    const std::vector<std::uint8_t> levelOfBin = levelsOfBins(histogram, values.size());

    std::array<double, topLevel + 1> sums{};
    std::array<std::size_t, topLevel + 1> counts{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint8_t level = field.levels[i] = levelOfBin[binOf(values[i])];
        sums[level] += values[i];
        ++counts[level];
    }
    for (int level = 1; level < topLevel; ++level)
        if (counts[level] > 0)
            field.table[level] = static_cast<float>(sums[level] / counts[level]);
    field.table[topLevel] = field.maximum;
}

} // namespace

LevelTable linearLevels(float minimum, float maximum)
{
    LevelTable table;
    const float step = (maximum - minimum) / topLevel;
    for (int level = 0; level <= topLevel; ++level)
        table[level] = minimum + level * step;
    return table;
}

template <class T>
QuantisedField quantise(std::span<const T> values, Quantisation mode)
{
    QuantisedField field;
    findRange(values, field);
    field.table.fill(field.minimum);
    field.levels.resize(values.size());
    if (field.maximum - field.minimum > constantRange)
        mode == Quantisation::Linear ? spaceEvenly(values, field) : equalise(values, field);
    return field;
}

template QuantisedField quantise(std::span<const float>, Quantisation);
template QuantisedField quantise(std::span<const double>, Quantisation);

} // namespace Ventrix
