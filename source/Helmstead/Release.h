#pragma once

#include <string>
#include <string_view>

/// The release of the program, which names its single instance: instances of one release find each other.
namespace Helmstead::Release {

inline constexpr std::string_view year = "2023";
inline constexpr std::string_view secondPart = "01";
inline constexpr std::string_view thirdPart = "01";
inline constexpr std::string_view number = "1";

/// "2023", the separator, "01", the separator, "01".
inline std::string dateStamp(std::string_view separator)
{
    return std::string(year).append(separator).append(secondPart).append(separator).append(thirdPart);
}

/// "Helmstead20230101".
inline std::string singleInstanceId()
{
    return "Helmstead" + dateStamp("");
}

} // namespace Helmstead::Release
