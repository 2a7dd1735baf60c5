#include "Foundation/Streams/ProjectFileHeader.h"

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/Numbers.h"

#include <array>
#include <cstdint>

namespace CustomStreams {

namespace {

constexpr std::array magic = {'R', '9', 'B', 'F'};
constexpr std::string_view prefix = "Veltrane Project File. Version: ";

/// Each reader returns an empty text when it finds no header.
std::string readBinaryText(std::istream& stream)
{
    std::array<char, magic.size()> found{};
    std::int32_t length = 0;
    std::string text;
    if (!readBinary(stream, found) || found != magic || !readBinary(stream, length) ||
        !readBinaryArray(stream, text, length))
        return {};
    return text.substr(0, text.find('\0'));
}

std::string readTextLine(std::istream& stream)
{
    // The prefix comes first, so that a large file without a header is not searched for a line end.
    std::string start(prefix.size(), '\0');
    if (!readBinaryArray(stream, start) || start != prefix)
        return {};
    return start + readLine(stream);
}

} // namespace

std::string ProjectFileHeader::getHeaderText() const
{
    return std::string(prefix) + std::to_string(version) + ". File type: " + fileType;
}

bool ProjectFileHeader::write(std::ostream& stream) const
{
    const std::string text = getHeaderText();
    if (form == HeaderForm::Binary) {
        writeBinary(stream, magic);
        writeBinary(stream, static_cast<std::int32_t>(text.size()));
    }
    writeBinaryArray(stream, text);
    if (form == HeaderForm::Text)
        stream.put('\n');
    // Judged after writing too: a header cut short would make the file read as one from before there were headers.
    return !stream.fail();
}

/// A text header is read as a whole line, however long its type name, and a header that is not one leaves the stream
/// where it was: no fixed line buffer fails the stream, and no caller need seek back.
bool ProjectFileHeader::read(std::istream& stream)
{
    const StreamMark start(stream);
    const std::string text = form == HeaderForm::Binary ? readBinaryText(stream) : readTextLine(stream);
    const std::size_t typeStart = text.rfind(':') + 2;
    if (!text.starts_with(prefix) || typeStart > text.size()) {
        start.rewind();
        return false;
    }
    fileType = text.substr(typeStart);
    version = Utilities::textToInt(text.substr(prefix.size()), 0);
    return true;
}

int ProjectFileHeader::readVersion(std::istream& stream, std::string_view fileType, HeaderForm form)
{
    const StreamMark start(stream);
    ProjectFileHeader header{.form = form};
    if (header.read(stream) && header.fileType == fileType)
        return header.version;
    start.rewind();
    return 0;
}

} // namespace CustomStreams
