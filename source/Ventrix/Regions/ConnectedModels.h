#pragma once

#include "CFDGeometry/Vector.h"
#include "Ventrix/Attributes/RegionAttributeType.h"

#include <cstdint>
#include <optional>
#include <vector>

// What the regions read of the models that are solved beside the grid. Their attributes implement these interfaces.
namespace Ventrix {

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
    virtual NetworkBoundary networkBoundary() const { return {}; }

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

} // namespace Ventrix
