#include "CFDGeometry/Surfaces/StlFile.h"

#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"

#include <fmt/core.h>

#include <limits>

namespace CFDGeometry {
namespace {

void writeVector(std::ostream& file, const char* keyword, const Vector& v)
{
    file << fmt::format("{} {:g} {:g} {:g}\n", keyword, v.x, v.y, v.z);
}

std::string nextWord(std::istream& file)
{
    std::string word;
    file >> word;
    return word;
}

/// The keyword before the numbers is not compared.
Vector readVector(std::istream& file)
{
    Vector v;
    nextWord(file);
    file >> v.x >> v.y >> v.z;
    return v;
}

/// "endloop" may be written "end loop", and so on.
void skipClosingWord(std::istream& file)
{
    if (nextWord(file) == "end")
        nextWord(file);
}

} // namespace

// Written aside and put in the place of the old file only when whole, so that a full disk or a failed write leaves
// the old file as it was and is reported by the same error as a file that cannot be made.
void writeStlFile(const TriangleSurface& surface, const std::string& path)
{
    FileSystem::OutputFile file(path);
    file << "solid surface\n";
    for (const Triangle& triangle : surface.triangles) {
        writeVector(file, "  facet normal", triangle.normal);
        file << "    outer loop \n";
        for (const Point& corner : triangle.corners())
            writeVector(file, "      vertex", corner);
        file << "    endloop\n  endfacet\n";
    }
    file << "endsolid surface\n";
    if (!file.tryCommit())
        throw std::runtime_error("Cannot write STL file");
}

void readStl(TriangleSurface& surface, const std::string& path)
{
    FileSystem::Kvifstream file(path);
    if (nextWord(file) != "solid")
        return;
    file.ignore(std::numeric_limits<std::streamsize>::max(), '\n');

    for (auto word = nextWord(file); word == "facet" || word == "FACET"; word = nextWord(file)) {
        const Vector normal = readVector(file);
        nextWord(file); // outer
        nextWord(file); // loop
        const Triangle triangle{readVector(file), readVector(file), readVector(file), normal};
        if (!file)
            return;
        surface.triangles.push_back(triangle);
        skipClosingWord(file);
        skipClosingWord(file);
    }
}

} // namespace CFDGeometry
