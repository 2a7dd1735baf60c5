#pragma once

#include "Ventrix/Attributes/Flow/Annulus.h"
#include "Ventrix/Attributes/Flow/FlowDevice.h"
#include "Ventrix/Attributes/Flow/SpreadAngles.h"

namespace Ventrix {

/// A device that discharges through the ring around a hub.
class AnnularDevice : public FlowDevice {
public:
    Annulus face;

    float flowArea() const override { return face.area(); }
    bool isInFlowArea(const Point& point) const override { return face.contains(point); }
    bool isInHub(const Point& point) const override { return face.isInHub(point); }
    bool isOutside(const Point& point) const override { return face.isOutside(point); }

protected:
    using FlowDevice::FlowDevice;
};

/// Spreads its air outwards and swirls it about the axis.
class CircularDiffuser final : public AnnularDevice {
public:
    SpreadAngles spread;
    float swirlAngle = 0; ///< rad

    CircularDiffuser() : AnnularDevice("CircularDiffuser") {}
    Float3 velocityAt(const Float3& uniformVelocity, int faceIndex, const Point& point) const override;
    bool equals(const RegionAttribute& other) const override { return sameSettings(*this, other); }

protected:
    void describeSettings(Record r) override;
};

/// An axial fan whose air turns like a solid body: at the rate of a swirl number, or, with an efficiency curve, at the
/// rate that its pressure rise needs.
class SwirlingFan final : public AnnularDevice {
public:
    float swirlNumber = 0;
    int efficiencyCurve = -1; ///< over the flow
    bool clockwise = false;   ///< with an efficiency curve

    SwirlingFan() : AnnularDevice("SwirlingFan") {}
    void prepareProfile(const Float3& uniformVelocity) override;
    Float3 velocityAt(const Float3& uniformVelocity, int faceIndex, const Point& point) const override;
    bool hasFixedProfile() const override;
    void updateForRegion(const FixFlow* flow, const Environment* environment) override;
    Float3 velocityAtSpeed(float normalSpeed, int faceIndex, const Point& point) const override;
    bool equals(const RegionAttribute& other) const override;

protected:
    void describeSettings(Record r) override;

private:
    float swirlRate_ = 0; ///< rad/s
    bool followsEfficiency_ = false;
};

/// A radial or plug fan: it discharges outwards through a band around its axis. The first component of the region's
/// velocity is the radial speed.
class RadialFan final : public FlowDevice {
public:
    Float3 centre{};
    Float3 normal{};
    float diameter = 0;   ///< m
    float height = 0;     ///< of the band, m
    float swirlAngle = 0; ///< rad
    float axialAngle = 0; ///< rad

    RadialFan() : FlowDevice("RadialFan") {}
    Float3 velocityAt(const Float3& uniformVelocity, int faceIndex, const Point& point) const override;
    float flowArea() const override { return diameter * bandPi * height; }
    bool isInFlowArea(const Point& point) const override;
    bool equals(const RegionAttribute& other) const override { return sameSettings(*this, other); }

protected:
    void describeSettings(Record r) override;
};

} // namespace Ventrix
