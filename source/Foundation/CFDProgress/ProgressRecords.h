#pragma once

#include "Foundation/CFDProgress/AdditionalCFDProgress.h"
#include "Foundation/CFDProgress/ProgressDataFormat.h"

#include <iosfwd>

namespace CFDProgress {

/// The bytes of one progress stream in a data form, in either direction. It remembers the last iteration header,
/// which the stream holds only when it changes.
class ProgressRecords {
public:
    static bool isDataFormat(ProgressDataFormat format);

    ProgressRecords(ProgressDataFormat format, bool hasTimes) : format_(format), hasTimes_(hasTimes) {}
    /// The stream that begins with that line; throws `std::runtime_error` when it is no header line of ours.
    static ProgressRecords fromHeaderLine(std::string_view line);

    ProgressDataFormat format() const { return format_; }
    /// "R9PDB L W64 M 6\n"
    std::string headerLine() const;

    /// Nothing for a record without a message. Throws `std::logic_error` for an iteration record whose values do not
    /// match its header.
    std::string encode(const Tools::Progress::ProgressInfo& record);
    /// The next record; none when the input ends inside it. Throws `std::runtime_error` for what is no record.
    std::optional<Tools::Progress::ProgressInfo> decode(std::istream& input);

private:
    ProgressDataFormat format_;
    bool hasTimes_;
    AdditionalCFDProgressHeader header_;
};

} // namespace CFDProgress
