#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace CustomStreams {

enum class HeaderForm { Text, Binary };

/// The start of most files of a store: what kind of data follows, and the version of its layout.
struct ProjectFileHeader {
    std::string fileType;
    int version = 0;
    HeaderForm form = HeaderForm::Text;

    std::string getHeaderText() const;

    /// False when the stream is failed.
    bool write(std::ostream& stream) const;

    /// Fills `fileType` and `version` from a header of this `form`. When there is none, the result is false and the
    /// stream stands where it stood.
    bool read(std::istream& stream);

    /// Takes a header of the given type and returns its version. Anything else is left in the stream and counts as
    /// version 0, a file from before there were headers.
    static int readVersion(std::istream& stream, std::string_view fileType, HeaderForm form);
};

} // namespace CustomStreams
