#pragma once

#include "Ventrix/Attributes/Record.h"

#include <vector>

namespace Ventrix {

struct AisleRack {
    int number = -1;
    float captureIndex = -1.0f; ///< -1 until computed
    int rackFlag = 0;           ///< not stored
    std::vector<int> regions;
    float totalFlux = 0; ///< kg/s that it blows out; not stored
};

/// A hot or cold aisle of a data hall, with its racks and the coolers that serve it.
struct Aisle {
    void describe(Record r);
    void read(std::istream& in) { readRecord(*this, in); }
    void write(std::ostream& out) const { writeRecord(*this, out); }

    bool coldAisle = false;
    std::vector<AisleRack> racks;
    std::vector<int> coolerRegions;
};

} // namespace Ventrix
