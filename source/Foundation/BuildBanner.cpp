#include "Foundation/BuildBanner.h"

std::string_view buildBanner()
{
    return BUILD_BANNER;
}

std::string buildNumber()
{
    const std::string_view banner = buildBanner();
    return std::string(banner.substr(banner.rfind('.') + 1));
}
