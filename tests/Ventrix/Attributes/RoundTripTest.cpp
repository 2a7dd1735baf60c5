#include "RoundTrip.h"

using namespace Ventrix;
using namespace Support;

TEST_P(RoundTrip, WritesWhatItRead)
{
    const RoundTripRow& row = GetParam();
    TestAttributeContext context;
    if (row.prepare)
        row.prepare(context);
    const auto read = [&](const std::string& text, int version) -> RegionAttribute& {
        RegionAttribute* attribute = nullptr;
        readExactly(text, [&](std::istream& in) { attribute = &context.lists.read(row.make(), in, version); });
        return *attribute;
    };
    const int newest = row.make()->settingsVersion();

    RegionAttribute& first = row.oldVersion >= 0 ? read(row.oldSettings, row.oldVersion) : read(row.settings, newest);
    EXPECT_EQ(settingsText(first), row.settings);

    RegionAttribute& second = read(settingsText(first), newest);
    EXPECT_TRUE(sameSettings(first, second));
    EXPECT_TRUE(first.equals(second));

    if (!row.state.empty()) {
        EXPECT_TRUE(second.hasState());
        readExactly(row.state, [&](std::istream& in) { second.readState(in, newest); });
        EXPECT_EQ(stateText(second), row.state);
    }
}
