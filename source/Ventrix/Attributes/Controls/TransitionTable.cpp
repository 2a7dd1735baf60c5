#include "Ventrix/Attributes/Controls/TransitionTable.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Ventrix {
namespace {

/// The transitions that leave the current state between two inputs, in the order in which the input meets them.
std::vector<Transition> crossedTransitions(const TransitionTable& table, float from, float to)
{
    std::vector<Transition> crossed;
    for (const Transition& t : table.transitions)
        if (t.from == table.current && ((from <= t.value && t.value < to) || (to < t.value && t.value <= from)))
            crossed.push_back(t);
    std::ranges::stable_sort(crossed, [rising = to > from](const Transition& a, const Transition& b) {
        return rising ? a.value < b.value : a.value > b.value;
    });
    return crossed;
}

void move(TransitionTable& table, float from, float to, std::size_t depth)
{
    // Each level is entered through a transition, so a deeper one repeats an earlier level exactly.
    if (depth > table.transitions.size())
        throw std::runtime_error("Transitions that share a threshold form a cycle!\n");

    for (const Transition& crossed : crossedTransitions(table, from, to)) {
        const Transition back{crossed.to, table.current, from};
        table.current = crossed.to;
        if (std::ranges::find(table.transitions, back) == table.transitions.end())
            move(table, crossed.value, to, depth + 1);
    }
}

/// Steps over each threshold in a copy, so that a cycle stops the reading and not the solve.
void refuseCycles(TransitionTable table)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    for (const Transition& t : table.transitions) {
        table.current = t.from;
        table.update(std::nextafter(t.value, -infinity), std::nextafter(t.value, infinity));
    }
}

} // namespace

void TransitionTable::update(float previousInput, float input)
{
    move(*this, previousInput, input, 0);
}

void TransitionTable::describe(Record r, std::string_view countKey, std::string_view countItem)
{
    std::size_t count = transitions.size();
    r.named(countKey, countItem, count);
    r.items(transitions, count,
            [&](Transition& t) { r.scanned("", "Error reading Transition value", t.from, t.to, t.value); });
    if (r.reading())
        refuseCycles(*this);
}

} // namespace Ventrix
