#include "Rovarozez/DesignImport/AreaPower.h"

#include <algorithm>

namespace Quorvane {

void AreaPower::addLeakage(double temperature, double added)
{
    const auto at = std::ranges::lower_bound(leakage, temperature, {}, &LeakagePoint::temperature);
    if (at != leakage.end() && at->temperature == temperature)
        at->leakagePower += added;
    else
        leakage.insert(at, {temperature, added});
}

void AreaPower::add(const AreaPower& other)
{
    power += other.power;
    for (const LeakagePoint& point : other.leakage)
        addLeakage(point.temperature, point.leakagePower);
}

void AreaPower::scale(double factor)
{
    if (factor == 1)
        return;
    power *= factor;
    for (LeakagePoint& point : leakage)
        point.leakagePower *= factor;
}

std::vector<std::pair<double, double>> AreaPower::powerCurve() const
{
    std::vector<std::pair<double, double>> curve;
    for (const LeakagePoint& point : leakage)
        curve.emplace_back(point.temperature, point.leakagePower + power);
    return curve;
}

} // namespace Quorvane
