#include "Ventrix/Variables/FieldFile.h"

#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Store/ProjectFileHeader.h"
#include "Ventrix/Variables/Variable.h"

#include <sstream>

namespace Ventrix {
namespace {

constexpr const char* storeFileType = "VariableStore";
constexpr int storeFileVersion = 2;
constexpr int writeAttempts = 3;
constexpr std::string_view textStart = "Fields ";
constexpr const char* countMismatch = "Inconsistent number of fields!\n";

std::string fileMessage(const char* what, const std::string& path, const char* direction)
{
    return "Failed to " + std::string(what) + " " + FileSystem::Path::getExtension(path) + " " + direction + " file!\n";
}

/// "Failed to … file!" with the system's reason after it, when there is one.
std::string withReason(std::string message, const std::string& reason)
{
    if (!reason.empty())
        message.insert(message.size() - 1, ' ' + reason);
    return message;
}

void logFailedWrite(const std::string& logPath, const std::string& path, int tries, std::size_t expected,
                    std::int64_t recorded)
{
    if (logPath.empty())
        return;
    FileSystem::Kvofstream log(logPath);
    log << "File name         : " << path << "\nNum Tries to read : " << tries << "\nexpected file size: " << expected
        << " bytes\nrecorded file size: " << recorded << " bytes\n";
}

/// Calls `read` or, for a variable outside the filter, `skip`.
template <class Read, class Skip>
void readRecords(std::span<Variable* const> variables, const NameSet* names, Read read, Skip skip)
{
    for (Variable* variable : variables) {
        if (!isListed(names, variable->name)) {
            skip(*variable);
            continue;
        }
        try {
            read(*variable);
        } catch (const std::runtime_error&) {
            variable->loadedRecord = readFailed;
            throw;
        }
    }
}

} // namespace

bool verifyFieldFileSize(const std::string& path, std::size_t expected, const std::string& logPath,
                         const FileSizeCheck& check)
{
    std::int64_t recorded = -1;
    int tries = 0;
    while (tries < check.opens) {
        ++tries;
        if (FileSystem::KvifstreamBinary in(path); in && in.seekg(0, std::ios::end)) {
            recorded = static_cast<std::int64_t>(in.tellg());
            break;
        }
        check.wait(std::chrono::seconds(std::int64_t{1} << tries));
    }
    if (recorded >= 0 && static_cast<std::size_t>(recorded) == expected)
        return true;
    logFailedWrite(logPath, path, tries, expected, recorded);
    return false;
}

std::optional<bool> isBinaryFieldFile(const std::string& path)
{
    FileSystem::KvifstreamBinary in(path);
    if (!in)
        return {};
    std::string start(textStart.size(), '\0');
    return !CustomStreams::readBinaryArray(in, start) || start != textStart;
}

std::optional<int> readFieldCountLine(std::istream& in)
{
    int count = 0;
    if (Utilities::scanLine(CustomStreams::readLine(in), Utilities::anyWord, count) < 2)
        return {};
    return count;
}

int readStoreHeader(std::istream& in)
{
    return ProjectFileHeader::readVersion(in, storeFileType, HeaderForm::Binary);
}

std::size_t writeStoreHeader(std::ostream& out)
{
    std::ostringstream header;
    ProjectFileHeader{storeFileType, storeFileVersion, HeaderForm::Binary}.write(header);
    out << header.view();
    return header.view().size();
}

void FieldFile::failRead(const NameSet* names, const std::string& message) const
{
    for (Variable* variable : variables)
        if (isListed(names, variable->name))
            variable->loadedRecord = readFailed;
    throw std::runtime_error(message);
}

void FieldFile::readBinary(int step, const NameSet* names, bool countAlways) const
{
    FileSystem::KvifstreamBinary in(path);
    if (!in)
        failRead(names, fileMessage("open", path, "input"));
    FieldFileLayout layout{.version = readStoreHeader(in)};
    if (std::int32_t count = 0; layout.version > 0 || countAlways)
        if (!CustomStreams::readBinary(in, count) || count != std::ssize(variables))
            failRead(names, countMismatch);

    readRecords(
        variables, names, [&](Variable& v) { v.readFieldBinary(in, layout, step); },
        [&](const Variable& v) { v.skipFieldBinary(in, layout); });
    if (float value = 0; extraValue && CustomStreams::readBinary(in, value))
        *extraValue = value;
}

void FieldFile::readText(int step, const NameSet* names) const
{
    FileSystem::Kvifstream in(path);
    if (!in)
        failRead(names, fileMessage("open", path, "input"));
    const std::optional<int> count = readFieldCountLine(in);
    if (!count)
        failRead(names, "Error reading number of fields!\n");
    if (*count != std::ssize(variables))
        failRead(names, countMismatch);

    readRecords(
        variables, names, [&](Variable& v) { v.readFieldText(in, step); },
        [&](const Variable& v) { v.updateFieldText(in); });
    if (float value = 0; extraValue && in >> value)
        *extraValue = value;
}

std::size_t FieldFile::writeBinaryContent(std::ostream& out, bool compressed) const
{
    std::size_t bytes = writeStoreHeader(out) + sizeof(std::int32_t);
    CustomStreams::writeBinary(out, static_cast<std::int32_t>(variables.size()));
    for (const Variable* variable : variables)
        bytes += variable->writeFieldBinary(out, compressed, Quantisation::Equalised);
    if (extraValue) {
        CustomStreams::writeBinary(out, *extraValue);
        bytes += sizeof(float);
    }
    return bytes;
}

void FieldFile::writeBinary(bool compressed, const std::string& logPath) const
{
    std::string reason;
    for (int attempt = 1; attempt <= writeAttempts; ++attempt) {
        FileSystem::OutputFile out(path);
        const std::size_t expected = out ? writeBinaryContent(out, compressed) : 0;
        // A write that did not reach its path left the earlier file there, which may well have the same size.
        if (!out.tryCommit()) {
            logFailedWrite(logPath, path, 0, expected, -1);
            reason = out.failureReason();
        } else if (verifyFieldFileSize(out.writtenPath(), expected, logPath)) {
            return;
        }
    }
    throw std::runtime_error(withReason(fileMessage("properly write", path, "output"), reason));
}

void FieldFile::writeText() const
{
    FileSystem::OutputFile out(path);
    if (!out)
        throw std::runtime_error(fileMessage("open", path, "output"));
    out << textStart << variables.size() << '\n';
    for (const Variable* variable : variables)
        variable->writeFieldText(out);
    if (extraValue)
        out << Utilities::toText(*extraValue);
    if (!out.tryCommit())
        throw std::runtime_error(withReason(fileMessage("properly write", path, "output"), out.failureReason()));
}

} // namespace Ventrix
