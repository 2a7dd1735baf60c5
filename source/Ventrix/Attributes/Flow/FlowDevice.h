#pragma once

#include "Ventrix/Attributes/Float3.h"
#include "Ventrix/Attributes/RegionAttribute.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Ventrix {

class Environment;
class FixFlow;

/// A device that discharges air through a face region: it gives the velocity profile, the open area and the outline.
/// Its name is the word of its class, by which the file's reader knows it.
class FlowDevice : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::FlowDevice;

    /// The centre of a face, m.
    using FaceCentres = std::function<Point(int face)>;

    /// The device that the next block of the flow device section names. The stream stays where it is.
    static std::unique_ptr<FlowDevice> createForBlock(std::istream& in);

    int settingsVersion() const override { return 5; }
    void resolveReferences() override { initGeometry(); }

    /// Derives what follows from the settings.
    virtual void initGeometry() {}
    /// Comes before the `velocityAt` of the faces, with the velocity that the region would have without the device.
    virtual void prepareProfile(const Float3& /*uniformVelocity*/) {}
    /// The velocity, m/s, at a face with that grid index whose cell has that centre.
    virtual Float3 velocityAt(const Float3& uniformVelocity, int face, const Point& centre) const = 0;
    /// m²
    virtual float flowArea() const = 0;

    /// True when the velocities may be scaled with the flow rate. Otherwise a new flow rate takes `updateForRegion`,
    /// with the attributes of the device's region, and then `velocityAtSpeed` for each face.
    virtual bool hasFixedProfile() const { return true; }
    virtual void updateForRegion(const FixFlow* /*flow*/, const Environment* /*environment*/) {}
    virtual Float3 velocityAtSpeed(float /*normalSpeed*/, int /*face*/, const Point& /*centre*/) const { return {}; }

    struct LogarithmicProfile {
        float referenceHeight; ///< m
        float roughnessLength; ///< m
    };
    /// Only a wind that follows the logarithmic law has one; it then sets the turbulence of the inlet.
    virtual std::optional<LogarithmicProfile> logarithmicProfile() const { return {}; }

    virtual bool isInFlowArea(const Point& /*point*/) const { return true; }
    virtual bool isInHub(const Point& /*point*/) const { return false; }
    /// Inside the outline, but closed to the air.
    virtual bool isBlocked(const Point& point) const { return isInHub(point); }
    virtual bool isOutside(const Point& /*point*/) const { return false; }

    // These cut a region's parallel lists of faces and cells down to the faces whose centres pass, and return their
    // number. The solver's own cut of a device's region to its outline is made in one pass with the other boundary
    // checks (BlockedBoundaries.cpp cutToOutline), by the same test of the face centres; these are the device's
    // interface for a caller that cuts one region alone. A hub or a closed sector is judged by the face's centre too,
    // not by its cell's, which lies half a cell off the plane in which the outline is drawn.
    int keepFlowAreaFaces(std::vector<int>& faces, std::vector<int>& cells, const FaceCentres& centreOf) const;
    int keepHubFaces(std::vector<int>& faces, std::vector<int>& cells, const FaceCentres& centreOf) const;
    int keepOutsideFaces(std::vector<int>& faces, std::vector<int>& cells, const FaceCentres& centreOf) const;

protected:
    explicit FlowDevice(std::string classWord);

private:
    using PointTest = bool (FlowDevice::*)(const Point&) const;
    int keepFaces(PointTest passes, std::vector<int>& faces, std::vector<int>& cells,
                  const FaceCentres& centreOf) const;
};

} // namespace Ventrix
