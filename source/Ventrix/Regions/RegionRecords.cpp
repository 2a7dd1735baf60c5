// The text and binary records of the regions file, for every class of region.

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/CheckedCount.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/HybridCellRegion.h"
#include "Ventrix/Regions/RunLengthCode.h"
#include "Ventrix/Regions/VolumeRegion.h"

#include <stdexcept>

namespace Ventrix {

using CustomStreams::readLine;
using CustomStreams::require;
using CustomStreams::writeBinary;
using CustomStreams::writeBinaryArray;
using Utilities::anyWord;
using Utilities::scanLine;
using Utilities::toText;

namespace {

// The first versions of the file that hold an item.
constexpr int sinceKindTags = 1;
constexpr int sinceSideMarkers = 2;
constexpr int sinceOutsideSurface = 3;
constexpr int sinceRegionId = 4;
constexpr int sinceSingleSidedMonitor = 5;
constexpr int sinceComparisonArea = 7;
constexpr int sinceComplementedFaces = 8;
constexpr int sinceMonitorThreshold = 10;

constexpr int maxMembers = 1'000'000;
constexpr std::array regionKinds{RegionKind::Face, RegionKind::Volume, RegionKind::Composite, RegionKind::HybridCell};

constexpr const char* cutRecord = "Error reading region: the file ends inside its record!\n";
constexpr const char* badMemberCount = "Error reading number of regions!\n";
constexpr const char* badFaceCount = "Error reading number of faces!\n";
constexpr const char* badFaceIndex = "Error reading face index!\n";
constexpr const char* badCellCount = "Error reading number of cells!\n";
constexpr const char* badCellIndex = "Error reading cell index!\n";
constexpr const char* unknownRegionType = "Error: Unknown region type!\n";
constexpr const char* noGridForCells = "No grid available to set region cell numbers!\n";

/// The value after the first word of the next line.
template <class T>
T keyedValue(std::istream& in, const char* error)
{
    T value{};
    require(scanLine(readLine(in), anyWord, value) == 2, error);
    return value;
}

template <class T>
T keyedValueOrZero(std::istream& in)
{
    T value{};
    scanLine(readLine(in), anyWord, value);
    return value;
}

template <class T>
T binaryValue(std::istream& in, const char* error = cutRecord)
{
    T value{};
    require(CustomStreams::readBinary(in, value), error);
    return value;
}

int binaryCount(std::istream& in, const char* error)
{
    const int count = binaryValue<int>(in, error);
    require(count >= 0, error);
    return count;
}

std::vector<int> binaryNumbers(std::istream& in, int count, const char* error)
{
    std::vector<int> numbers;
    require(CustomStreams::readBinaryArray(in, numbers, count), error);
    return numbers;
}

std::string binaryText(std::istream& in)
{
    std::string text;
    require(CustomStreams::readBinaryArray(in, text, binaryValue<int>(in)), cutRecord);
    return text;
}

/// Files without a header mark their optional items with a word.
template <class T>
void readTagged(std::istream& in, int version, std::string_view word, T& value)
{
    if (version == 0) {
        const CustomStreams::StreamMark mark(in);
        std::string found(word.size(), ' ');
        if (!CustomStreams::readBinaryArray(in, found) || found != word) {
            mark.rewind();
            return;
        }
    }
    value = binaryValue<T>(in);
}

std::unique_ptr<Region> createRegion(RegionKind kind)
{
    switch (kind) {
    case RegionKind::Face: return std::make_unique<FaceRegion>();
    case RegionKind::Volume: return std::make_unique<VolumeRegion>();
    case RegionKind::Composite: return std::make_unique<CompositeRegion>();
    case RegionKind::HybridCell: return std::make_unique<HybridCellRegion>();
    }
    throw std::runtime_error(unknownRegionType);
}

RegionKind readKind(std::istream& in)
{
    std::string word;
    scanLine(readLine(in), word);
    for (const RegionKind kind : regionKinds)
        if (word == regionClassName(kind))
            return kind;
    throw std::runtime_error(unknownRegionType);
}

RegionKind readKindBinary(std::istream& in, int version)
{
    if (version >= sinceKindTags)
        return binaryValue<RegionKind>(in);
    const std::string word = binaryText(in);
    if (word.starts_with("Composite"))
        return RegionKind::Composite;
    if (word.starts_with("Face"))
        return RegionKind::Face;
    require(word.starts_with("Volume"), unknownRegionType);
    return RegionKind::Volume;
}

/// A face that is seen from its low cell is stored as the complement of its number.
std::vector<int> encodeFaceNumbers(const FaceRegion& region)
{
    require(region.faces.empty() || !region.cellNumbersSet || region.grid, noGridForCells);
    std::vector<int> code = region.faces;
    for (std::size_t i = 0; i < code.size(); ++i) {
        bool fromLowCell = region.cells[i] <= 0;
        if (region.cellNumbersSet) {
            const FaceCells beside = region.grid->faceCells(region.faces[i]);
            fromLowCell = region.cells[i] == beside.low;
            require(region.cells[i] >= 0 && (fromLowCell || region.cells[i] == beside.high),
                    "Cell not found error in FaceRegion::EncodeFaceNumbers");
        }
        if (fromLowCell)
            code[i] = ~code[i];
    }
    return code;
}

/// Older files store runs, and add `offset` to the faces that are seen from their high cell.
void decodeFaceNumbers(FaceRegion& region, std::vector<int> code, int count, int offset, int version)
{
    if (version < sinceComplementedFaces) {
        auto numbers = decodeRuns(code, count);
        require(numbers && offset >= 0, "Error in FaceRegion::DecodeFaceNumbers");
        code = std::move(*numbers);
        for (int& number : code)
            number = number < offset ? ~number : number - offset;
    }
    region.cells.resize(code.size());
    for (std::size_t i = 0; i < code.size(); ++i) {
        region.cells[i] = code[i] < 0 ? -1 : 1;
        code[i] = code[i] < 0 ? ~code[i] : code[i];
    }
    region.faces = std::move(code);
    region.cellNumbersSet = region.faces.empty();
}

} // namespace

std::string_view regionClassName(RegionKind kind)
{
    switch (kind) {
    case RegionKind::Face: return "FaceRegion";
    case RegionKind::Volume: return "VolumeRegion";
    case RegionKind::Composite: return "CompositeRegion";
    case RegionKind::HybridCell: return "HybridCellRegion";
    }
    return {};
}

// What all regions have -----------------------------------------------------------------------------------------------

void Region::writeCommon(std::ostream& out) const
{
    out << regionClassName(kind) << ' ' << index << '\n'
        << CustomStreams::stripCarriageReturns(name) << '\n'
        << "PartType= " << partType << '\n'
        << "RegionID= " << regionId[0] << ' ' << regionId[1] << '\n'
        << "MonitorSum= " << static_cast<int>(monitorSum) << '\n';
    monitor.history.writeItems(out);
}

void Region::readCommon(std::istream& in, int version)
{
    name = readLine(in);
    partType = keyedValueOrZero<int>(in);
    regionId = {};
    scanLine(readLine(in), anyWord, regionId[0], regionId[1]);
    monitorSum = static_cast<MonitorSum>(keyedValueOrZero<int>(in));
    monitor.history.readItems(in, version);
}

void Region::writeCommonBinary(std::ostream& out) const
{
    writeBinary(out, kind);
    writeBinary(out, static_cast<int>(name.size()));
    writeBinaryArray(out, name);
    writeBinary(out, partType);
    writeBinary(out, regionId);
    writeBinary(out, monitorSum);
    monitor.history.writeBinary(out);
}

void Region::readCommonBinary(std::istream& in, int version)
{
    SetName(binaryText(in));
    readTagged(in, version, "PartType", partType);
    if (version >= sinceRegionId)
        regionId = binaryValue<RegionId>(in);
    readTagged(in, version, "MonitorSum", monitorSum);
    monitor.history.readBinary(in, version);
}

void Region::writeMonitorThreshold(std::ostream& out) const
{
    out << "MonitorThresholdStatus= " << (monitorThresholdOn ? "On" : "Off") << '\n'
        << "MonitorThresholdType= " << (monitorThresholdLower ? "Lower" : "Upper") << '\n'
        << "MonitorThresholdValue= " << toText(monitorThresholdValue) << '\n';
}

void Region::readMonitorThreshold(std::istream& in, int version)
{
    if (version < sinceMonitorThreshold)
        return;
    monitorThresholdOn = keyedValueOrZero<std::string>(in) == "On";
    monitorThresholdLower = keyedValueOrZero<std::string>(in) == "Lower";
    monitorThresholdValue = keyedValueOrZero<double>(in);
}

void Region::writeMonitorThresholdBinary(std::ostream& out) const
{
    writeBinary(out, std::uint8_t{monitorThresholdOn});
    writeBinary(out, std::uint8_t{monitorThresholdLower});
    writeBinary(out, monitorThresholdValue);
}

void Region::readMonitorThresholdBinary(std::istream& in, int version)
{
    if (version < sinceMonitorThreshold)
        return;
    monitorThresholdOn = binaryValue<std::uint8_t>(in) != 0;
    monitorThresholdLower = binaryValue<std::uint8_t>(in) != 0;
    monitorThresholdValue = binaryValue<double>(in);
}

// Composite regions ---------------------------------------------------------------------------------------------------

void CompositeRegion::Write(std::ostream& out) const
{
    writeCommon(out);
    out << "Regions " << members_.size() << '\n';
    for (const auto& member : members_)
        member->Write(out);
}

void CompositeRegion::Read(std::istream& in, int version)
{
    readCommon(in, version);
    const int count = keyedValue<int>(in, badMemberCount);
    require(count >= 0 && count <= maxMembers, badMemberCount);
    members_.clear();
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<Region> member = createRegion(readKind(in));
        member->Read(in, version);
        AddMember(std::move(member));
    }
}

