#include "Ventrix/Store/CheckPointInfo.h"

#include "Foundation/Streams/DataIStream.h"
#include "Foundation/Streams/DataOStream.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Store/ProjectFileHeader.h"

namespace ProjectData::CheckPointInfoFileReaderWriter {

using namespace Utilities;

namespace {

constexpr const char* fileType = "CheckPointsInfo";
constexpr int fileVersion = 1;

template <class... Value>
bool transferLine(DataOStream& out, std::string_view key, const Value&... value)
{
    return out.writeToken(key) && (out.write(value) && ...) && out.endLine();
}

/// Lines are read by position: their keys are not compared.
template <class... Value>
bool transferLine(DataIStream& in, std::string_view, Value&... value)
{
    std::string key;
    return in.readToken(key) && (in.read(value) && ...);
}

/// Writes or reads the lines of one entry, as the stream goes.
template <class Stream>
bool transferEntry(Stream& stream, CheckPointInfo& entry)
{
    int type = static_cast<int>(entry.type);
    bool isTransient = entry.transient.has_value();
    CheckPointInfo::Transient transient = entry.transient.value_or(CheckPointInfo::Transient());

    transferLine(stream, "Type", type);
    transferLine(stream, "Transient", isTransient);
    if (isTransient) {
        transferLine(stream, "Time", transient.time);
        transferLine(stream, "TimeStep", transient.timeStep);
    }
    transferLine(stream, "Iteration", entry.iteration);

    entry.type = static_cast<CheckPointInfo::Type>(type);
    entry.transient = isTransient ? std::optional(transient) : std::nullopt;
    return stream.good();
}

bool writeHeader(std::ostream& stream)
{
    return Ventrix::ProjectFileHeader{fileType, fileVersion}.write(stream);
}

bool readHeader(std::istream& stream)
{
    Ventrix::ProjectFileHeader header;
    return header.read(stream) && header.fileType == fileType && header.version <= fileVersion;
}

} // namespace

bool readCheckPoints(std::vector<CheckPointInfo>& list, const std::string& path)
{
    FileSystem::KvifstreamBinary file(path);
    return readCheckPoints(list, file);
}

bool readCheckPoints(std::vector<CheckPointInfo>& list, std::istream& stream)
{
    TextDataIStream in(stream, TextLayout::Lines);
    std::uint64_t count = 0;
    if (!readHeader(stream) || !transferLine(in, "CheckPoints") || !transferLine(in, "Count", count))
        return false;

    // Every entry must read whole: a list cut short or with a value that is no number is refused, with the list as it
    // was, where reading on by position would take zeros for the entries and values missing, and number the archives
    // behind them wrongly. The end of the file after the last value is no damage.
    std::vector<CheckPointInfo> entries; // grows as they are read, so a wild count allocates nothing
    while (entries.size() < count)
        if (!transferLine(in, "CheckPoint") || !transferEntry(in, entries.emplace_back()))
            return false;
    list = std::move(entries);
    return true;
}

bool writeCheckPoints(const std::vector<CheckPointInfo>& list, std::ostream& stream)
{
    writeHeader(stream);
    TextDataOStream out(stream, TextLayout::Lines);
    transferLine(out, "CheckPoints");
    const IndentScope listScope(out);
    transferLine(out, "Count", list.size());
    for (CheckPointInfo entry : list) {
        transferLine(out, "CheckPoint");
        const IndentScope entryScope(out);
        transferEntry(out, entry);
    }
    return !stream.flush().fail();
}

bool readCheckPoint(const std::string& path, CheckPointInfo& entry)
{
    FileSystem::KvifstreamBinary file(path);
    TextDataIStream in(file, TextLayout::Lines);
    CheckPointInfo found;
    if (!readHeader(file) || !transferEntry(in, found))
        return false;
    entry = found;
    return true;
}

bool writeCheckPoint(const std::string& path, const CheckPointInfo& entry)
{
    FileSystem::OutputFile file(path);
    TextDataOStream out(file, TextLayout::Lines);
    CheckPointInfo copy = entry;
    return writeHeader(file) && transferEntry(out, copy) && file.tryCommit();
}

} // namespace ProjectData::CheckPointInfoFileReaderWriter
