#include "Ventrix/Monitors/Aisle.h"

namespace Ventrix {
namespace {

void describeRack(AisleRack& rack, Record r)
{
    r.keyed("Number=", "rack number!", rack.number);
    r.keyed("CaptureIndex=", "capture index!", rack.captureIndex);
    std::size_t count = rack.regions.size();
    r.keyed("Regions", "rack regions", count);
    r.items(rack.regions, count, [&](int& region) { r.indented(6).keyed("", "rack region index!", region); });
}

} // namespace

void Aisle::describe(Record r)
{
    if (r.reading()) {
        const std::string type = r.readWholeLine();
        r.require(type.size() >= 5, "Error reading aisle type!\n");
        coldAisle = !type.starts_with("Hot");
    } else {
        r.indented(0).heading(coldAisle ? "Cold Aisle" : "Hot Aisle");
    }

    std::size_t count = racks.size();
    r.indented(2).keyed("Racks", "number of racks!", count);
    r.items(racks, count, [&](AisleRack& rack) { describeRack(rack, r); });

    count = coolerRegions.size();
    r.indented(2).keyed("CoolerRegions", "cooler regions", count);
    r.items(coolerRegions, count, [&](int& region) { r.keyed("", "cooler region index!", region); });
}

} // namespace Ventrix
