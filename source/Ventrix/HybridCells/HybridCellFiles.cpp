// The records of the hybrid cells, the surfaces that they were cut from, and the listing of the split faces.

#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/ProjectFileHeader.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/HybridCells/RecordLines.h"

#include <iomanip>

namespace Ventrix {

using namespace RecordLines;
using CustomStreams::HeaderForm;
using CustomStreams::ProjectFileHeader;
using CustomStreams::readLine;

namespace {

constexpr const char* fileType = "HybridCells";
constexpr int sinceSmallGaps = 2;
/// A text file is told by this whole key, not by its first two letters: a binary file's count can begin with the
/// bytes "nS" too.
constexpr std::string_view surfaceCountKey = "nSurfaces=";

bool startsWith(std::istream& in, std::string_view text)
{
    const CustomStreams::StreamMark mark(in);
    std::string found(text.size(), ' ');
    const bool matches = CustomStreams::readBinaryArray(in, found) && found == text;
    mark.rewind();
    return matches;
}

void writeLines(std::ostream& out, const char* key, const std::vector<int>& numbers)
{
    out << key << numbers.size() << '\n';
    for (const int number : numbers)
        out << number << '\n';
}

} // namespace

void HybridCellCntrl::readHybridCellsFile(const std::string& path)
{
    FileSystem::KvifstreamBinary file(path);
    require(!file.fail(), "Failed to open input file for hybrid cells!\n");
    const auto start = file.tellg();
    int version = ProjectFileHeader::readVersion(file, fileType, HeaderForm::Text);
    const bool isText = file.tellg() != start;
    if (!isText)
        version = ProjectFileHeader::readVersion(file, fileType, HeaderForm::Binary);

    constexpr const char* badCount = "Error reading number of hybrid cells!\n";
    hybridCells.assign(isText ? scanCount(file, badCount, word) : checked(file, binary<int>(file, badCount), badCount),
                       {});
    for (HybridCell& record : hybridCells)
        (record.*(isText ? &HybridCell::readText : &HybridCell::readBinary))(file, version, buildsOwnRegions());

    constexpr const char* badGapCount = "Error reading number of small gap hybrid cells!\n";
    if (version >= sinceSmallGaps && settings.eliminateTinyGaps)
        smallGapCells = isText ? scanNumbers(file, scanCount(file, badGapCount, word),
                                             "Error reading small gap hybrid cell index!\n")
                               : binaryNumbers(file, badGapCount);
    rebuildCellIndex();
}

void HybridCellCntrl::writeHybridCellsFile(const std::string& path) const
{
    FileSystem::OutputFile file(path);
    require(!file.fail(), "Failed to open output file for hybrid cells!\n");
    const bool isText = !settings.binaryOutput;
    ProjectFileHeader{fileType, HybridCell::fileVersion, isText ? HeaderForm::Text : HeaderForm::Binary}.write(file);
    if (isText)
        file << std::scientific << std::setprecision(15) << "Cells= " << hybridCells.size() << '\n';
    else
        CustomStreams::writeBinary(file, static_cast<int>(hybridCells.size()));
    for (const HybridCell& record : hybridCells)
        (record.*(isText ? &HybridCell::writeText : &HybridCell::writeBinary))(file);
    if (settings.eliminateTinyGaps && isText)
        writeLines(file, "SGCells= ", smallGapCells);
    else if (settings.eliminateTinyGaps)
        writeBinaryNumbers(file, smallGapCells);
    file.commit();
}

void HybridCellCntrl::readObjectSurfaces(const std::string& path)
{
    FileSystem::KvifstreamBinary file(path);
    require(!file.fail(), "Failed to open input file for object surface!\n");
    const bool isText = startsWith(file, surfaceCountKey);
    constexpr const char* badCount = "Error reading number of triangular mesh surfaces!\n";
    objectSurfaces.assign(
        isText ? scanCount(file, badCount, word) : checked(file, binary<int>(file, badCount), badCount), {});
    for (TriangularMeshSurface& surface : objectSurfaces)
        (surface.*(isText ? &TriangularMeshSurface::readText : &TriangularMeshSurface::readRaw))(file);
    if (settings.useHybridCellRegions)
        return;
    if (isText)
        readLine(file);
    // A list cut short is refused, where reading on would leave the surfaces past the cut with the object (0, 0),
    // which names no region: the cells that they cut would be given to no object, and the run would go on without a
    // word of the damage.
    objectSurfaceIds.resize(objectSurfaces.size());
    require(CustomStreams::readBinaryArray(file, objectSurfaceIds), "Error reading the objects of the surfaces!\n");
}

void HybridCellCntrl::writeObjectSurfaces(const std::string& path) const
{
    FileSystem::OutputFile file(path);
    const bool isText = !settings.binaryOutput;
    require(!file.fail(), isText ? "Failed to open output file for triangular mesh surfaces!\n"
                                 : "Failed to open output file for object surface!\n");
    if (isText)
        file << std::scientific << std::setprecision(15) << surfaceCountKey << ' ' << objectSurfaces.size() << '\n';
    else
        CustomStreams::writeBinary(file, static_cast<int>(objectSurfaces.size()));
    for (const TriangularMeshSurface& surface : objectSurfaces)
        if (isText)
            surface.writeText(file);
        else
            surface.writeRaw(file);
    if (!settings.useHybridCellRegions) {
        file << (isText ? "Surface IDs: \n" : "");
        CustomStreams::writeBinaryArray(file, objectSurfaceIds);
    }
    file.commit();
}

void HybridCellCntrl::readSplitFaces(const std::string& path)
{
    FileSystem::Kvifstream file(path);
    if (!file)
        return;
    readLine(file);
    readLine(file);
    int unused = 0;
    for (std::vector<SplitFace>& faces : splitFaces) {
        faces.assign(scanCount(file, "Error reading number of split faces!\n", word, unused, word, word, word, word),
                     {});
        readLine(file);
        for (SplitFace& split : faces)
            scan(file, "Error reading split face data!\n", word, split.face, word, split.newFace, word, split.lowCell,
                 word, split.highCell, word, split.area);
        readLine(file);
    }
    readLine(file);
    extendedFaces.assign(scanCount(file, "Error reading number of extended faces!\n", word, word, word, word), {});
    readLine(file);
    for (auto& [face, fraction] : extendedFaces)
        scan(file, "Error reading data for extended faces!\n", word, face, word, unused, word, unused, word, fraction);
    if (splitFaceCount() == 0)
        return;
    readLine(file);
    highLowFaces = scanNumbers(file, scanCount(file, "Error reading number of h-l faces!\n", word, word, word, word),
                               "Error reading h-l face index!\n");
    readLine(file);
    duplicateSets.assign(scanCount(file, "Error reading number of duplicate sets!\n", word, word, word, word), {});
    for (std::vector<int>& set : duplicateSets)
        set = scanNumbers(file, scanCount(file, "Error reading number of duplicate set size!\n", word, word),
                          "Error reading duplicate set face index!\n");
}

void HybridCellCntrl::writeSplitFaces(const std::string& path, const ComputationalGrid& faceGrid) const
{
    // A listing that cannot be written stops the build: the solve would read no split faces, and take the stair
    // steps for the surfaces.
    FileSystem::OutputFile file(path);
    require(!file.fail(), "Failed to open output file for split faces!\n");
    // "Splited" is kept as the listings of every earlier build spell it, so that one listing reads like another.
    file << "Splited Faces: \n\n";
    for (int dir = 0; dir < 3; ++dir) {
        file << "Dir= " << dir << "  Number Of Splited Faces= " << splitFaces[dir].size() << "\n\n";
        for (const SplitFace& split : splitFaces[dir])
            file << "Face= " << split.face << " NewFace= " << split.newFace << " lCell= " << split.lowCell
                 << " hCell= " << split.highCell << " Area= " << split.area << '\n';
        file << '\n';
    }
    file << "\nNumber Of Extended Faces= " << extendedFaces.size() << "\n\n";
    for (const auto& [face, fraction] : extendedFaces)
        file << "Face= " << face << " lCell= " << faceGrid.faceCell(face, lowSide)
             << " hCell= " << faceGrid.faceCell(face, highSide) << " OAF= " << fraction << '\n';
    writeLines(file, "\nNumber Of H-L Faces= ", highLowFaces);
    file << "\nNumber Of Duplicate Sets= " << duplicateSets.size() << '\n';
    for (const std::vector<int>& set : duplicateSets)
        writeLines(file, "Set size= ", set);
    file.commit();
}

void HybridCellCntrl::checkIndices() const
{
    using CustomStreams::checkedIndex;
    const int cells = grid().cellCount();
    for (const HybridCell& record : hybridCells) {
        checkedIndex(record.cell, cells, "hybrid cell index");
        checkedIndex(std::int64_t{record.otherPartCell} + 1, cells + 1, "other part cell index");
        checkedIndex(record.surface, objectSurfaces.size(), "hybrid cell surface index");
        for (const int triangle : record.triangles)
            checkedIndex(triangle, objectSurfaces[record.surface].faces.size(), "hybrid cell triangle index");
    }
    for (const int cell : smallGapCells)
        checkedIndex(cell, cells, "small gap hybrid cell index");
    for (const auto& [face, fraction] : extendedFaces)
        checkedIndex(face, grid().faceCount(), "data for extended faces");

    int firstNew = -1, position = 0;
    for (const std::vector<SplitFace>& faces : splitFaces)
        for (const SplitFace& split : faces) {
            firstNew = position == 0 ? split.newFace : firstNew;
            require(split.newFace == firstNew + position++ && split.face >= -1 && split.face < firstNew &&
                        (firstNew == grid().faceCount() || firstNew + splitFaceCount() == grid().faceCount()),
                    "Wrong split face position!\n");
            // A rank's copy keeps a face at the edge of its halo, whose far cell it does not hold; but not one without
            // either of its cells.
            for (const int cell : {split.lowCell, split.highCell})
                checkedIndex(std::int64_t{cell} + 1, cells + 1, "split face data");
            require(split.lowCell >= 0 || split.highCell >= 0, "A split face joins no cell that this process holds!\n");
        }
    for (const int face : highLowFaces)
        checkedIndex(face, firstNew + position, "h-l face index");
    for (const std::vector<int>& set : duplicateSets)
        for (const int face : set)
            checkedIndex(face, firstNew + position, "duplicate set face index");
}

} // namespace Ventrix
