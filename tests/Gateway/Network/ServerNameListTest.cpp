// Address ranges against Python's ipaddress, the independent judge of what an IPv4 address text is.
#include "Gateway/Network/ServerNameList.h"

#include "Support/Environment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace Gateway;
using testing::HasSubstr;

namespace {

/// What Python lists for the range, a line an address; "refused" when it does not take a text as an address.
std::vector<std::string> pythonRange(const std::string& start, const std::string& end)
{
    const std::string script = "import ipaddress, sys\n"
                               "try:\n"
                               "    a, b = (int(ipaddress.IPv4Address(t)) for t in sys.argv[1:3])\n"
                               "except ValueError:\n"
                               "    print('refused'); sys.exit()\n"
                               "for i in range(a, b + 1): print(ipaddress.IPv4Address(i))\n";
    const Support::ProcessResult result = Support::run({"/usr/bin/python3", "-c", script, start, end});
    std::vector<std::string> lines;
    std::istringstream stream(result.output);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

TEST(ServerNameList, rangesEqualPythons)
{
    const std::pair<const char*, const char*> ranges[] = {
        {"10.0.0.1", "10.0.0.3"},
        {"255.255.255.254", "255.255.255.255"},
        {"10.0.0.255", "10.0.1.1"},
        {"192.168.1.7", "192.168.1.7"},
        {"10.0.0.3", "10.0.0.1"},
        {"0.0.0.0", "0.0.0.2"},
        {"", ""},
        {"", "10.0.0.3"},
        {"10.0.0.1", "10.0.0"},
        {"10.0.0.256", "10.0.0.300"},
        {"010.0.0.1", "10.0.0.2"},
        {"1.2.3.4.5", "1.2.3.4.6"},
        {"::1", "::2"},
        {"host", "10.0.0.1"},
        {"10.0.0.-1", "10.0.0.1"},
        {"10.0.255.250", "10.1.0.3"},
    };
    for (const auto& [start, end] : ranges) {
        ServerNameList list;
        std::string error;
        const bool taken = list.addAddressRange(start, end, error);
        std::vector<std::string> addresses;
        for (const auto& [address, name] : list.entries) {
            addresses.push_back(address);
            EXPECT_EQ(name, "");
        }
        const std::vector<std::string> expected = pythonRange(start, end);
        if (expected == std::vector<std::string>{"refused"}) {
            EXPECT_FALSE(taken) << start << " to " << end;
            EXPECT_THAT(error, HasSubstr("is not an IPv4 address")) << start << " to " << end;
            EXPECT_TRUE(list.entries.empty());
        } else {
            EXPECT_TRUE(taken) << error;
            EXPECT_EQ(addresses, expected) << start << " to " << end;
        }
    }
}

TEST(ServerNameList, refusesRangesOverTheLimit)
{
    ServerNameList list;
    std::string error;
    ASSERT_TRUE(list.addAddressRange("10.1.0.0", "10.1.255.255", error)) << error;
    EXPECT_EQ(list.entries.size(), 65536u);
    EXPECT_EQ(list.entries.back().first, "10.1.255.255");

    list.entries.clear();
    EXPECT_FALSE(list.addAddressRange("10.1.0.0", "10.2.0.0", error));
    EXPECT_FALSE(list.addAddressRange("0.0.0.0", "255.255.255.255", error));
    EXPECT_TRUE(list.entries.empty());
    EXPECT_THAT(error, HasSubstr("holds 65537 addresses"));
    EXPECT_THAT(error, HasSubstr("holds 4294967296 addresses"));
}

TEST(ServerNameList, appendsToWhatItHolds)
{
    ServerNameList list;
    std::string error;
    list.addAddressRange("10.0.0.1", "10.0.0.2", error);
    list.addAddressRange("10.0.0.2", "10.0.0.2", error);
    EXPECT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[2].first, "10.0.0.2");
}

} // namespace
