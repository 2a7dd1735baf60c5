#pragma once

#include "Ventrix/Regions/WeightedMean.h"

#include <optional>
#include <span>
#include <vector>

namespace Ventrix {

class ComputationalGrid;
class Environment;
class FaceLossLaw;
class FaceRegion;
class Monitor;
class Region;
class SolutionMatrix;
class Variable;
class VolumeRegion;

/// Turns a flow into a face's cell into an entry of the `BoundaryExchange`, and back.
int exchangeSign(const ComputationalGrid& grid, int face, int cell);

/// The solved fields that summaries are made from; a variable that the model lacks is null.
struct SummarySources {
    explicit SummarySources(const SolutionMatrix& solutionMatrix);

    const SolutionMatrix& matrix;
    const ComputationalGrid& grid;
    const Variable* temperature;
    const Variable* pressure;
    const Variable* cic;
    const Variable* humidity;
    std::span<Variable* const> concentrations;
    std::span<const float> density;
};

/// The air that enters and leaves one region. It is measured on this process, summed by a reduction that many regions
/// may share, and then written into a monitor.
class BoundarySummary {
public:
    /// Measures. The object must stay where it is until the reduction has run.
    BoundarySummary(const SummarySources& sources, const Region& region, Monitor& monitor, Mpi::Reduction& reduction);
    BoundarySummary(const BoundarySummary&) = delete;

    void finish() const;

private:
    enum class Kind { None, FixFlow, FixPressure, Passage, Volume };

    /// The air that moves one way. Sums are weighted with whatever the kind of region takes its means by.
    struct Stream {
        double massFlow = 0;   ///< kg/s
        double volumeFlow = 0; ///< m³/s
        WeightedRange temperature;
        double pressure = 0;
        double cic = 0;
        double moisture = 0;
        double moistMassFlow = 0; ///< of the faces that the moisture was taken at
        std::vector<double> concentrations;

        void reduceWith(Mpi::Reduction& reduction);
    };

    void addAir(Stream& stream, double massFlow, double density, double temperature) const;
    void addSpecies(Stream& stream, double weight, int cell) const;
    bool passesFilter(double temperature) const;
    double outsideDensity(int cell) const;
    std::optional<float> outsideValue(const Variable* variable) const;

    void measureFixFlow(const FaceRegion& region);
    void measureFixPressure(const FaceRegion& region);
    void measurePassage(const FaceRegion& region);
    void addExchangeFace(int face, int cell, double massFlux, double temperature);
    void addOpenFace(const FaceRegion& region, int face, int cell, const FaceLossLaw* law);
    void measureVolume(const VolumeRegion& region);

    void finishFixFlow() const;
    void finishCompactNetworkBoundary() const;
    void finishFixPressure() const;
    void finishPassage() const;
    void finishVolume() const;
    void storeFlows() const;
    void storeTemperatures(const Stream& stream, bool inflow) const;

    const SummarySources& sources_;
    const Region& region_;
    Monitor& monitor_;
    const Environment* environment_;
    double environmentDensity_ = 0;
    Kind kind_ = Kind::None;

    Stream in_, out_;
    Stream byArea_; ///< of a fixed flow, whose means are by area
    double densityByArea_ = 0;
    double pressureDrop_ = 0; ///< times area
    double resistanceArea_ = 0;
};

} // namespace Ventrix
