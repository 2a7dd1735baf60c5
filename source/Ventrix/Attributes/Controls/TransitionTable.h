#pragma once

#include "Ventrix/Attributes/Record.h"

#include <vector>

namespace Ventrix {

/// An edge of a `TransitionTable`: taken when the input crosses `value` in state `from`.
struct Transition {
    int from = -1;
    int to = -1;
    float value = 0.0f;

    bool operator==(const Transition&) const = default;
};

/// A state machine driven by one input that crosses thresholds.
struct TransitionTable {
    /// Takes every transition that lies between the two inputs. Throws when they chase each other without end.
    void update(float previousInput, float input);

    /// The line "<countKey> n" (`countItem` names it in errors), then a line "from to value" for each transition.
    void describe(Record r, std::string_view countKey, std::string_view countItem);

    std::vector<Transition> transitions;
    int current = 0;
};

} // namespace Ventrix
