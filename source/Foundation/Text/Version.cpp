#include "Foundation/Text/Version.h"

namespace Utilities {

const Version<4, int>& programVersion()
{
    static const auto version = Version<4, int>::parse(SUITE_VERSION);
    return version;
}

} // namespace Utilities
