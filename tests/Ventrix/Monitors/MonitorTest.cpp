#include "Ventrix/Monitors/Monitor.h"

#include "Support/Records.h"
#include "Ventrix/Monitors/Aisle.h"

using namespace Ventrix;
using namespace Support;
using namespace std::string_literals;

namespace {

std::string itemsText(const Monitor::History& history)
{
    std::ostringstream out;
    history.writeItems(out);
    return out.str();
}

} // namespace

TEST(Monitor, TextBlocksOfEveryVersion)
{
    Monitor written;
    written.values[31] = 2.5f;
    written.concentrationDataA = {{1, 2}};
    written.concentrationDataB = {{3, 4}};
    written.flowIndexDataA = {5, 6};
    written.flowIndexDataB = {7, 8};
    std::ostringstream out;
    written.writeText(out);
    EXPECT_TRUE(out.str().starts_with("Monitor Data 32 Concentration Data 1 FlowIndices Data 2\n"));
    EXPECT_TRUE(out.str().ends_with("\n2.5\n1 2 3 4\n5 7\n6 8\n"));

    Monitor monitor;
    const auto read = [&](const std::string& text, int version) {
        monitor.clearValues();
        readExactly(text, [&](std::istream& in) { monitor.readText(in, version); });
    };
    read(out.str(), 4);
    std::ostringstream again;
    monitor.writeText(again);
    EXPECT_EQ(again.str(), out.str());

    read("Monitor Data 1 Concentration Data 1\n-1e10\n1 3\n", 2);
    EXPECT_FALSE(monitor.hasValues());
    EXPECT_EQ(monitor.concentrationDataB.at(0), std::pair(3.0f, 0.0f));
    read("Monitor Data\n1\n2\n3\n4\n5\n6\n7\n8\n9\n", 0);
    EXPECT_EQ(monitor.values[8], 9);
    EXPECT_EQ(errorOf([&] { read("Monitor Data 33\n", 1); }), "Error reading number of monitor data!\n");
}

TEST(Monitor, HistoryFlagsOfEveryVersion)
{
    const std::string one = "\1\0\0\0"s, three = "\3\0\0\0"s;
    const struct {
        bool binary;
        int version;
        std::string stored, flags;
    } cases[] = {
        {false, 9, "Items 1\n3 0 1 7\n", "1\n3 0 1 1\n"},
        {false, 8, "Items 1\n3 1 1\n", "1\n3 1 1 0\n"},
        {true, 9, one + three + "\0\1\1"s, "1\n3 0 1 1\n"},
        {true, 6, one + three + "\0\1"s, "1\n3 0 1 0\n"},
        {true, 5, one + three, "1\n3 1 0 0\n"},
        {true, 0, "HStatus" + one + three, "1\n3 0 0 0\n"},
        {true, 0, "", "0\n"},
    };
    for (const auto& c : cases) {
        Monitor::History history;
        readExactly(c.stored, [&](std::istream& in) {
            c.binary ? history.readBinary(in, c.version) : history.readItems(in, c.version);
        });
        EXPECT_EQ(itemsText(history), "MonitorHistoryItems " + c.flags);

        std::stringstream bytes;
        history.writeBinary(bytes);
        Monitor::History copy;
        copy.readBinary(bytes, 10);
        EXPECT_EQ(itemsText(copy), itemsText(history));
    }

    std::string full = "Items 32\n";
    for (int item = 0; item < 32; ++item)
        full += std::to_string(item) + " 1 0 0\n";
    Monitor::History every;
    readExactly(full, [&](std::istream& in) { every.readItems(in, 10); });
    EXPECT_EQ(every.recordCount(), 0u);
    EXPECT_TRUE(every.enabled[31]);
    std::istringstream tooMany("Items 33\n");
    EXPECT_EQ(errorOf([&] { Monitor::History().readItems(tooMany, 10); }),
              "Error reading number of monitor history items\n");
    for (const std::string& bad : {"Items 1\n32 0 0 0\n"s, "Items 1\n"s}) {
        std::istringstream in(bad);
        EXPECT_THROW(Monitor::History().readItems(in, 10), std::runtime_error) << bad;
    }
    for (const std::string& bad : {one + "\xff\xff\xff\xff\0\0\0"s, one + three}) {
        std::istringstream in(bad);
        EXPECT_THROW(Monitor::History().readBinary(in, 10), std::runtime_error);
    }
}

TEST(Monitor, RecordsOnlyEnabledItems)
{
    Monitor monitor;
    monitor.history.enabled[4] = true;
    for (const float value : {1.0f, 2.0f}) {
        monitor.values.fill(value);
        monitor.record();
    }
    EXPECT_EQ(monitor.history.series[4], (std::vector{1.0f, 2.0f}));
    EXPECT_TRUE(monitor.history.series[0].empty());
    EXPECT_EQ(monitor.history.recordCount(), 2u);
}

TEST(Aisle, WritesWhatItRead)
{
    Aisle aisle;
    for (const std::string text :
         {"Cold Aisle\n  Racks 1\n    Number= 7\n    CaptureIndex= 0.85\n    Regions 2\n      3\n"
          "      4\n  CoolerRegions 1\n    9\n",
          "Hot Aisle\n  Racks 0\n  CoolerRegions 0\n"}) {
        readExactly(text, [&](std::istream& in) { aisle.read(in); });
        std::ostringstream out;
        aisle.write(out);
        EXPECT_EQ(out.str(), text);
    }
    std::istringstream negative("Hot Aisle\n  Racks -1\n");
    EXPECT_EQ(errorOf([&] { aisle.read(negative); }), "Error reading number of racks!\n");
    // Only "Hot", in that case, makes a hot aisle; a type line too short to be one is refused.
    readExactly("hot aisle\n  Racks 0\n  CoolerRegions 0\n", [&](std::istream& in) { aisle.read(in); });
    EXPECT_TRUE(aisle.coldAisle);
    std::istringstream untyped("Hot\n  Racks 0\n  CoolerRegions 0\n");
    EXPECT_EQ(errorOf([&] { aisle.read(untyped); }), "Error reading aisle type!\n");
}
