#pragma once

#include "Ventrix/Attributes/RegionAttribute.h"

#include <unordered_map>
#include <vector>

namespace Ventrix {

class CompositeRegion;
class CoolingNetworkNode;

/// A liquid loop: coolant leaves a heat exchanger, is split over the equipment downstream of it and returns.
class CoolingNetwork final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::CoolingNetwork;

    /// A heat exchanger or an equipment heat.
    struct Node {
        RegionAttributeType type = RegionAttributeType::None;
        int index = -1;

        bool operator==(const Node&) const = default;
    };

    /// Between two positions in `nodes`.
    struct Connection {
        int from = 0;
        int to = 0;
        float fraction = 0; ///< of the flow that leaves `from`

        bool operator==(const Connection&) const = default;
    };

    /// The coolant at one node.
    struct Coolant {
        float massFlow = 0;          ///< kg/s
        float inletTemperature = 0;  ///< °C
        float outletTemperature = 0; ///< °C
    };

    float fluidDensity = 0;      ///< kg/m³
    float fluidSpecificHeat = 0; ///< J/(kg K)
    std::vector<Node> nodes;
    std::vector<Connection> connections;

    CoolingNetwork() : RegionAttribute(listType, "CoolingNetwork") {}

    int settingsVersion() const override { return 1; }
    bool equals(const RegionAttribute& other) const override;
    void resolveReferences() override { build(); }

    /// Looks up the nodes; throws when one is no heat exchanger and no equipment heat.
    void build();
    void distributeFlows();
    /// One pass round the loop, which moves each source's inlet halfway to the temperature that returns to it.
    void propagateTemperatures();
    /// All zero for a node of another network.
    Coolant coolantAt(const CoolingNetworkNode& node) const;

protected:
    void describeSettings(Record r) override;

private:
    struct Station {
        CoolingNetworkNode* node = nullptr;
        std::vector<Connection> downstream;
        Coolant coolant;
    };

    bool joinsNodes(const Connection& connection) const;
    /// K
    float temperatureRise(float heat, float massFlow) const;

    std::vector<Station> stations_;
    std::unordered_map<const CoolingNetworkNode*, int> nodeNumbers_;
};

/// Once an outer iteration: a pass of every network, whose coolant then goes to its heat exchangers and equipment.
/// Those of the `objects` that are made of several pieces of equipment, such as cabinets, get the totals of these.
void updateCoolingNetworks(const AttributeLists& attributes, std::span<CompositeRegion* const> objects = {});

} // namespace Ventrix
