#include "Ventrix/Radiation/RayTracingViewFactorCalculator.h"

#include "RayTracing/MonteCarloExchangeFactorCalculator.h"
#include "Ventrix/LinearSolvers/Gpu/GpuDevice.h"
#include "Ventrix/Radiation/HeatRadiationSettings.h"
#include "Ventrix/Radiation/RadiationProgress.h"

#include <ostream>

namespace Ventrix {

namespace {

constexpr double smallestViewFactor = 1e-4;

RayTracing::RayTracerParams checkedParameters(const HeatRadiationSettings& settings)
{
    if (settings.minimumSamplesPerTriangle == 0)
        throw std::runtime_error("Minimum Samples Per Triangle is 0");
    if (settings.raysPerSample == 0)
        throw std::runtime_error("Number of Rays Per sample is 0");
    if (settings.requestedSamples == 0)
        throw std::runtime_error("Requested Number of Samples is 0");
    return {settings.minimumSamplesPerTriangle, settings.requestedSamples, settings.raysPerSample};
}

} // namespace

void RayTracingViewFactorCalculator::calculate(RadiationSurfaces& surfaces, const RadiationScene& scene,
                                               RadiationProgress& progress)
{
    if (!scene.geometry || scene.geometry->empty())
        return;
    const RayTracing::RayTracerGeometry& geometry = *scene.geometry;
    geometryBytes_ = geometry.sizeInBytes();

    RayTracing::MonteCarloExchangeFactorCalculator tracer(geometry, checkedParameters(settings_));
    // The rays are traced on the processor, and the message says so.
    tracer.stepCountCallback = [&](int count) { progress.start("Calculating radiation view factor on CPU...", count); };
    tracer.stepCallback = [&](int step) { progress.step(step); };
    tracer.cancelCallback = [&] { return progress.isCancelled(); };
    const bool complete = tracer.run();
    actualSamples_ = tracer.actualSamples();
    if (!complete)
        return;

    // The geometry's surfaces are matched to the radiation surfaces by their regions, where taking the i-th of each
    // for the same would hand a factor to the wrong surface should the two lists ever be ordered otherwise.
    std::vector<int> surfaceAt(geometry.getNumSurfaces(), -1);
    for (int i = 0; i < std::ssize(surfaces); ++i)
        if (geometry.containsRegionId(surfaces[i].regionIndex))
            surfaceAt[geometry.positionOf(surfaces[i].regionIndex)] = i;
    for (int from = 0; from < std::ssize(surfaceAt); ++from)
        for (const auto [to, factor] : tracer.exchangeFactors(from))
            if (factor > smallestViewFactor && surfaceAt[from] >= 0 && surfaceAt[to] >= 0)
                surfaces[surfaceAt[from]].viewFactors.set(surfaceAt[to], factor);
}

void RayTracingViewFactorCalculator::writeInfo(std::ostream& out) const
{
    constexpr double bytesPerMegabyte = 1 << 20;
    out << "\nUsing RayTracing\n\t Min Samples Per Triangle: " << settings_.minimumSamplesPerTriangle
        << "\n\t Number Of Area Based Samples: " << settings_.requestedSamples
        << "\n\t Actual Number Of Samples: " << actualSamples_ << "\n\tEstimated Geometry Size in Mb: "
        << static_cast<double>(geometryBytes_) / bytesPerMegabyte
        // The name of the calling thread's CUDA device, empty without one; the rays themselves are traced on the
        // processor, whose type the solver's log gives with the computer's details.
        << "\n\t GPU Used: " << getDeviceName() << "\n\t Optix Version: 0\n";
}

} // namespace Ventrix
