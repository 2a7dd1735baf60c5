#include "Foundation/Text/Version.h"

#include "Foundation/BuildBanner.h"

namespace Utilities {

const Version<4, int>& programVersion()
{
    static const auto version = Version<4, int>::parse(buildBanner().substr(buildBanner().rfind(' ') + 1));
    return version;
}

} // namespace Utilities
