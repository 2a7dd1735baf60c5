#include "Ventrix/Attributes/Flow/IndexedFlowDevice.h"

namespace Ventrix {

void IndexedFlowDevice::describeSettings(Record r)
{
    r.name(name, "Error reading IndexedFlowDevice attribute name!\n");
    r.indented(2).named("FlowArea=", "IndexedFlowDevice flow area", area);
    int count = static_cast<int>(entries.size());
    r.indented(2).named("NumberOfEntries=", "IndexedFlowDevice number of entries", count);
    r.items(entries, std::max(count, 0),
            [&](int& face, Float3& direction) { r.keyed("", "IndexedFlowDevice direction vector", face, direction); });
}

Float3 IndexedFlowDevice::velocityAt(const Float3& uniformVelocity, int face, const Point&) const
{
    const auto entry = entries.find(face);
    return entry == entries.end() ? Float3{} : toFloat3(uniformVelocity[0] * toVector(entry->second));
}

void IndexedFlowDevice::saveState(const Renumbering& renumbering)
{
    savedEntries_ = std::exchange(entries, {});
    for (const auto& [face, direction] : savedEntries_)
        if (face >= 0 && face < std::ssize(renumbering.faces) && renumbering.faces[face] >= 0)
            entries[renumbering.faces[face]] = direction;
}

void IndexedFlowDevice::remapState(const Refinement& refinement)
{
    savedEntries_ = std::exchange(entries, {});
    for (const auto& [face, direction] : savedEntries_)
        for (const int child : refinement.faces.childrenOf(face))
            entries[child] = direction;
}

} // namespace Ventrix
