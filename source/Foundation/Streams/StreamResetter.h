#pragma once

#include <ios>
#include <locale>

namespace Utilities {

/// Puts a stream's format (flags, precision, width, fill and locale) back at the end of the scope. The saved flags
/// are switched on again; flags switched on inside the scope stay on.
class StreamResetter {
public:
    explicit StreamResetter(std::ios& stream)
        : stream_(stream), precision_(stream.precision()), width_(stream.width()), locale_(stream.getloc()),
          flags_(stream.flags()), fill_(stream.fill())
    {
    }

    ~StreamResetter()
    {
        stream_.fill(fill_);
        stream_.setf(flags_);
        stream_.precision(precision_);
        stream_.width(width_);
        if (stream_.getloc() != locale_)
            stream_.imbue(locale_);
    }

    StreamResetter(const StreamResetter&) = delete;
    StreamResetter& operator=(const StreamResetter&) = delete;

private:
    std::ios& stream_;
    std::streamsize precision_;
    std::streamsize width_;
    std::locale locale_;
    std::ios::fmtflags flags_;
    char fill_;
};

} // namespace Utilities
