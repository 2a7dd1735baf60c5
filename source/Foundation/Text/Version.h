#pragma once

#include "Foundation/Streams/StreamResetter.h"
#include "Foundation/Text/Numbers.h"
#include "Foundation/Text/Strings.h"

#include <array>
#include <ostream>
#include <sstream>

namespace Utilities {

/// A version number, most significant part first. A negative part is absent.
template <std::size_t N = 4, class T = int>
struct Version {
    std::array<T, N> parts = filled(-1);

    /// From "1.2.3.4". A part that is missing or is no number is 0.
    static Version parse(std::string_view text)
    {
        Version version{filled(0)};
        const std::vector<std::string> pieces = FileSystem::split(text, '.');
        for (std::size_t i = 0; i < N && i < pieces.size(); ++i)
            version.parts[i] = parseLeadingNumber<T>(pieces[i]).value_or(0);
        return version;
    }

    /// The parts up to the first absent one; nothing at all unless the first is positive.
    std::string toString(std::string_view separator = ".") const
    {
        std::ostringstream text;
        write(text, separator);
        return text.str();
    }

    /// Each part in the stream's number base, never grouped: the stream's locale is put aside while it writes.
    std::ostream& write(std::ostream& stream, std::string_view separator) const
    {
        const StreamResetter resetter(stream);
        stream.imbue(std::locale::classic());
        if (parts[0] <= 0)
            return stream;
        for (std::size_t i = 0; i < N && parts[i] >= 0; ++i) {
            if (i > 0)
                stream << separator;
            stream.width(0);
            stream << parts[i];
        }
        return stream;
    }
    friend std::ostream& operator<<(std::ostream& stream, const Version& version) { return version.write(stream, "."); }

    auto operator<=>(const Version&) const = default;

private:
    static constexpr std::array<T, N> filled(T value)
    {
        std::array<T, N> result;
        result.fill(value);
        return result;
    }
};

/// The version of this build of the suite.
const Version<4, int>& programVersion();

} // namespace Utilities