void CompositeRegion::WriteBinary(std::ostream& out) const
{
    writeCommonBinary(out);
    writeBinary(out, GetNumberOfMembers());
    for (const auto& member : members_)
        member->WriteBinary(out);
}

void CompositeRegion::ReadBinary(std::istream& in, int version)
{
    readCommonBinary(in, version);
    const int count = binaryCount(in, badMemberCount);
    require(count <= maxMembers, badMemberCount);
    members_.clear();
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<Region> member = createRegion(readKindBinary(in, version));
        member->ReadBinary(in, version);
        AddMember(std::move(member));
    }
}

// Face regions --------------------------------------------------------------------------------------------------------

void FaceRegion::Write(std::ostream& out) const
{
    require(cellNumbersSet, noGridForCells);
    writeCommon(out);
    writeMonitorThreshold(out);
    out << "ThresholdComparisonArea= " << toText(thresholdComparisonArea) << '\n'
        << "OutsideSurface= " << int{outsideSurface} << '\n'
        << "SingleSidedMonitor= " << int{singleSidedMonitor} << '\n'
        << "Faces " << faces.size() << '\n';
    for (std::size_t i = 0; i < faces.size(); ++i)
        out << faces[i] << ' ' << cells[i] << '\n';
}

void FaceRegion::Read(std::istream& in, int version)
{
    readCommon(in, version);
    readMonitorThreshold(in, version);
    thresholdComparisonArea = keyedValue<float>(in, "Error reading threshold comparison area!\n");
    outsideSurface = keyedValue<int>(in, "Error reading outside surface flag!\n") != 0;
    singleSidedMonitor = keyedValue<int>(in, "Error reading single sided monitor flag!\n") != 0;

    const int count = keyedValue<int>(in, badFaceCount);
    require(count >= 0, badFaceCount);
    faces.clear();
    cells.clear();
    std::string line;
    for (int i = 0; i < count; ++i) {
        int face = -1, cell = -1;
        CustomStreams::getlineWithoutCR(in, line);
        require(scanLine(line, face, cell) == 2 && face >= 0 && cell >= 0, badFaceIndex);
        AddFace(face, cell);
    }
    cellNumbersSet = true;
}

