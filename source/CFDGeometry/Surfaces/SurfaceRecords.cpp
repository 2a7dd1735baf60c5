#include "CFDGeometry/Surfaces/SurfaceRecords.h"

#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"

#include <fmt/core.h>

namespace CFDGeometry::SurfaceRecords {

void readFile(const std::string& path, std::string_view kind, const std::function<void(std::istream&)>& read)
{
    FileSystem::KvifstreamBinary file(path);
    if (!file)
        throw std::runtime_error(fmt::format("Failed to open input {} file!\n", kind));
    read(file);
}

// The files of surfaces and mesh objects are written aside and take the old file's place only when whole (`commit`
// throws otherwise), where a stream opened on the old file would empty it first and leave it half written.
void writeFile(const std::string& path, std::string_view kind, const std::function<void(std::ostream&)>& write)
{
    FileSystem::OutputFile file(path);
    if (!file)
        throw std::runtime_error(fmt::format("Failed to open output {} file!\n", kind));
    write(file);
    file.commit();
}

void writeTextHead(std::ostream& stream, std::string_view typeLine, const MeshSurface& surface)
{
    stream << typeLine << "\nnV= " << surface.vertices.size() << '\n';
    for (const Point& vertex : surface.vertices)
        stream << vertex.x << "  " << vertex.y << "  " << vertex.z << '\n';
    stream << "nF= " << surface.faces.size() << '\n';
}

std::vector<Point> readTextVertices(std::istream& stream, const char* countError, const char* vertexError)
{
    CustomStreams::readLine(stream); // the type
    std::vector<Point> vertices(scanCount(stream, countError, Utilities::anyWord));
    for (Point& vertex : vertices)
        scanNextLine(stream, vertexError, vertex.x, vertex.y, vertex.z);
    return vertices;
}

void throwDamaged()
{
    throw std::runtime_error("Error reading mesh surface: the data is cut short or damaged\n");
}

void writeCount(std::ostream& stream, std::size_t count)
{
    CustomStreams::writeBinary(stream, static_cast<std::int32_t>(count));
}

std::size_t readCount(std::istream& stream, std::size_t bytesEach)
{
    std::int32_t count = 0;
    if (!CustomStreams::readBinary(stream, count) || count < 0 || !CustomStreams::canHold(stream, count, bytesEach))
        throwDamaged();
    return count;
}

void checkCorners(const MeshSurface& surface)
{
    for (const auto& face : surface.faces)
        for (const int vertex : face)
            CustomStreams::checkedIndex(vertex, surface.vertices.size(), "mesh surface vertex index");
}

} // namespace CFDGeometry::SurfaceRecords
