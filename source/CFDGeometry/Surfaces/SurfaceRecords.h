#pragma once

#include "CFDGeometry/Surfaces/MeshSurface.h"
#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"

#include <functional>
#include <stdexcept>

/// The pieces that the files of surfaces and mesh objects are made of. Failures throw `std::runtime_error`.
namespace CFDGeometry::SurfaceRecords {

void readFile(const std::string& path, std::string_view kind, const std::function<void(std::istream&)>& read);
void writeFile(const std::string& path, std::string_view kind, const std::function<void(std::ostream&)>& write);

// Text

/// Reads all the fields from the next line, or throws `error`.
template <class... Fields>
void scanNextLine(std::istream& stream, const char* error, Fields&... fields)
{
    if (Utilities::scanLine(CustomStreams::readLine(stream), fields...) < static_cast<int>(sizeof...(fields)))
        throw std::runtime_error(error);
}

/// A line that gives, after `words`, the number of items that follow.
template <class... Words>
std::size_t scanCount(std::istream& stream, const char* error, const Words&... words)
{
    int count = 0;
    scanNextLine(stream, error, words..., count);
    if (count < 0 || !CustomStreams::canHold(stream, count))
        throw std::runtime_error(error);
    return count;
}

/// The type line, the vertices and the number of faces.
void writeTextHead(std::ostream& stream, std::string_view typeLine, const MeshSurface& surface);
std::vector<Point> readTextVertices(std::istream& stream, const char* countError, const char* vertexError);

// Binary

[[noreturn]] void throwDamaged();
void writeCount(std::ostream& stream, std::size_t count);
/// The number of items that follow, each of at least `bytesEach` bytes.
std::size_t readCount(std::istream& stream, std::size_t bytesEach);

template <class T>
std::vector<T> readArray(std::istream& stream, std::size_t count)
{
    std::vector<T> values;
    if (!CustomStreams::readBinaryArray(stream, values, static_cast<std::int64_t>(count)))
        throwDamaged();
    return values;
}

template <class T>
void writeCountedArray(std::ostream& stream, const std::vector<T>& values)
{
    writeCount(stream, values.size());
    CustomStreams::writeBinaryArray(stream, values);
}

template <class T>
std::vector<T> readCountedArray(std::istream& stream)
{
    return readArray<T>(stream, readCount(stream, sizeof(T)));
}

/// A count of triples, then all their first components, all their second ones and all their third ones.
template <class Triple>
void writePlanes(std::ostream& stream, const std::vector<Triple>& triples)
{
    writeCount(stream, triples.size());
    for (int component = 0; component < 3; ++component)
        for (const Triple& triple : triples)
            CustomStreams::writeBinary(stream, triple[component]);
}

template <class Triple, class Component>
std::vector<Triple> readPlanes(std::istream& stream)
{
    const std::size_t count = readCount(stream, 3 * sizeof(Component));
    const auto planes = readArray<Component>(stream, 3 * count);
    std::vector<Triple> triples(count);
    for (std::size_t i = 0; i < count; ++i)
        triples[i] = {planes[i], planes[count + i], planes[2 * count + i]};
    return triples;
}

/// Throws unless every corner names a vertex.
void checkCorners(const MeshSurface& surface);

} // namespace CFDGeometry::SurfaceRecords
