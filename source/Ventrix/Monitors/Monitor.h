#pragma once

#include <array>
#include <iosfwd>
#include <utility>
#include <vector>

namespace Ventrix {

/// The results of one region, recomputed in every outer iteration, and the record of those that are followed.
class Monitor {
public:
    static constexpr int itemCount = 32;
    /// Marks a quantity that has no sample, such as the inflow temperature of a region without inflow.
    static constexpr float noValue = -1e10f;

    /// Positions in `values`. They are stored in files.
    enum Item : int {
        MinInflowTemperature = 0,
        MinOutflowTemperature = 1,
        MaxInflowTemperature = 2,
        MaxOutflowTemperature = 3,
        MeanInflowTemperature = 4, ///< weighted by volume flow
        MeanOutflowTemperature = 5,
        VolumeInflow = 6, ///< m³/s
        VolumeOutflow = 7,
        PressureDrop = 8, ///< Pa
        MeanInflowCic = 9,
        MeanOutflowCic = 10,
        InflowRelativeHumidity = 11, ///< %
        OutflowRelativeHumidity = 12,
        MinSolidTemperature = 13,
        MinSurfaceTemperature = 14,
        MaxSolidTemperature = 15,
        MaxSurfaceTemperature = 16,
        MeanSolidTemperature = 17,
        MeanSurfaceTemperature = 18,
        TerminalCurrent = 19,    ///< A, into the conductor
        JouleHeat = 20,          ///< W
        HeatFromSolidCells = 21, ///< W, conducted through the region's faces
        HeatIntoSolidCells = 22,
        HeatFromFlowCells = 23,
        HeatIntoFlowCells = 24,
        // W. Of a surface region: the net gain of its faces that gain by long-wave radiation, and the net loss of
        // those that lose. Of an object, a member of the top region, under a Sky Temperature: what its sunlit faces and
        // cells gain from the sky and lose to it, which no other radiation writes there and the object reports.
        RadiationAbsorbed = 25,
        RadiationEmitted = 26,
        TerminalPotential = 25, ///< V
        SolarDissipation = 27,  ///< W
        HeatReleased = 28,
        MeanPressure = 29, ///< Pa
        MassInflow = 30,   ///< kg/s
        MassOutflow = 31
    };

    /// Which items are followed, what for, and their recorded values. An item with any other flag is also enabled.
    struct History {
        std::array<bool, itemCount> enabled{};
        std::array<bool, itemCount> inTermination{};
        std::array<bool, itemCount> inProgress{};
        std::array<bool, itemCount> inTransientStop{};
        std::array<std::vector<float>, itemCount> series; ///< oldest first

        /// The length of the enabled series.
        std::size_t recordCount() const;

        // The flags as they stand in a regions file of that version; the series are not stored there.
        void writeItems(std::ostream& out) const;
        void readItems(std::istream& in, int version);
        void writeBinary(std::ostream& out) const;
        void readBinary(std::istream& in, int version);
    };

    /// Appends the current value of every enabled item to its series.
    void record();
    /// Whether any value is neither 0 nor `noValue`.
    bool hasValues() const;
    /// Zeroes the values and empties the concentration and flow index data. The history stays.
    void clearValues();
    void resizeConcentrationData(std::size_t count);
    void resizeFlowIndexData(std::size_t count);

    /// A region's block of the monitor data file.
    void writeText(std::ostream& out) const;
    void readText(std::istream& in, int version);

    std::array<float, itemCount> values{};
    std::vector<std::pair<float, float>> concentrationDataA;
    std::vector<std::pair<float, float>> concentrationDataB; ///< as long as A
    std::vector<float> flowIndexDataA;
    std::vector<float> flowIndexDataB; ///< as long as A
    History history;
    /// The region or the radiation model fills the values, and the solution matrix leaves them alone.
    bool externallyComputed = false;
    /// The solid or the surface temperatures have been computed from at least one sample.
    bool statisticsValid = false;
};

/// The number of enabled items. A region is monitored when it has any.
int countMonitorHistoryItems(const Monitor::History& history);

} // namespace Ventrix
