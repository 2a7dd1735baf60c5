#include "CFDGeometry/MeshObjects/SurfaceMeshObject.h"

#include "CFDGeometry/Surfaces/SurfaceRecords.h"
#include "CFDGeometry/Surfaces/TriangularMeshSurface.h"

namespace CFDGeometry {

using CustomStreams::peekLine;
using CustomStreams::readLine;
using SurfaceRecords::scanCount;
using SurfaceRecords::scanNextLine;
using Utilities::anyWord;

namespace {

std::unique_ptr<MeshSurface> surfaceOfType(std::string_view typeLine)
{
    if (typeLine == MeshSurface::typeLine)
        return std::make_unique<MeshSurface>();
    if (typeLine == TriangularMeshSurface::typeLine)
        return std::make_unique<TriangularMeshSurface>();
    throw std::runtime_error("Unrecognised mesh surface type!\n");
}

} // namespace

void ColouredMeshObject::writeHead(std::ostream& stream, std::string_view typeLine) const
{
    stream << typeLine << '\n' << name << "\nColor:";
    for (const int channel : colour_)
        stream << ' ' << channel;
    stream << '\n';
}

void ColouredMeshObject::readHead(std::istream& stream)
{
    readLine(stream); // the type
    name = readLine(stream);
    if (!peekLine(stream).starts_with("Color"))
        return;
    std::array<int, 4> channels{};
    scanNextLine(stream, "Error reading object color!\n", anyWord, channels[0], channels[1], channels[2], channels[3]);
    std::ranges::transform(channels, colour_.begin(), [](int channel) { return std::clamp(channel, 0, 255); });
}

std::ostream& RegionMeshObject::write(std::ostream& stream) const
{
    writeHead(stream, "Region Mesh Object");
    stream << elements.size() << '\n';
    for (const int element : elements)
        stream << ' ' << element << '\n';
    return stream;
}

void RegionMeshObject::read(std::istream& stream)
{
    readHead(stream);
    elements.resize(scanCount(stream, "Error reading number of region elements!\n"));
    for (int& element : elements)
        scanNextLine(stream, "Error reading region element index!\n", element);
}

RegionMeshObject& SurfaceMeshObject::addRegion(RegionMeshObject region)
{
    region.setParent(this);
    region.owner = this;
    return *regions.emplace_back(std::make_unique<RegionMeshObject>(std::move(region)));
}

std::unique_ptr<MeshObject> SurfaceMeshObject::clone() const
{
    auto copy = std::make_unique<SurfaceMeshObject>();
    static_cast<ColouredMeshObject&>(*copy) = *this;
    copy->surface = surface->clone();
    copy->solidId = solidId;
    for (const auto& region : regions)
        copy->addRegion(*region);
    return copy;
}

void SurfaceMeshObject::collectObjects(std::vector<MeshObject*>& list)
{
    MeshObject::collectObjects(list);
    for (const auto& region : regions)
        region->collectObjects(list);
}

void SurfaceMeshObject::extendMinCorner(Point& corner) const
{
    for (const Point& vertex : surface->vertices)
        corner = componentMin(corner, vertex);
}

void SurfaceMeshObject::extendMaxCorner(Point& corner) const
{
    for (const Point& vertex : surface->vertices)
        corner = componentMax(corner, vertex);
}

std::ostream& SurfaceMeshObject::write(std::ostream& stream) const
{
    writeHead(stream, typeLine);
    stream << "Number: " << number << '\n';
    if (solidId >= 0)
        stream << "SolidId: " << solidId << '\n';
    stream << "Closed: " << (surface->closed ? "Yes" : "No") << '\n';
    surface->writeText(stream);
    stream << "Regions\n" << regions.size() << '\n';
    for (const auto& region : regions)
        region->write(stream);
    return stream;
}

void SurfaceMeshObject::read(std::istream& stream)
{
    readHead(stream);
    if (peekLine(stream).starts_with("Number:"))
        scanNextLine(stream, "Error reading object number!\n", anyWord, number);
    if (peekLine(stream).starts_with("SolidId:"))
        scanNextLine(stream, "Error reading object solid id!\n", anyWord, solidId);
    const bool closed = peekLine(stream).starts_with("Closed:") && readLine(stream) == "Closed: Yes";

    surface = surfaceOfType(peekLine(stream));
    surface->readText(stream);
    surface->closed = closed;

    readLine(stream); // "Regions"
    clearRegions();
    for (std::size_t left = scanCount(stream, "Error reading number of mesh regions!\n"); left > 0; --left) {
        RegionMeshObject& region = addRegion();
        region.setParent(parent);
        region.read(stream);
    }
}

} // namespace CFDGeometry
