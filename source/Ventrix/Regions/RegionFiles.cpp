// The files of the region control: the tree, its attributes, and the per-face and per-cell fields.
//
// Every file is written aside and put in place when it is whole, and a file that cannot be written is an error, also
// for the fields: a result written silently nowhere would be missed only when a later run reads the one before it. A
// tree that fails to read is built aside too, so that the control keeps the tree it had rather than the part read.

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Materials/CompositeMaterial.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Store/ProjectFileHeader.h"

#include <algorithm>
#include <stdexcept>

namespace Ventrix {

using CustomStreams::readBinary;
using CustomStreams::readBinaryArray;
using CustomStreams::writeBinary;
using CustomStreams::writeBinaryArray;
using FileSystem::KvifstreamBinary;
using FileSystem::OutputFile;

namespace {

using FaceArray = std::vector<float> FaceRegion::*;

constexpr const char* cannotWriteRegions = "Failed to open output region file!\n";
constexpr const char* cannotReadRegions = "Failed to open region file!\n";
constexpr int sinceThreeMaterialAxes = 2;

void requireOpen(const std::ios& file, const char* error)
{
    if (!file)
        throw std::runtime_error(error);
}

void requireKnownVersion(int version)
{
    if (version > regionsFileVersion)
        throw std::runtime_error("Regions file is from a newer version of the software - cannot load CFD Project");
}

void requireSize(std::size_t size, const Region& region, const std::string& field)
{
    if (size != static_cast<std::size_t>(region.GetNumberOfLocalItems()))
        throw std::runtime_error("Inconsistent region " + field + " field size! Failed to write region " + field +
                                 " field\n");
}

void writeCount(std::ostream& out, std::size_t count)
{
    writeBinary(out, static_cast<std::int32_t>(count));
}

/// Whether the next number of the file is the one expected.
bool readExpected(std::istream& in, std::size_t expected)
{
    std::int32_t stored = -1;
    return readBinary(in, stored) && stored >= 0 && static_cast<std::size_t>(stored) == expected;
}

/// A number that names the region, its count of faces, and a value for each.
void writeFaceRecord(std::ostream& out, int number, const FaceRegion& region, FaceArray array, const char* field)
{
    requireSize((region.*array).size(), region, field);
    writeBinary(out, number);
    writeCount(out, region.faces.size());
    writeBinaryArray(out, region.*array);
}

void writeFaceRecords(std::ostream& out, std::span<FaceRegion* const> regions, FaceArray array, const char* field)
{
    writeCount(out, regions.size());
    for (const FaceRegion* region : regions)
        writeFaceRecord(out, region->index, *region, array, field);
}

/// What follows the number in such a record. The array must have its size already, and is not changed by a failure.
bool readFaceValues(std::istream& in, FaceRegion& region, FaceArray array)
{
    std::vector<float> values((region.*array).size());
    if (values.size() != region.faces.size() || !readExpected(in, values.size()) || !readBinaryArray(in, values))
        return false;
    std::ranges::copy(values, (region.*array).begin());
    return true;
}

/// The face region whose number comes next; null when it names none.
FaceRegion* readFaceRegion(std::istream& in, const RegionCntrl& regions)
{
    std::int32_t number = -1;
    Region* region = readBinary(in, number) ? regions.region(number) : nullptr;
    return region ? region->asFace() : nullptr;
}

/// A count, and that many calls of `readRecord`.
template <class ReadRecord>
bool readRecords(std::istream& in, ReadRecord readRecord)
{
    std::int32_t count = -1;
    if (!readBinary(in, count) || count < 0)
        return false;
    for (int i = 0; i < count; ++i)
        if (!readRecord())
            return false;
    return true;
}

/// The frame of the per-cell files: the number of regions, then for each its count of cells and, if any, their data.
template <class WriteCells>
void writeCellRecords(std::ostream& out, std::span<VolumeRegion* const> regions, WriteCells writeCells)
{
    writeCount(out, regions.size());
    for (const VolumeRegion* region : regions) {
        writeCount(out, region->cells.size());
        if (!region->IsEmpty())
            writeCells(*region);
    }
}

template <class ReadCells>
bool readCellRecords(std::istream& in, std::span<VolumeRegion* const> regions, ReadCells readCells)
{
    std::int32_t count = 0;
    if (!readBinary(in, count))
        return false;
    if (count <= 0)
        return true;
    return static_cast<std::size_t>(count) == regions.size() && std::ranges::all_of(regions, [&](VolumeRegion* region) {
               return readExpected(in, region->cells.size()) && (region->IsEmpty() || readCells(*region));
           });
}

} // namespace

// The tree ------------------------------------------------------------------------------------------------------------

void RegionCntrl::writeRegionsText(const std::string& path) const
{
    OutputFile file(path);
    requireOpen(file, cannotWriteRegions);
    ProjectFileHeader{"Regions", regionsFileVersion, HeaderForm::Text}.write(file);
    topRegion_->Write(file);
    file.commit();
}

void RegionCntrl::readRegionsText(const std::string& path)
{
    FileSystem::Kvifstream file(path);
    requireOpen(file, cannotReadRegions);
    ProjectFileHeader header{.form = HeaderForm::Text};
    if (!header.read(file))
        throw std::runtime_error("Regions file has invalid file header - cannot load CFD Project");
    requireKnownVersion(header.version);

    CustomStreams::readLine(file); // the class of the top region
    auto top = std::make_unique<CompositeRegion>();
    top->Read(file, header.version);
    top->UpdateActive();
    replaceTopRegion(std::move(top));
}

void RegionCntrl::writeRegionsBinary(const std::string& path) const
{
    OutputFile file(path);
    requireOpen(file, cannotWriteRegions);
    ProjectFileHeader{"Regions", regionsFileVersion, HeaderForm::Binary}.write(file);
    topRegion_->WriteBinary(file);
    file.commit();
}

void RegionCntrl::readRegionsBinary(const std::string& path)
{
    KvifstreamBinary file(path);
    requireOpen(file, cannotReadRegions);
    ProjectFileHeader header{.form = HeaderForm::Binary};
    const bool hasHeader = header.read(file);
    const int version = hasHeader ? header.version : 0;
    requireKnownVersion(version);

    // The class of the top region: a tag, or in a file without a header the length of a word and the word.
    std::int32_t tagOrLength = 0;
    std::string word;
    if (!readBinary(file, tagOrLength) || (!hasHeader && !readBinaryArray(file, word, tagOrLength)))
        throw std::runtime_error("Regions file has invalid file header - cannot load CFD Project");

    auto top = std::make_unique<CompositeRegion>();
    top->ReadBinary(file, version);
    top->UpdateActive();
    replaceTopRegion(std::move(top));
}

void RegionCntrl::writeBoundaries(const std::string& path, bool zipped) const
{
    using CustomStreams::stripCarriageReturns;
    OutputFile file(path, OutputFile::zippedIf(zipped));
    requireOpen(file, "Failed to open output file for boundaries!\n");

    const auto hasAttributes = [](const Region* region) { return !region->attributes().empty(); };
    file << "Boundaries " << std::ranges::count_if(allRegions, hasAttributes) << '\n';
    for (const Region* listed : allRegions) {
        if (!hasAttributes(listed))
            continue;
        file << "  Region " << listed->index << "\n  " << stripCarriageReturns(listed->name) << '\n';
        file << "    Attributes " << listed->attributes().size() << '\n';
        for (const RegionAttribute* attribute : listed->attributes())
            file << "      " << regionAttributeTypeName(attribute->typeCode) << ' ' << attribute->index << "\n      "
                 << stripCarriageReturns(attribute->name) << '\n';
    }
    file.commit();
}

// Per-face fields -----------------------------------------------------------------------------------------------------

void RegionCntrl::writeRegionTemperatures(const std::string& path) const
{
    OutputFile file(path);
    writeFaceRecords(file, blockedFaceRegions, &FaceRegion::faceTemperatures, "temperature");
    file.commit();
}

bool RegionCntrl::readRegionTemperatures(const std::string& path)
{
    KvifstreamBinary file(path);
    if (!readExpected(file, blockedFaceRegions.size()))
        return false;
    for (FaceRegion* blocked : blockedFaceRegions) {
        if (!readExpected(file, blocked->index) || !readFaceValues(file, *blocked, &FaceRegion::faceTemperatures))
            return false;
        blocked->radiationFlag = false;
    }
    return true;
}

int RegionCntrl::regionValueCount(bool includeAll) const
{
    return static_cast<int>(thinSolidSides(includeAll).size());
}

void RegionCntrl::writeRegionHeatFluxes(const std::string& path, HeatFluxSelection selection) const
{
    OutputFile file(path);
    writeFaceRecords(file, thinSolidSides(selection.includeAll), &FaceRegion::faceValues, "heat flux");
    if (selection.withBlocked)
        writeFaceRecords(file, blockedAndEnvironmentFaces(), &FaceRegion::faceValues, "heat flux");
    file.commit();
}

bool RegionCntrl::readRegionHeatFluxes(const std::string& path)
{
    KvifstreamBinary file(path);
    const auto readSection = [&](bool thinSolids) {
        return readRecords(file, [&] {
            FaceRegion* face = readFaceRegion(file, *this);
            if (!face || !readFaceValues(file, *face, &FaceRegion::faceValues))
                return false;
            face->radiationFlag = face->radiationFlag || thinSolids;
            return true;
        });
    };
    return readSection(true) && (file.peek() == std::char_traits<char>::eof() || readSection(false));
}

void RegionCntrl::writeRegionRadiationFluxes(const std::string& path) const
{
    std::vector<FaceRegion*> radiating = faceRegions;
    std::erase_if(radiating, [](const FaceRegion* region) { return region->faceRadiationValues.empty(); });
    OutputFile file(path);
    writeFaceRecords(file, radiating, &FaceRegion::faceRadiationValues, "radiation flux");
    file.commit();
}

bool RegionCntrl::readRegionRadiationFluxes(const std::string& path)
{
    KvifstreamBinary file(path);
    return readRecords(file, [&] {
        FaceRegion* face = readFaceRegion(file, *this);
        if (face)
            face->faceRadiationValues.resize(face->faces.size());
        return face && readFaceValues(file, *face, &FaceRegion::faceRadiationValues);
    });
}

int RegionCntrl::boundarySourceValueCount() const
{
    return static_cast<int>(resistorNetworkFaces().size());
}

void RegionCntrl::writeRegionBoundarySources(const std::string& path) const
{
    const auto nodeFaces = resistorNetworkFaces();
    if (nodeFaces.empty())
        return;
    OutputFile file(path);
    writeCount(file, nodeFaces.size());
    for (const auto& [position, face] : nodeFaces)
        writeFaceRecord(file, position, *face, &FaceRegion::faceBoundarySources, "boundary source");
    file.commit();
}

bool RegionCntrl::readRegionBoundarySources(const std::string& path)
{
    const auto nodeFaces = resistorNetworkFaces();
    if (nodeFaces.empty())
        return false;
    KvifstreamBinary file(path);
    std::int32_t storedCount = 0;
    return readBinary(file, storedCount) && std::ranges::all_of(nodeFaces, [&](const auto& node) {
               return readExpected(file, node.first) &&
                      readFaceValues(file, *node.second, &FaceRegion::faceBoundarySources);
           });
}

void RegionCntrl::writeRegionEnvironmentFields(const std::string& path) const
{
    const auto hasEnvironments = [](const FaceRegion* face) { return !face->faceEnvironments.empty(); };
    const std::size_t count = std::ranges::count_if(blockedFaceRegions, hasEnvironments);
    if (count == 0)
        return;

    OutputFile file(path);
    ProjectFileHeader{"Region Environment Fields", 1, HeaderForm::Binary}.write(file);
    writeCount(file, count);
    for (std::size_t position = 0; position < blockedFaceRegions.size(); ++position) {
        const FaceRegion& face = *blockedFaceRegions[position];
        if (!hasEnvironments(&face))
            continue;
        std::vector<std::int32_t> numbers(face.faces.size(), -1);
        for (std::size_t i = 0; i < std::min(numbers.size(), face.faceEnvironments.size()); ++i)
            if (face.faceEnvironments[i])
                numbers[i] = face.faceEnvironments[i]->index;
        writeCount(file, position);
        writeBinary(file, face.index);
        writeCount(file, numbers.size());
        writeBinaryArray(file, numbers);
    }
    file.commit();
}

bool RegionCntrl::readRegionEnvironmentFields(const std::string& path, const AttributeContext& attributes)
{
    KvifstreamBinary file(path);
    return ProjectFileHeader{.form = HeaderForm::Binary}.read(file) && readRecords(file, [&] {
               std::int32_t position = 0;
               FaceRegion* face = readBinary(file, position) ? readFaceRegion(file, *this) : nullptr;
               if (!face || !face->IsBlocked() || face->IsFlowBoundary())
                   return false;
               std::vector<std::int32_t> numbers(face->faces.size());
               if (!readExpected(file, numbers.size()) || !readBinaryArray(file, numbers))
                   return false;
               face->AllocateFaceEnvironments();
               std::ranges::transform(numbers, face->faceEnvironments.begin(),
                                      [&](int number) { return attributes.find<Environment>(number); });
               return true;
           });
}

void RegionCntrl::writeOpenAreaFractions(const std::string& path) const
{
    OutputFile file(path);
    requireOpen(file, "Failed to open output file for open area fraction!\n");
    std::vector<FaceRegion*> partlyOpen = fixedFlowFaceRegions;
    std::erase_if(partlyOpen, [](const FaceRegion* face) { return face->openAreaFractions.empty(); });
    writeFaceRecords(file, partlyOpen, &FaceRegion::openAreaFractions, "open area fraction");
    file.commit();
}

void RegionCntrl::readOpenAreaFractions(const std::string& path)
{
    KvifstreamBinary file(path);
    if (!file)
        return;
    readRecords(file, [&] {
        FaceRegion* face = readFaceRegion(file, *this);
        std::vector<float> fractions(face ? face->faces.size() : 0);
        if (!face || !readExpected(file, fractions.size()) || !readBinaryArray(file, fractions))
            return false;
        face->openAreaFractions = std::move(fractions);
        return true;
    });
    if (!file)
        throw std::runtime_error("Error reading open area fractions: " + path + " is cut short!\n");
}

void RegionCntrl::writeAreaFractions(const std::string& path)
{
    if (faceNormalRegions.empty())
        for (Region* listed : allRegions)
            if (FaceRegion* face = listed->asFace(); face && face->HasFaceNormals())
                faceNormalRegions.push_back(face);

    OutputFile file(path);
    writeCount(file, faceNormalRegions.size());
    for (const FaceRegion* face : faceNormalRegions) {
        requireSize(face->faceNormals.size(), *face, "area fraction");
        writeBinary(file, face->index);
        writeBinary(file, face->scaleB);
        writeCount(file, face->faces.size());
        for (int axis = 0; axis < 3; ++axis)
            for (const CFDGeometry::Vector& normal : face->faceNormals)
                writeBinary(file, normal[axis]);
    }
    file.commit();
}

bool RegionCntrl::readAreaFractions(const std::string& path)
{
    KvifstreamBinary file(path);
    if (!file)
        return false;
    faceNormalRegions.clear();
    return readRecords(file, [&] {
        FaceRegion* face = readFaceRegion(file, *this);
        const std::size_t count = face ? face->faces.size() : 0;
        float scale = 1;
        std::vector<double> components(3 * count);
        if (!face || !readBinary(file, scale) || !readExpected(file, count) || !readBinaryArray(file, components))
            return false;
        face->scaleB = scale;
        face->faceNormals.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            face->faceNormals[i] = {components[i], components[count + i], components[2 * count + i]};
        faceNormalRegions.push_back(face);
        return true;
    });
}

// Per-cell fields -----------------------------------------------------------------------------------------------------

void RegionCntrl::writeRegionFields(const std::string& path) const
{
    if (compositeMaterialRegions.empty())
        return;
    OutputFile file(path);
    writeCellRecords(file, compositeMaterialRegions, [&](const VolumeRegion& volume) {
        writeCount(file, volume.cellArrays.size());
        for (const std::vector<float>& values : volume.cellArrays) {
            requireSize(values.size(), volume, "composite material");
            writeBinaryArray(file, values);
        }
    });
    file.commit();
}

bool RegionCntrl::readCompositeMaterialRegionFields(const std::string& path)
{
    KvifstreamBinary file(path);
    return readCellRecords(file, compositeMaterialRegions, [&](VolumeRegion& volume) {
        std::vector<std::vector<float>> arrays;
        if (!readRecords(file, [&] { return readBinaryArray(file, arrays.emplace_back(volume.cells.size())); }))
            return false;
        if (!arrays.empty())
            volume.cellArrays = std::move(arrays);
        if (auto* material = volume.attribute<CompositeMaterial>())
            material->fractionTable = &volume.cellArrays;
        return true;
    });
}

void RegionCntrl::writeMaterialNormals(const std::string& path) const
{
    if (materialNormalRegions.empty())
        return;
    OutputFile file(path);
    ProjectFileHeader{"Region Material Normals", sinceThreeMaterialAxes, HeaderForm::Binary}.write(file);
    writeCellRecords(file, materialNormalRegions, [&](const VolumeRegion& volume) {
        if (volume.materialNormals.empty()) {
            writeBinaryArray(file, std::vector<VolumeRegion::MaterialAxes>(volume.cells.size()));
        } else {
            requireSize(volume.materialNormals.size(), volume, "material normal");
            writeBinaryArray(file, volume.materialNormals);
        }
    });
    file.commit();
}

bool RegionCntrl::readMaterialNormals(const std::string& path)
{
    KvifstreamBinary file(path);
    ProjectFileHeader header{.form = HeaderForm::Binary};
    return header.read(file) && readCellRecords(file, materialNormalRegions, [&](VolumeRegion& volume) {
               std::vector<VolumeRegion::MaterialAxes> normals(volume.cells.size());
               for (VolumeRegion::MaterialAxes& axes : normals)
                   if (!(header.version >= sinceThreeMaterialAxes ? readBinary(file, axes) : readBinary(file, axes[0])))
                       return false;
               volume.materialNormals = std::move(normals);
               return true;
           });
}

void RegionCntrl::writeAnisotropicCorrection(const std::string& path) const
{
    if (anisotropicConductivityRegions.empty())
        return;
    OutputFile file(path);
    writeCellRecords(file, anisotropicConductivityRegions, [&](const VolumeRegion& volume) {
        for (const auto& lists : volume.directionLists) {
            for (std::size_t i = 0; i < volume.cells.size(); ++i) {
                const auto values = lists.size() == volume.cells.size() ? lists[i] : std::span<const float>();
                writeCount(file, values.size());
                writeBinaryArray(file, values);
            }
        }
    });
    file.commit();
}

bool RegionCntrl::readAnisotropicCorrection(const std::string& path)
{
    KvifstreamBinary file(path);
    return readCellRecords(file, anisotropicConductivityRegions, [&](VolumeRegion& volume) {
        std::vector<float> values;
        for (auto& lists : volume.directionLists) {
            for (std::size_t i = 0; i < volume.cells.size(); ++i) {
                std::int32_t length = 0;
                if (!readBinary(file, length) || !readBinaryArray(file, values, length))
                    return false;
                // The matrix has sized the lists for the cell's faces; it keeps what fits.
                if (i < lists.size())
                    std::copy_n(values.begin(), std::min(values.size(), lists[i].size()), lists[i].begin());
            }
        }
        return true;
    });
}

} // namespace Ventrix
