#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace Quorvane {

/// Extra power that a cell dissipates at a temperature, W at °C.
struct LeakagePoint {
    double temperature = 0;
    double leakagePower = 0;
};

/// The power of one cell of a power map: a base power, and leakage points in ascending temperature.
class AreaPower {
public:
    explicit AreaPower(double power = 0) : power(power) {}

    double power; ///< W
    std::vector<LeakagePoint> leakage;

    /// Adds to a point of exactly that temperature, or inserts one in order.
    void addLeakage(double temperature, double power);
    void add(const AreaPower& other);
    void scale(double factor);
    std::unique_ptr<AreaPower> clone() const { return std::make_unique<AreaPower>(*this); }
    /// (temperature, base plus leakage power) of each point; empty without leakage.
    std::vector<std::pair<double, double>> powerCurve() const;
};

} // namespace Quorvane