void FaceRegion::WriteBinary(std::ostream& out) const
{
    const std::vector<int> code = encodeFaceNumbers(*this);
    writeCommonBinary(out);
    writeMonitorThresholdBinary(out);
    writeBinary(out, thresholdComparisonArea);
    writeBinary(out, int{outsideSurface});
    writeBinary(out, int{singleSidedMonitor});
    writeBinary(out, size());
    writeBinaryArray(out, code);
}

void FaceRegion::ReadBinary(std::istream& in, int version)
{
    readCommonBinary(in, version);
    readMonitorThresholdBinary(in, version);
    if (version >= sinceComparisonArea)
        thresholdComparisonArea = binaryValue<float>(in);
    if (version >= sinceOutsideSurface)
        outsideSurface = binaryValue<int>(in) != 0;
    if (version >= sinceSingleSidedMonitor)
        singleSidedMonitor = binaryValue<int>(in) != 0;
    if (version < sinceKindTags)
        binaryValue<RegionKind>(in);

    const int count = binaryCount(in, badFaceCount);
    int codeLength = count, offset = 0;
    if (version >= sinceSideMarkers && version < sinceComplementedFaces) {
        codeLength = binaryCount(in, badFaceCount);
        offset = binaryValue<int>(in);
    }
    decodeFaceNumbers(*this, binaryNumbers(in, count > 0 ? codeLength : 0, badFaceIndex), count, offset, version);

    if (version < sinceSideMarkers) {
        require(binaryCount(in, badCellCount) == count, badCellCount);
        cells = binaryNumbers(in, count, badCellIndex);
        cellNumbersSet = true;
    }
}

