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

std::string versionStatement()
{
    // "<time> <major.minor>  <full version>"
    const std::string_view banner = buildBanner();
    const std::string_view front = banner.substr(0, banner.find("  "));
    const std::string_view time = front.substr(0, front.rfind(' '));
    return std::string(releaseVersion) + ", build " + buildNumber() + " of " + std::string(time);
}
