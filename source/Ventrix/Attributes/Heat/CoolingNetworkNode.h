#pragma once

namespace Ventrix {

class CoolingNetwork;

/// What a cooling network sees of the heat exchangers and the equipment that it connects.
class CoolingNetworkNode {
public:
    /// Whether the node drives the coolant round the loop.
    virtual bool isSource() const = 0;
    /// kg/s; 0 unless it is a source.
    virtual float coolantMassFlow() const = 0;
    /// The heat, W, that it puts into coolant arriving at that temperature.
    virtual float networkHeat(float coolantTemperature) = 0;
    /// °C at the inlet of a source, else 0.
    virtual float coolantTemperature() const = 0;
    virtual void setNetworkIndex(int network) = 0;
    /// Null when it is on none.
    virtual CoolingNetwork* network() const = 0;

protected:
    ~CoolingNetworkNode() = default;
};

} // namespace Ventrix
