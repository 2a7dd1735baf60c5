#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"
#include "Ventrix/Regions/ConnectedModels.h"

#include <memory>

namespace Ventrix {

/// Stands for a component or a heat sink in fewer cells than its shape would need. It is attached to a composite
/// region, whose members it names by their positions. Its `name` is the word that tells its class in files.
class CompactThermalModel : public RegionAttribute, public CompactModelLayout {
public:
    static constexpr auto listType = RegionAttributeType::CompactThermalModel;

    /// The model that the next block of the section names. The stream stays where it is.
    static std::unique_ptr<CompactThermalModel> createForBlock(std::istream& in, int version);

    int settingsVersion() const override { return 10; }
    bool hasState() const override { return true; }
    bool hasHistory() const override { return true; }
    /// After each outer iteration.
    virtual void recordHistory() {}

protected:
    explicit CompactThermalModel(std::string classWord) : RegionAttribute(listType, std::move(classWord)) {}
};

/// A junction that is joined to a case and a board by the thermal resistances of those two faces.
class TwoResistor final : public CompactThermalModel {
public:
    int junctionRegionIndex = -1;
    int caseRegionIndex = -1;
    int boardRegionIndex = -1;

    // Mean temperatures, °C, kept by the solution matrix
    float junctionTemperature = 0;
    float caseTemperature = 0;
    float boardTemperature = 0;

    TwoResistor() : CompactThermalModel("TwoResistor") {}

    bool equals(const RegionAttribute& other) const override;
    Kind compactModelKind() const override { return Kind::TwoResistor; }
    std::vector<int> nodeMemberPositions() const override { return {caseRegionIndex, boardRegionIndex}; }

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;
};

/// A solid base that gives its heat to a porous region, the fins and the air between them, through one conductance.
class CompactHeatSink final : public CompactThermalModel {
public:
    float heatExchangeCoefficient = 0;     ///< W/K; off unless positive
    int heatExchangeCoefficientCurve = -1; ///< curve control: its multiplier over the air speed
    int solidRegionIndex = -1;
    int porousRegionIndex = -1;

    // Kept by the solution matrix
    float baseTemperature = 0;       ///< °C of the hottest cell of the base
    float coefficientCurveInput = 0; ///< the mean over the porous region
    float dissipatedHeat = 0;        ///< W

    CompactHeatSink() : CompactThermalModel("CompactHeatSink") {}

    bool equals(const RegionAttribute& other) const override;
    Kind compactModelKind() const override { return Kind::HeatSink; }

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;
};

} // namespace Ventrix
