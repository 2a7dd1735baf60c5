#pragma once

#include <cstddef>
#include <vector>

namespace Ventrix {

/// A least-squares line. Where the x do not vary, its slope, intercept and sum of squares are the largest double.
struct LinearFit {
    double slope = 0.0;
    double intercept = 0.0;
    double sumOfSquares = 0.0; ///< of the distances from the line
    double range = 0.0;        ///< largest y minus smallest
    double meanY = 0.0;
    std::size_t count = 0;

    /// The root-mean-square distance from the line, over the magnitude of the mean unless that is 0.
    double normalisedDeviation() const;
};

/// A short run of (x, y) samples, oldest first.
class StatisticalData {
public:
    struct Sample {
        double x = 0.0;
        double y = 0.0;
    };

    void add(Sample sample) { samples_.push_back(sample); }
    void dropOldest();
    std::size_t size() const { return samples_.size(); }
    const Sample& newest() const { return samples_.back(); }

    Sample mean() const;
    LinearFit fit() const;

private:
    std::vector<Sample> samples_;
};

} // namespace Ventrix
