#include "Gateway/Network/ServerNameList.h"

#include "Foundation/FileSystem/Path.h"

#include <arpa/inet.h>

#include <cstdint>
#include <optional>

namespace Gateway {

namespace {

/// The address as a number; none unless the text is four decimal parts of 0 to 255, without leading zeros.
std::optional<std::uint32_t> readAddress(const std::string& text)
{
    in_addr address{};
    if (inet_pton(AF_INET, FileSystem::Path::stripEndSpaces(text).c_str(), &address) != 1)
        return std::nullopt;
    return ntohl(address.s_addr);
}

std::string dotted(std::uint32_t value)
{
    return std::to_string(value >> 24) + '.' + std::to_string((value >> 16) & 255) + '.' +
           std::to_string((value >> 8) & 255) + '.' + std::to_string(value & 255);
}

} // namespace

bool ServerNameList::addAddressRange(const std::string& start, const std::string& end, std::string& error)
{
    const std::optional<std::uint32_t> first = readAddress(start);
    const std::optional<std::uint32_t> last = readAddress(end);
    for (const auto& [text, value] : {std::pair{&start, first}, std::pair{&end, last}})
        if (!value) {
            error += "The range's address \"" + *text + "\" is not an IPv4 address.";
            return false;
        }
    if (*last < *first)
        return true;
    if (const unsigned long long count = 1ull + *last - *first; count > maximumRange) {
        error += "The range " + dotted(*first) + " to " + dotted(*last) + " holds " + std::to_string(count) +
                 " addresses, more than the " + std::to_string(maximumRange) + " that one range may hold.";
        return false;
    }
    // A 64-bit counter ends after 255.255.255.255 too.
    for (std::uint64_t value = *first; value <= *last; ++value)
        entries.emplace_back(dotted(static_cast<std::uint32_t>(value)), std::string());
    return true;
}

} // namespace Gateway
