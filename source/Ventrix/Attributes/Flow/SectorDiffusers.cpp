#include "Ventrix/Attributes/Flow/SectorDiffusers.h"

#include "Ventrix/Attributes/RecordLines.h"

#include <fmt/core.h>

#include <algorithm>
#include <tuple>

namespace Ventrix {
namespace {

Float3 turnedOutwards(const Float3& velocity, const Vector& outwards, double tangent)
{
    return toFloat3(toVector(velocity) + tangent * vectorLength(toVector(velocity)) * outwards);
}

} // namespace

bool SquareDiffuser::equals(const RegionAttribute& other) const
{
    using S = SquareDiffuser;
    return sameMembers(*this, other, &S::centre, &S::normal, &S::size, &S::hubSize, &S::spread) &&
           RegionAttribute::equals(other);
}

void SquareDiffuser::describeSettings(Record r)
{
    r.name(name, "Error reading square diffuser attribute name!\n");
    describeKeyedTriple(r, "Centre:", centre, "Error reading square diffuser centre!\n");
    describeKeyedTriple(r, "Normal:", normal, "Error reading square diffuser normal!\n");
    describeKeyedTriple(r, "LowCorner:", lowCorner, "Error reading square diffuser low corner!\n");
    r.scanned("Size=", "Error reading square diffuser size!\n", size);
    // The doubled blank is the solver's own wording of this message, kept as it is for whatever matches on it.
    r.scanned("HubSize=", "Error reading  square diffuser hub size!\n", hubSize);
    r.scanned("InnerSpreadAngle=", "Error reading square diffuser inner spread angle!\n", spread.inner);
    r.scanned("OuterSpreadAngle=", "Error reading square diffuser outer spread angle!\n", spread.outer);
    r.scanned("FlowSectorStatus:", "Error reading flow sector status!\n", sectorOpen);
}

void SquareDiffuser::initGeometry()
{
    const Vector diagonal = toVector(lowCorner) - toVector(centre);
    const Vector across = cross(toVector(normal), diagonal);
    toCorner_ = {diagonal, -across, -diagonal, across};
    for (int sector = 0; sector < 4; ++sector)
        outwards_[sector] = normalized(toCorner_[sector] + toCorner_[(sector + 1) % 4]);
}

std::optional<int> SquareDiffuser::openSectorAt(const Point& point) const
{
    const Vector offset = point - toVector(centre);
    for (int sector = 0; sector < 4 && offset != Vector{}; ++sector)
        if (sectorOpen[sector] && dot(toCorner_[sector], offset) >= 0 && dot(toCorner_[(sector + 1) % 4], offset) >= 0)
            return sector;
    return std::nullopt;
}

double SquareDiffuser::sizeAt(int sector, const Point& point) const
{
    return 2 * std::abs(dot(outwards_[sector], point - toVector(centre)));
}

Float3 SquareDiffuser::velocityAt(const Float3& uniformVelocity, int, const Point& point) const
{
    const auto sector = openSectorAt(point);
    if (!sector)
        return {};
    const double sizeHere = sizeAt(*sector, point);
    return turnedOutwards(uniformVelocity, outwards_[*sector],
                          sizeHere > 0 ? spread.tangentAt((sizeHere - hubSize) / 2, (size - hubSize) / 2) : 0);
}

float SquareDiffuser::flowArea() const
{
    return (size * size - hubSize * hubSize) * static_cast<float>(std::ranges::count(sectorOpen, true)) / 4;
}

bool SquareDiffuser::isInFlowArea(const Point& point) const
{
    const auto isInBand = [&](int sector) { return sizeAt(sector, point) >= hubSize && sizeAt(sector, point) <= size; };
    return isInBand(0) || isInBand(1);
}

bool SquareDiffuser::isInHub(const Point& point) const
{
    return std::max(sizeAt(0, point), sizeAt(1, point)) <= hubSize;
}

bool SquareDiffuser::isOutside(const Point& point) const
{
    return std::max(sizeAt(0, point), sizeAt(1, point)) > size;
}

bool RectangularDiffuser::equals(const RegionAttribute& other) const
{
    using R = RectangularDiffuser;
    const auto placeAndSides = [](const R& diffuser) {
        const auto corner = [&](int i) { return toVector(diffuser.corners[i]); };
        return std::tuple(corner(0) + corner(2), distance(corner(0), corner(1)), distance(corner(1), corner(2)));
    };
    return sameMembers(*this, other, &R::normal, &R::shortestHubSize, &R::spread) &&
           placeAndSides(*this) == placeAndSides(static_cast<const R&>(other)) && RegionAttribute::equals(other);
}

void RectangularDiffuser::describeSettings(Record r)
{
    r.name(name, "Error reading diffuser attribute name!\n");
    r.scanned("Normal:", "Error reading diffuser normal!\n", normal);
    for (int i = 0; i < 4; ++i)
        r.scanned(fmt::format("Corner_{}:", i), fmt::format("Error reading diffuser corner {}!\n", i), corners[i]);
    r.scanned("ShortestHubSize=", "Error reading diffuser hub size!\n", shortestHubSize);
    r.scanned("InnerSpreadAngle=", "Error reading diffuser inner spread angle!\n", spread.inner);
    r.scanned("OuterSpreadAngle=", "Error reading diffuser outer spread angle!\n", spread.outer);
    r.scanned("FlowSectorStatus:", "Error reading rectangular diffuser flow sector status!\n", sectorOpen);
}

void RectangularDiffuser::initGeometry()
{
    const Point centre = 0.5 * (toVector(corners[0]) + toVector(corners[2]));
    for (int i = 0; i < 4; ++i) {
        const Point from = toVector(corners[i]), to = toVector(corners[(i + 1) % 4]);
        const Point middle = 0.5 * (from + to);
        // Corners that enclose no area are refused as the model is set up: the sectors would have no apex, and the
        // directions of the air, divided by their distances, would be no numbers.
        if (from == to || middle == centre)
            throw std::runtime_error("The corners of a rectangular diffuser enclose no area.\n");
        edges_[i] = {middle, normalized(middle - centre), distance(from, to)};
    }
    bandWidth_ = (std::min(edges_[0].length, edges_[1].length) - shortestHubSize) / 2;
}

double RectangularDiffuser::distanceFromRim(const Point& point) const
{
    return std::min({edges_[0].distanceTo(point), edges_[1].distanceTo(point), edges_[2].distanceTo(point),
                     edges_[3].distanceTo(point)});
}

// The sectors are those of the apexes Q of the record: the short edges' triangles end where the long edges' hub ratio
// leaves a band of the hub's half width, so the nearest edge names the sector and the distance from the rim is the
// distance into the band. The spread grows across the band, from the inner angle at the hub to the outer at the rim:
// the record's divisor takes the other side for each sector (b for sectors 0 and 2, a for 1 and 3), by which the angle
// at the rim of a long edge's sector came to three times its rise, and at a short edge's to a third, on a 6 x 2 outlet.
Float3 RectangularDiffuser::velocityAt(const Float3& uniformVelocity, int, const Point& point) const
{
    constexpr double ridgeWidth = 1e-6; // m: there the air has no nearer side to turn to
    const double fromRim = distanceFromRim(point);
    for (int sector = 0; sector < 4; ++sector) {
        const Edge& edge = edges_[sector];
        if (!sectorOpen[sector] || edge.distanceTo(point) > fromRim)
            continue;
        if (edges_[(sector + 2) % 4].distanceTo(point) - fromRim <= 2 * ridgeWidth)
            return uniformVelocity;
        return turnedOutwards(uniformVelocity, edge.outwards, spread.tangentAt(bandWidth_ - fromRim, bandWidth_));
    }
    return {};
}

float RectangularDiffuser::flowArea() const
{
    double area = 0;
    for (int sector = 0; sector < 4; ++sector)
        if (sectorOpen[sector])
            area += (edges_[sector].length - bandWidth_) * bandWidth_;
    return static_cast<float>(area);
}

} // namespace Ventrix
