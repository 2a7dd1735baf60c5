#pragma once

#include "Ventrix/Attributes/Record.h"

#include <string>
#include <vector>

namespace Ventrix {

class RegionAttribute;

/// The values that an attribute records as a solve goes on: one series for each of its items.
struct AttributeHistory {
    /// A count below 1 gives one item. All items start active.
    explicit AttributeHistory(int itemCount = 1, const RegionAttribute* owner = nullptr);

    int itemCount() const { return static_cast<int>(values.size()); }
    /// Sets the number of items (at least 1); added items are active and empty.
    void resize(int itemCount);
    /// Appends a value to every active item.
    void recordAll(float value);

    /// The line "History= On" or "History= Off".
    void describeStatus(Record r);

    const RegionAttribute* owner = nullptr;
    bool active = false;
    std::vector<bool> activeItems;
    std::vector<std::vector<float>> values;
    std::vector<std::string> itemNames;
};

void readAttributeHistoryStatus(AttributeHistory& history, std::istream& in);

/// The block of the monitor file: the last recorded value of every active item.
void writeAttributeHistory(const AttributeHistory& history, std::ostream& out);

} // namespace Ventrix
