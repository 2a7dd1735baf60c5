// The grid file and the file of open cell sides.

#include "CFDGeometry/GridSizeLimit.h"
#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/Store/ProjectFileHeader.h"

#include <stdexcept>

namespace Ventrix {

using namespace CustomStreams;

namespace {

constexpr std::string_view fileType = "MultiLevelGrid";
constexpr std::string_view firstLineOfVersion0 = "MultiLevel";

} // namespace

std::optional<int> MultiLevelGrid::readFileVersion(std::istream& stream)
{
    const StreamMark start(stream);
    ProjectFileHeader header{.form = HeaderForm::Binary};
    if (header.read(stream) && header.fileType == fileType)
        return header.version;
    start.rewind();
    if (readLine(stream) == firstLineOfVersion0)
        return 0;
    start.rewind();
    return std::nullopt;
}

void MultiLevelGrid::readFile(const std::string& path)
{
    FileSystem::KvifstreamBinary file(path);
    const std::optional<int> version = readFileVersion(file);
    if (!version)
        throw std::runtime_error("Incorrect format for MultiLevelGrid file!\n");
    read(file, *version);
}

void MultiLevelGrid::read(std::istream& stream, int version)
{
    levels_.read(stream, version);
    setCellCount(CFDGeometry::checkedGridSize(levels_.cellTotal()));
    cellsByPosition_.clear();
}

void MultiLevelGrid::writeFile(const std::string& path, bool withConnectivity) const
{
    // A grid that cannot be written is an error, not a silent loss: the store would keep the grid of an older run
    // beside the new fields. The structured grid's writer has the same message.
    FileSystem::OutputFile file(path);
    if (!file)
        throw std::runtime_error("Failed to open output grid file!\n");
    ProjectFileHeader{std::string(fileType), CFDGeometry::Connectivity::currentVersion, HeaderForm::Binary}.write(file);
    levels_.write(file, withConnectivity);
    file.commit();
}

void MultiLevelGrid::write(std::ostream& stream, bool withConnectivity) const
{
    levels_.write(stream, withConnectivity);
    if (!stream)
        throw std::runtime_error("Failed to write the grid!\n");
}

void MultiLevelGrid::writeOpenCellSides(const std::string& path) const
{
    // Put in place whole, as the other data files of the store are: a reader never meets half a file.
    FileSystem::OutputFile file(path);
    if (!file)
        throw std::runtime_error("Failed to open output open cell face indicator file!\n");
    writeBinary(file, cellCount());
    std::vector<std::int32_t> values(cellCount());
    for (const BitSet& flags : openCellSides_) {
        for (int cell = 0; cell < cellCount(); ++cell)
            values[cell] = flags[cell];
        writeBinaryArray(file, values);
    }
    file.commit();
}

void MultiLevelGrid::readOpenCellSides(const std::string& path)
{
    FileSystem::KvifstreamBinary file(path);
    if (!file)
        return;
    // A file cut short is refused as one of another grid's size is, and the flags stay as they were: flags of some
    // sides but not of the others would open the wrong sides to the decomposition.
    const auto require = [](bool sound) {
        if (!sound)
            throw std::runtime_error("Inconsistent data for open cell face indicators!\n");
    };

    int count = 0;
    require(readBinary(file, count) && count == cellCount());
    auto sides = openCellSides_;
    std::vector<std::int32_t> values(count);
    for (BitSet& flags : sides) {
        require(readBinaryArray(file, values));
        flags.resize(count);
        for (int cell = 0; cell < count; ++cell)
            if (values[cell] == 1)
                flags.set(cell);
    }
    openCellSides_ = std::move(sides);
}

} // namespace Ventrix