void FaceRegion::SetCellNumbers()
{
    if (cellNumbersSet)
        return;
    require(grid, noGridForCells);
    std::vector<int> numbers(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        require(faces[i] < grid->faceCount(), badFaceIndex);
        numbers[i] = grid->faceCell(faces[i], cells[i] > 0 ? highSide : lowSide);
        require(numbers[i] >= 0, badFaceIndex);
    }
    cells = std::move(numbers);
    cellNumbersSet = true;
}

// Volume regions and hybrid cell regions ------------------------------------------------------------------------------

namespace {

void writeCells(std::ostream& out, const std::vector<int>& cells)
{
    out << "Cells " << cells.size() << '\n';
    for (const int cell : cells)
        out << cell << '\n';
}

std::vector<int> readCells(std::istream& in)
{
    const int count = keyedValue<int>(in, badCellCount);
    require(count >= 0, badCellCount);
    std::vector<int> cells;
    std::string line;
    for (int i = 0; i < count; ++i) {
        int cell = -1;
        CustomStreams::getlineWithoutCR(in, line);
        require(scanLine(line, cell) == 1 && cell >= 0, badCellIndex);
        cells.push_back(cell);
    }
    return cells;
}

void writeCellRuns(std::ostream& out, const std::vector<int>& cells, const char* error)
{
    // A negative number would be read as the end of a run.
    require(std::ranges::all_of(cells, [](int cell) { return cell >= 0; }), error);
    const std::vector<int> code = encodeRuns(cells);
    writeBinary(out, static_cast<int>(cells.size()));
    writeBinary(out, static_cast<int>(code.size()));
    writeBinaryArray(out, code);
}

std::vector<int> readCellRuns(std::istream& in, int version, const char* error)
{
    if (version < sinceKindTags)
        binaryValue<RegionKind>(in);
    const int count = binaryCount(in, badCellCount);
    const int codeLength = version >= sinceKindTags ? binaryCount(in, badCellCount) : count;
    auto numbers = decodeRuns(binaryNumbers(in, count > 0 ? codeLength : 0, badCellIndex), count);
    require(numbers.has_value(), error);
    return std::move(*numbers);
}

} // namespace

void VolumeRegion::Write(std::ostream& out) const
{
    writeCommon(out);
    writeCells(out, cells);
}

void VolumeRegion::Read(std::istream& in, int version)
{
    readCommon(in, version);
    cells = readCells(in);
}

void VolumeRegion::WriteBinary(std::ostream& out) const
{
    writeCommonBinary(out);
    writeCellRuns(out, cells, "Error in Volume Region compression");
}

void VolumeRegion::ReadBinary(std::istream& in, int version)
{
    readCommonBinary(in, version);
    cells = readCellRuns(in, version, "Error in Volume Region decompression");
}

void HybridCellRegion::Write(std::ostream& out) const
{
    writeCommon(out);
    writeCells(out, items);
}

void HybridCellRegion::Read(std::istream& in, int version)
{
    readCommon(in, version);
    items = readCells(in);
}

void HybridCellRegion::WriteBinary(std::ostream& out) const
{
    writeCommonBinary(out);
    writeCellRuns(out, items, "Error in Hybrid Cell Region compression");
}

void HybridCellRegion::ReadBinary(std::istream& in, int version)
{
    readCommonBinary(in, version);
    items = readCellRuns(in, version, "Error in Hybrid Cell Region decompression");
}

} // namespace Ventrix
