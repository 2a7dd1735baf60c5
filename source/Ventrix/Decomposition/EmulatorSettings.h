#pragma once

namespace Ventrix {

class SettingsText;

/// Solves the temperature in one process as if the grid were partitioned.
struct EmulatorSettings {
    bool on = false;
    bool doublePrecision = false;
    int numberOfPartitions = 1;
    int couplingLevel = 0; ///< the multigrid level on which the partitions are coupled; 0: no limit

    void describe(const SettingsText& text);
};

} // namespace Ventrix
