#include "Ventrix/Attributes/Flow/FlowDevice.h"

namespace Ventrix {

FlowDevice::FlowDevice(std::string classWord) : RegionAttribute(listType, std::move(classWord)) {}

int FlowDevice::keepFaces(PointTest passes, std::vector<int>& faces, std::vector<int>& cells,
                          const FaceCentres& centreOf) const
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (!(this->*passes)(centreOf(faces[i])))
            continue;
        faces[kept] = faces[i];
        cells[kept] = cells[i];
        ++kept;
    }
    faces.resize(kept);
    cells.resize(kept);
    return static_cast<int>(kept);
}

int FlowDevice::keepFlowAreaFaces(std::vector<int>& faces, std::vector<int>& cells, const FaceCentres& centreOf) const
{
    return keepFaces(&FlowDevice::isInFlowArea, faces, cells, centreOf);
}

int FlowDevice::keepHubFaces(std::vector<int>& faces, std::vector<int>& cells, const FaceCentres& centreOf) const
{
    return keepFaces(&FlowDevice::isBlocked, faces, cells, centreOf);
}

int FlowDevice::keepOutsideFaces(std::vector<int>& faces, std::vector<int>& cells, const FaceCentres& centreOf) const
{
    return keepFaces(&FlowDevice::isOutside, faces, cells, centreOf);
}

} // namespace Ventrix
