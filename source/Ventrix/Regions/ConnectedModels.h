#pragma once

#include "CFDGeometry/Vector.h"
#include "Ventrix/Attributes/RegionAttributeType.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// What the regions read of the models that are solved beside the grid. Their attributes implement these interfaces.
namespace Ventrix {

class FaceRegion;
class Region;

/// What a flow network has worked out for one of its boundaries. A result is absent until it is valid.
struct NetworkBoundary {
    /// The values are stored in files.
    enum class Connection { Domain = 0, CompactModel = 1 };

    Connection connection = Connection::Domain;
    std::optional<double> flow; ///< m³/s
    std::optional<double> pressure;
    std::optional<double> temperature;
    CFDGeometry::Vector flowDirection;
    CFDGeometry::Vector referenceDirection; ///< the normal of the boundary
    double density = 0;                     ///< kg/m³
    double specificHeat = 0;                ///< J/(kg K)
    double area = 0;                        ///< m²
};

/// An attribute that ties a region to an air or a coolant network.
class NetworkConnection {
public:
    virtual std::uint64_t networkIndex() const = 0;
    /// The node that stands for the region.
    virtual std::size_t networkNode() const = 0;
    /// The fraction of the region that may be blocked.
    virtual double blockageLimit() const = 0;

    // Of a boundary
    virtual NetworkBoundary networkBoundary() const { return {}; }
    /// kg/s into the model, where the network's fixed flows decide it.
    virtual std::optional<double> estimateBoundaryFlow() const { return {}; }
    /// These nodes of its network, in groups whose pressures act on each other.
    virtual std::vector<std::vector<std::size_t>> pressureLinkedNodes(std::span<const std::size_t>) const { return {}; }
    /// Whether the network ties its pressure to one that is given elsewhere.
    virtual bool feelsAnotherPressure() const { return false; }

protected:
    ~NetworkConnection() = default;
};

/// The attribute of a compact thermal model.
class CompactModelLayout {
public:
    enum class Kind { TwoResistor, GenericResistor, HeatSink, Other };

    virtual Kind compactModelKind() const = 0;
    /// Node by node: the positions of the faces of a network or a two-resistor model among the members of its composite
    /// region.
    virtual std::vector<int> nodeMemberPositions() const { return {}; }

protected:
    ~CompactModelLayout() = default;
};

/// `type` is `FlowNetwork` or `CWFlowNetwork`. These give nothing for a region without such an attribute.
const NetworkConnection* networkConnectionOf(const Region& region, RegionAttributeType type);
std::optional<NetworkBoundary> networkBoundaryOf(const Region& region);
const CompactModelLayout* compactModelOf(const Region& region);

/// Boundaries of networks, sorted by network, in groups whose pressures act on each other.
std::vector<std::vector<FaceRegion*>> pressureLinkedBoundaries(std::span<FaceRegion* const> boundaries);

} // namespace Ventrix
