// The exchange area of two surfaces is G(i, j) = A(i) F(i, j), in m². Reciprocity makes it symmetric.

#include "RayTracing/MonteCarloExchangeFactorCalculator.h"

#include "RayTracing/TriangleScene.h"

#include <numbers>
#include <random>
#include <utility>

namespace RayTracing {

using namespace CFDGeometry;

namespace {

using Surface = RayTracerGeometry::Surface;

double fractionalPart(double value)
{
    return value - std::floor(value);
}

/// What the rays of one surface have found.
struct Estimate {
    double area = 0;
    double rays = 0;
    FactorMap exchangeAreas;

    double raysPerArea() const { return area > 0 ? rays / area : 0; }
};

/// Points and directions lie on lattices that are shifted at random: unbiased, and far more even than plain draws.
class Sampler {
public:
    Sampler(const RayTracerGeometry& geometry, std::uint64_t raysPerSample, const std::function<bool()>& isCancelled)
        : surfaces_(geometry.surfaces()), scene_(geometry), raysPerSample_(raysPerSample), isCancelled_(isCancelled),
          reached_(surfaces_.size())
    {
    }

    /// False on a cancel.
    bool sampleTriangle(const Triangle& triangle, std::uint64_t samples)
    {
        const double weight = triangleArea(triangle) / static_cast<double>(samples * raysPerSample_);
        const double shift = draw();
        for (std::uint64_t k = 0; k < samples; ++k) {
            if (isCancelled_ && isCancelled_())
                return false;
            const auto [u, v] = latticePoint(k, samples, shift);
            const Point onFarEdge = pointBetween(triangle.vertex1, triangle.vertex2, v);
            sendRays(pointBetween(triangle.vertex0, onFarEdge, std::sqrt(u)), triangle, weight);
        }
        return true;
    }

    /// What the triangles since the last call have reached of the surfaces that radiate.
    FactorMap takeExchangeAreas()
    {
        FactorMap areas;
        for (int j = 0; j < std::ssize(reached_); ++j)
            if (const double area = std::exchange(reached_[j], 0.0); area > 0 && surfaces_[j].emissivity != 0)
                areas.set(j, area);
        return areas;
    }

private:
    double draw() { return static_cast<double>(random_() >> 11) * 0x1p-53; }

    /// In the unit square.
    std::pair<double, double> latticePoint(std::uint64_t k, std::uint64_t count, double shift)
    {
        const auto position = static_cast<double>(k);
        return {(position + draw()) / static_cast<double>(count), fractionalPart(shift + position * std::numbers::phi)};
    }

    /// Points spread evenly over the unit disc, and lifted onto the hemisphere, follow the cosine law.
    void sendRays(const Point& origin, const Triangle& triangle, double weight)
    {
        const Vector& normal = triangle.normal;
        const Vector first = normalized(triangle.vertex1 - triangle.vertex0), second = cross(normal, first);
        const double shift = draw();
        for (std::uint64_t k = 0; k < raysPerSample_; ++k) {
            const auto [u, v] = latticePoint(k, raysPerSample_, shift);
            const double radius = std::sqrt(u), angle = 2 * std::numbers::pi * v;
            const Vector direction =
                radius * (std::cos(angle) * first + std::sin(angle) * second) + std::sqrt(1 - u) * normal;
            if (const int hit = scene_.trace(origin, normal, direction); hit >= 0)
                reached_[hit] += weight;
        }
    }

    const std::vector<Surface>& surfaces_;
    const TriangleScene scene_;
    const std::uint64_t raysPerSample_;
    const std::function<bool()>& isCancelled_;
    std::mt19937_64 random_;
    std::vector<double> reached_;
};

/// Each pair was estimated from both its ends: the end with the denser rays counts for more.
std::vector<FactorMap> pooledExchangeAreas(const std::vector<Estimate>& estimates)
{
    const int count = static_cast<int>(estimates.size());
    std::vector<FactorMap> incoming(count), pooled(count);
    for (int i = 0; i < count; ++i)
        for (const auto [j, area] : estimates[i].exchangeAreas)
            incoming[j].set(i, area);

    std::vector<double> hits(count);
    for (int i = 0; i < count; ++i) {
        const double density = estimates[i].raysPerArea();
        for (const auto [j, area] : estimates[i].exchangeAreas)
            hits[j] += area * density;
        for (const auto [j, area] : incoming[i])
            hits[j] += area * estimates[j].raysPerArea();
        for (int j = 0; j < count; ++j)
            if (hits[j] > 0)
                pooled[i].set(j, std::exchange(hits[j], 0.0) / (density + estimates[j].raysPerArea()));
    }
    return pooled;
}

/// Scales rows and columns alike, until each row again sums to what the surface's own rays have met.
void restoreRowSums(std::vector<FactorMap>& areas, const std::vector<Estimate>& estimates)
{
    constexpr int passes = 40;
    std::vector<double> targets, scales(areas.size());
    for (const Estimate& estimate : estimates)
        targets.push_back(estimate.exchangeAreas.sum());
    for (int pass = 0; pass < passes; ++pass) {
        for (std::size_t i = 0; i < areas.size(); ++i)
            scales[i] = targets[i] > 0 ? std::sqrt(targets[i] / areas[i].sum()) : 1;
        for (std::size_t i = 0; i < areas.size(); ++i)
            areas[i].scale([&](int j) { return scales[i] * scales[j]; });
    }
}

} // namespace

bool MonteCarloExchangeFactorCalculator::run()
{
    const std::vector<Surface>& surfaces = geometry_.surfaces();
    factors_.assign(surfaces.size(), {});
    actualSamples_ = 0;
    if (stepCountCallback)
        stepCountCallback(static_cast<int>(surfaces.size()));

    std::vector<Estimate> estimates(surfaces.size());
    double totalArea = 0;
    for (std::size_t i = 0; i < surfaces.size(); ++i)
        totalArea += estimates[i].area = surfaces[i].emissivity != 0 ? surfaces[i].surface.totalArea() : 0;

    Sampler sampler(geometry_, params_.raysPerSample, cancelCallback);
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        for (const Triangle& triangle : surfaces[i].surface.triangles) {
            const double area = triangleArea(triangle);
            if (!(estimates[i].area > 0 && area > 0))
                continue;
            const double byArea = std::round(static_cast<double>(params_.requestedSamples) * area / totalArea);
            const std::uint64_t samples = std::max(params_.minSamplesPerTriangle, static_cast<std::uint64_t>(byArea));
            if (!sampler.sampleTriangle(triangle, samples))
                return false;
            actualSamples_ += samples;
            estimates[i].rays += static_cast<double>(samples * params_.raysPerSample);
        }
        estimates[i].exchangeAreas = sampler.takeExchangeAreas();
        if (stepCallback)
            stepCallback(static_cast<int>(i + 1));
    }

    factors_ = pooledExchangeAreas(estimates);
    restoreRowSums(factors_, estimates);
    for (std::size_t i = 0; i < surfaces.size(); ++i)
        factors_[i].scale([&](int) { return 1 / estimates[i].area; });
    return true;
}

} // namespace RayTracing
