#include "Ventrix/Monitors/StatisticalData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Ventrix {

double LinearFit::normalisedDeviation() const
{
    const double deviation = count > 0 ? std::sqrt(sumOfSquares / static_cast<double>(count)) : 0.0;
    // Over the magnitude: a negative mean would make every scatter negative, and so let any item pass.
    return meanY != 0.0 ? deviation / std::abs(meanY) : deviation;
}

void StatisticalData::dropOldest()
{
    if (!samples_.empty())
        samples_.erase(samples_.begin());
}

StatisticalData::Sample StatisticalData::mean() const
{
    Sample sum;
    for (const Sample& sample : samples_) {
        sum.x += sample.x;
        sum.y += sample.y;
    }
    const auto count = static_cast<double>(std::max<std::size_t>(size(), 1));
    return {sum.x / count, sum.y / count};
}

LinearFit StatisticalData::fit() const
{
    const Sample centre = mean();
    LinearFit line{.meanY = centre.y, .count = size()};
    if (!samples_.empty()) {
        const auto [lowest, highest] = std::ranges::minmax(samples_, {}, &Sample::y);
        line.range = highest.y - lowest.y;
    }

    double sumXX = 0.0;
    double sumXY = 0.0;
    for (const Sample& sample : samples_) {
        sumXX += (sample.x - centre.x) * (sample.x - centre.x);
        sumXY += (sample.x - centre.x) * (sample.y - centre.y);
    }
    if (sumXX == 0.0) {
        line.slope = line.intercept = line.sumOfSquares = std::numeric_limits<double>::max();
        return line;
    }

    line.slope = sumXY / sumXX;
    line.intercept = centre.y - centre.x * line.slope;
    for (const Sample& sample : samples_) {
        const double distance = line.slope * sample.x + line.intercept - sample.y;
        line.sumOfSquares += distance * distance;
    }
    return line;
}

} // namespace Ventrix
