#pragma once

#include "Ventrix/FlowNetwork/FlowNetworkModel.h"

#include <memory>

namespace Ventrix {

/// Ties a liquid-cooled device to a network: the coolant enters it from one node, and leaves it into another.
class CWFlowNetworkModel : public FlowNetworkModelBase {
public:
    static constexpr auto listType = RegionAttributeType::CWFlowNetwork;

    std::size_t inletNode = FNSolver::noIndex;
    std::size_t inletPartnerNode = FNSolver::noIndex; ///< upstream of it
    std::size_t outletNode = FNSolver::noIndex;
    std::size_t outletSourceNode = FNSolver::noIndex; ///< upstream of it; takes the device's outlet temperature
    NetworkValue earlierInletTemp;

    // After the last network solve
    NetworkValue inletTemperature;
    NetworkValue outletTemperature;
    NetworkValue massFlowRate;

    /// The model of the class that the next record names.
    static std::unique_ptr<CWFlowNetworkModel> createForBlock(std::istream& in, int version);

    int settingsVersion() const override { return 4; }
    bool hasState() const override { return true; }
    bool equals(const RegionAttribute& other) const override;
    std::size_t networkNode() const override { return inletNode; }
    void updateCachedValues(std::ostream& log) override;

protected:
    CWFlowNetworkModel() : FlowNetworkModelBase(listType, "CWFlowNetwork") {}

    void describeHead(Record r, std::string_view className);
    void describeNodes(Record r);
    void describeEarlierInletTemp(Record r);
    void describeState(Record r) override;
};

/// A cooling unit: a valve shares the coolant between its coil and, if it has one, a bypass.
class CWFlowNetworkACUModel final : public CWFlowNetworkModel {
public:
    std::size_t coilFromNode = FNSolver::noIndex;
    std::size_t coilToNode = FNSolver::noIndex; ///< takes the coil's outlet temperature
    std::size_t bypassFromNode = FNSolver::noIndex;
    std::size_t bypassToNode = FNSolver::noIndex;
    double valveFraction = 0.5; ///< 1: all passes the coil

    NetworkValue coilMassFlowRate;

    bool equals(const RegionAttribute& other) const override;
    void updateCachedValues(std::ostream& log) override;
    /// Goes a tenth of the way to the position that the unit asks for.
    void moveValveTowards(float position);
    /// Scales the resistances of the coil and the bypass.
    void applyValve() const;

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

private:
    void describeValve(Record r);
};

/// A heat exchanger, liquid-cooled equipment or a cold plate.
class CWFlowNetworkHXModel final : public CWFlowNetworkModel {
protected:
    void describeSettings(Record r) override;
};

/// Gives a network the reading of one of the project's sensors.
class CWFlowNetworkSensorModel final : public CWFlowNetworkModel {
public:
    std::size_t networkSensorIndex = 0;
    std::size_t cfdSensorNumber = FNSolver::noIndex;

    void updateCachedValues(std::ostream&) override {}

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
