// The 1-Wire kit, the iButton reader, the mission writer and the serial map, on simulated lines whose DS1921 and
// DS1923 loggers answer every transaction from their memory images.

#include "Gateway/IButton/DS2490.h"
#include "Gateway/IButton/IButtonReader.h"
#include "Gateway/IButton/IButtonWriter.h"
#include "Gateway/IButton/LoggerImages.h"
#include "Gateway/IButton/SerialMap.h"
#include "Gateway/IButton/SimulatedBus.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace IButton;
using namespace LoggerImages;
using testing::HasSubstr;

namespace {

/// The loggers keep wall-clock time: the tests read it in UTC.
class UtcEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
const auto* const utc = testing::AddGlobalTestEnvironment(new UtcEnvironment);

/// The order of the Search ROM: by the id's bits from bit 0 of byte 0 on, a 0 before a 1.
std::vector<std::string> inSearchOrder(const std::vector<RomId>& roms)
{
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const RomId& rom : roms) {
        std::string bits;
        for (int i = 0; i < 64; ++i)
            bits += (rom[std::size_t(i / 8)] >> (i % 8) & 1) ? '1' : '0';
        keyed.emplace_back(bits, serialText(rom));
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::string> serials;
    for (const auto& [bits, serial] : keyed)
        serials.push_back(serial);
    return serials;
}

template <class Logger>
std::vector<RomId> romsOf(const std::vector<Logger>& loggers)
{
    std::vector<RomId> roms;
    for (const Logger& logger : loggers)
        roms.push_back(logger.rom);
    return roms;
}

std::string pairs(std::int64_t start, std::int64_t interval, const std::vector<double>& values, const char* suffix)
{
    std::string text;
    for (std::size_t k = 0; k < values.size(); ++k)
        text +=
            fmt::format("{}{:f},{:f}", k ? "," : "", double(start + std::int64_t(k) * interval) / 3600.0, values[k]);
    return text + suffix;
}

constexpr std::int64_t hundredHours = 100 * 3600;
constexpr std::int64_t march5At10 = 1709632800; // 5 March 2024 10:00 UTC

TEST(OneWire, CrcsMatchTheWorkedExamples)
{
    // The ROM id of the application note on 1-Wire CRCs: 02 1C B8 01 00 00 00, CRC A2h.
    EXPECT_EQ(romCrc(RomId{0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0x00}), 0xA2);
    // CRC-16 with x^16 + x^15 + x^2 + 1, bits low first, of "123456789": BB3Dh; inverted, as the devices send it.
    const std::string digits = "123456789";
    const std::vector<std::uint8_t> bytes(digits.begin(), digits.end());
    EXPECT_EQ(crc16(bytes), 0xBB3D);
    EXPECT_EQ(std::uint16_t(~crc16(bytes)), 0x44C2);
}

TEST(OneWire, SearchFindsEachFamilyInRomOrderUpToTheMaximum)
{
    SimulatedBus bus;
    SimulatedBus::Adapter& adapter = bus.adapters[0];
    // Ids that share long runs of bits, and more DS1921s than one search returns.
    for (const std::uint64_t serial : {0x000001ull, 0x800000ull, 0x000003ull, 0xFFFFFFFFFFFFull, 0x000002ull})
        adapter.hygrochrons.emplace_back(serial);
    for (std::uint64_t serial = 1; serial <= 23; ++serial)
        adapter.thermochrons.emplace_back(serial * 0x010101);
    const int port = bus.acquire("DS2490-0");
    ASSERT_EQ(port, 0);

    std::vector<RomId> found;
    ASSERT_EQ(bus.findDevices(port, found, hygrochronFamily, maximumDevices), 5);
    std::vector<std::string> serials;
    for (const RomId& rom : found)
        serials.push_back(serialText(rom));
    EXPECT_EQ(serials, inSearchOrder(romsOf(adapter.hygrochrons)));
    EXPECT_THAT(serials, testing::Each(testing::EndsWith("41")));

    ASSERT_EQ(bus.findDevices(port, found, thermochronFamily, maximumDevices), 20);
    std::vector<std::string> first20 = inSearchOrder(romsOf(adapter.thermochrons));
    first20.resize(20);
    serials.clear();
    for (const RomId& rom : found)
        serials.push_back(serialText(rom));
    EXPECT_EQ(serials, first20);
    EXPECT_EQ(bus.findDevices(port, found, 0x10, maximumDevices), 0) << "a family that is not there";
    bus.release(port);
    EXPECT_EQ(bus.openAdapters(), 0);

    // An id whose CRC is wrong is a noisy line, not a logger: the search fails and the read says why.
    adapter.thermochrons[3].rom[7] ^= 0x01;
    IButtonReader reader(bus);
    EXPECT_TRUE(reader.readIButtonLoggers()) << "the DS1923s are still read";
    EXPECT_EQ(reader.getErrorText(), "\nFailed to search 1-Wire device: DS2490-0 (the search read a ROM id with a "
                                     "wrong CRC: the line is noisy)");
}

TEST(IButtonReader, ReportsMissingAdaptersAndEmptyBuses)
{
    SimulatedBus none;
    IButtonReader nothing(none);
    EXPECT_FALSE(nothing.readIButtonLoggers());
    EXPECT_EQ(nothing.getErrorText(),
              "\nFailed to acquire a 1-Wire device: no 1-Wire adapter was found (DS2490-0 to DS2490-15).");

    SimulatedBus empty;
    empty.adapters[0];
    IButtonReader quiet(empty);
    EXPECT_FALSE(quiet.readIButtonLoggers());
    EXPECT_EQ(quiet.getErrorText(), "\nNo Thermochron's or Hygrochron's present on 1-Wire device: DS2490-0");
    EXPECT_EQ(empty.journal, (std::vector<std::string>{"acquire DS2490-0", "release 0"}));
}

/// The DS2490 adapters attached to this computer, as the kernel lists them (sysfs, else the device files' descriptors),
/// without libusb.
int attachedAdapters()
{
    int sysfs = 0, deviceFiles = 0;
    std::error_code error;
    const auto word = [](const std::filesystem::path& file) {
        std::string text;
        std::ifstream(file) >> text;
        return text;
    };
    for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/usb/devices", error))
        if (word(entry.path() / "idVendor") == "04fa" && word(entry.path() / "idProduct") == "2490")
            ++sysfs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("/dev/bus/usb", error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::array<unsigned char, 12> descriptor{};
        if (in.read(reinterpret_cast<char*>(descriptor.data()), descriptor.size()) &&
            (descriptor[8] | descriptor[9] << 8) == 0x04FA && (descriptor[10] | descriptor[11] << 8) == 0x2490)
            ++deviceFiles;
    }
    return std::max(sysfs, deviceFiles);
}

TEST(IButtonReader, OnTheComputersUsbNoAdapterIsFoundBeyondThoseAttached)
{
    // The real USB end, through the system's libusb. An adapter that is attached is never opened here: only the
    // number after the last one attached is asked for, and the whole read runs only where none is attached (as on
    // the test computers), so that no logger is touched.
    const int attached = attachedAdapters();
    DS2490Adapters adapters;
    std::string error;
    EXPECT_EQ(adapters.open(attached, error), nullptr);
    EXPECT_FALSE(error.empty());
    if (attached == 0) {
        OneWireBus usb(std::make_unique<DS2490Adapters>());
        IButtonReader reader(usb);
        EXPECT_FALSE(reader.readIButtonLoggers());
        EXPECT_EQ(reader.getErrorText(),
                  "\nFailed to acquire a 1-Wire device: no 1-Wire adapter was found (DS2490-0 to DS2490-15).");
        EXPECT_FALSE(usb.lastError().empty());
    }
}

TEST(IButtonReader, TurnsLogsIntoCurveTextsAndDates)
{
    SimulatedBus bus;
    SimulatedBus::Adapter& adapter = bus.adapters[0];
    adapter.thermochrons = {SimulatedDS1921(0xA1), SimulatedDS1921(0xA2), SimulatedDS1921(0xA3)};
    // 100 hours after the start of 1970, every 10 minutes: 21.5 and 21.0 °C.
    thermochronMission(adapter.thermochrons[0], {1970, 1, 5, 4, 0}, 10, {thermochronCode(21.5), 0x7A}, 2);
    // Started, waiting for its first sample; the computer's clock at 23:59:30 on the last day of 2023.
    thermochronMission(adapter.thermochrons[1], {0, 0, 0, 0, 0}, 10, {}, 0);
    // The same with 90 minutes of delay left (0212h, low byte first) beside the last conversion's read-out (0211h).
    thermochronMission(adapter.thermochrons[2], {0, 0, 0, 0, 0}, 10, {}, 0);
    adapter.thermochrons[2].memory[0x211] = thermochronCode(21);
    adapter.thermochrons[2].memory[0x212] = 90;
    bus.clock = 1704067170;

    adapter.hygrochrons = {SimulatedDS1923(0xB1), SimulatedDS1923(0xB2)};
    // 16-bit temperatures 7A80h and 7B00h (20.25 and 20.5 °C) and humidity readings 2034 and 2100, every 5 minutes.
    hygrochronMission(adapter.hygrochrons[0], {2024, 3, 5, 10, 0}, 5, 0x0F, {0x7A, 0x80, 0x7B, 0x00},
                      {0x7F, 0x20, 0x83, 0x40}, 2);
    // 8-bit temperatures only: 7Ah and 7Bh, 20.0 and 20.5 °C.
    hygrochronMission(adapter.hygrochrons[1], {2024, 3, 5, 10, 0}, 5, 0x01, {0x7A, 0x7B}, {}, 2);
    bus.adapters[3].thermochrons = {SimulatedDS1921(0x01)};
    thermochronMission(bus.adapters[3].thermochrons[0], {1970, 1, 5, 4, 0}, 10, {thermochronCode(19)}, 1);

    IButtonReader reader(bus);
    ASSERT_TRUE(reader.readIButtonLoggers()) << reader.getErrorText();
    EXPECT_EQ(reader.getErrorText(), "");
    // On each adapter the DS1921s first, then the DS1923s, each in search order; adapter 0 before adapter 3.
    std::vector<std::string> expected = inSearchOrder(romsOf(adapter.thermochrons));
    for (const std::string& serial : inSearchOrder(romsOf(adapter.hygrochrons)))
        expected.push_back(serial);
    expected.push_back(serialText(bus.adapters[3].thermochrons[0].rom));
    EXPECT_EQ(reader.getSerials(), expected);

    const std::string logged = serialText(adapter.thermochrons[0].rom);
    EXPECT_EQ(reader.getTemperatureCurve(logged), "100.000000,21.500000,100.166667,21.000000 <m,C>");
    EXPECT_EQ(reader.getStartDate(logged), "5/1/1970");
    EXPECT_EQ(reader.getEndDate(logged), "5/1/1970");
    EXPECT_EQ(reader.getStartDateTime(logged), "5/1/1970 04:00");
    EXPECT_EQ(reader.getSampleRate(logged), 10);

    // The empty log is listed with the suffix alone; its start rounds up into the new year.
    const std::string waiting = serialText(adapter.thermochrons[1].rom);
    EXPECT_EQ(reader.getTemperatureCurve(waiting), " <m,C>");
    EXPECT_EQ(reader.getStartDateTime(waiting), "1/1/2024 00:00");
    EXPECT_EQ(reader.getStartDate(waiting), reader.getEndDate(waiting));
    EXPECT_EQ(reader.getStartDateTime(serialText(adapter.thermochrons[2].rom)), "1/1/2024 01:30");

    const std::string both = serialText(adapter.hygrochrons[0].rom);
    EXPECT_EQ(reader.getTemperatureCurve(both), pairs(march5At10, 300, {20.25, 20.5}, " <m,C>"));
    EXPECT_EQ(reader.getHumidityCurve(both),
              pairs(march5At10, 300, {hygrochronHumidity(2034, 20.25), hygrochronHumidity(2100, 20.5)}, " <m,%>"));
    EXPECT_EQ(reader.getStartDate(both), "5/3/2024");
    EXPECT_EQ(reader.getEndDate(both), "5/3/2024");
    EXPECT_EQ(reader.getStartDateTime(both), "5/3/2024 10:00");
    EXPECT_EQ(reader.getSampleRate(both), 5);
    const std::string temperatureOnly = serialText(adapter.hygrochrons[1].rom);
    EXPECT_EQ(reader.getTemperatureCurve(temperatureOnly), pairs(march5At10, 300, {20.0, 20.5}, " <m,C>"));
    EXPECT_FALSE(reader.hasHumidityCurve(temperatureOnly));
    EXPECT_EQ(reader.getHumidityCurve("unknown"), "");
    EXPECT_EQ(reader.getSampleRate("unknown"), 0);
    EXPECT_EQ(bus.openAdapters(), 0);
}

TEST(IButtonReader, ARolledOverLogBeginsAtItsOldestSample)
{
    SimulatedBus bus;
    SimulatedBus::Adapter& adapter = bus.adapters[0];
    adapter.thermochrons = {SimulatedDS1921(1), SimulatedDS1921(2)};
    std::vector<std::uint8_t> codes(2048);
    for (std::size_t i = 0; i < codes.size(); ++i)
        codes[i] = std::uint8_t(i % 200);
    // 2053 samples a minute apart: with roll-over the oldest kept is the sixth, at index 5; without, the log stopped
    // when full and begins at the first.
    thermochronMission(adapter.thermochrons[0], {2024, 1, 1, 0, 0}, 1, codes, 2053, true);
    thermochronMission(adapter.thermochrons[1], {2024, 1, 1, 0, 0}, 1, codes, 2053, false);

    adapter.hygrochrons = {SimulatedDS1923(3)};
    // Both quantities in 16 bits: 2048 samples each. 2050 taken: the oldest kept is at index 2.
    std::vector<std::uint8_t> temperatures(4096), humidities(4096);
    for (std::size_t i = 0; i < 2048; ++i) {
        temperatures[2 * i] = std::uint8_t(0x50 + i % 16);
        humidities[2 * i] = 0x7F;
        humidities[2 * i + 1] = 0x20;
    }
    hygrochronMission(adapter.hygrochrons[0], {2024, 1, 1, 0, 0}, 1, 0x1F, temperatures, humidities, 2050);

    IButtonReader reader(bus);
    ASSERT_TRUE(reader.readIButtonLoggers()) << reader.getErrorText();
    const std::int64_t newYear = 1704067200;
    const auto firstPairs = [](const std::string& curve, int count) {
        std::vector<std::string> fields;
        std::stringstream in(curve);
        for (std::string field; std::getline(in, field, ',') && int(fields.size()) < 2 * count;)
            fields.push_back(field);
        return fields;
    };
    const auto pairCount = [](const std::string& curve) { return std::count(curve.begin(), curve.end(), ',') / 2; };

    const std::string rolled = reader.getTemperatureCurve(serialText(adapter.thermochrons[0].rom));
    EXPECT_EQ(pairCount(rolled), 2048);
    EXPECT_EQ(firstPairs(rolled, 1), (std::vector<std::string>{fmt::format("{:f}", (newYear + 5 * 60) / 3600.0),
                                                               fmt::format("{:f}", 5 / 2.0 - 40)}));
    EXPECT_THAT(rolled,
                testing::EndsWith(fmt::format(",{:f},{:f} <m,C>", (newYear + 2052 * 60) / 3600.0, 4 / 2.0 - 40)));
    const std::string stopped = reader.getTemperatureCurve(serialText(adapter.thermochrons[1].rom));
    EXPECT_EQ(pairCount(stopped), 2048);
    EXPECT_EQ(firstPairs(stopped, 1),
              (std::vector<std::string>{fmt::format("{:f}", newYear / 3600.0), fmt::format("{:f}", -40.0)}));

    const std::string hygrochron = serialText(adapter.hygrochrons[0].rom);
    const std::string rolledTemperatures = reader.getTemperatureCurve(hygrochron);
    EXPECT_EQ(pairCount(rolledTemperatures), 2048);
    EXPECT_EQ(firstPairs(rolledTemperatures, 1),
              (std::vector<std::string>{fmt::format("{:f}", (newYear + 2 * 60) / 3600.0),
                                        fmt::format("{:f}", hygrochronTemperature(0x52, 0))}));
    EXPECT_EQ(pairCount(reader.getHumidityCurve(hygrochron)), 2048);
    EXPECT_EQ(reader.getStartDateTime(hygrochron), "1/1/2024 00:02");
    // 2048 samples a minute apart from 00:02: the log ends on the 2nd at 10:10.
    EXPECT_EQ(reader.getEndDate(hygrochron), "2/1/2024");
}

TEST(IButtonReader, ReportsEachLoggerThatFailsAndReadsTheOthers)
{
    SimulatedBus bus;
    SimulatedBus::Adapter& adapter = bus.adapters[0];
    adapter.thermochrons = {SimulatedDS1921(1)};
    thermochronMission(adapter.thermochrons[0], {2024, 1, 1, 0, 0}, 1, {0x50}, 1);
    adapter.thermochrons[0].noisyFrom = 0x200;
    adapter.hygrochrons = {SimulatedDS1923(2), SimulatedDS1923(3), SimulatedDS1923(4), SimulatedDS1923(5)};
    for (SimulatedDS1923& logger : adapter.hygrochrons)
        hygrochronMission(logger, {2024, 1, 1, 0, 0}, 1, 0x03, {0x7A}, {0x7F}, 1);
    adapter.hygrochrons[0].noisyFrom = 0x200;    // its configuration cannot be read
    adapter.hygrochrons[1].noisyFrom = 0x1000;   // its log cannot
    adapter.hygrochrons[2].memory[0x226] = 0x40; // a DS1922L, whose samples this kit does not decode
    hygrochronMission(adapter.hygrochrons[3], {0, 0, 0, 0, 0}, 0, 0x03, {}, {}, 0); // a mission with no sample yet

    IButtonReader reader(bus);
    ASSERT_TRUE(reader.readIButtonLoggers());
    std::string expected = "\nError downloading device: " + serialText(adapter.thermochrons[0].rom);
    const auto serial = [&](int i) { return serialText(adapter.hygrochrons[std::size_t(i)].rom); };
    for (const std::string& found : inSearchOrder(romsOf(adapter.hygrochrons)))
        if (found == serial(0) || found == serial(2))
            expected += "\nError reading the configuration of device: " + found;
        else if (found == serial(1))
            expected += "\nError downloading device: " + found;
    EXPECT_EQ(reader.getErrorText(), expected);
    EXPECT_EQ(reader.getSerials(), (std::vector<std::string>{serial(3)}));
    EXPECT_FALSE(reader.hasTemperatureCurve(serial(3)));
    EXPECT_FALSE(reader.hasHumidityCurve(serial(3)));
    EXPECT_EQ(reader.getStartDate(serial(3)), reader.getEndDate(serial(3)));
    EXPECT_EQ(reader.getSampleRate(serial(3)), 0);
}

TEST(IButtonReader, AsksForHumiditiesWithoutTheDeviceCalibration)
{
    SimulatedBus bus;
    bus.adapters[0].hygrochrons = {SimulatedDS1923(5)};
    hygrochronMission(bus.adapters[0].hygrochrons[0], {2024, 1, 1, 0, 0}, 1, 0x03, {0x7A}, {0x7F}, 1);
    // The kit applies no calibration, and says so rather than return uncorrected values as corrected ones.
    ASSERT_GE(bus.acquire("DS2490-0"), 0);
    DS1923Config config;
    ASSERT_TRUE(bus.readDS1923Config(0, bus.adapters[0].hygrochrons[0].rom, config));
    DS1923Log log;
    EXPECT_FALSE(bus.readDS1923Log(0, bus.adapters[0].hygrochrons[0].rom, config, log));
    EXPECT_THAT(bus.lastError(), HasSubstr("calibration"));
    bus.release(0);

    struct Watching : SimulatedBus {
        bool calibrated = true;
        bool readDS1923Log(int port, const RomId& rom, const DS1923Config& c, DS1923Log& l) override
        {
            calibrated = c.useHumidityCalibration;
            return SimulatedBus::readDS1923Log(port, rom, c, l);
        }
    } watching;
    watching.adapters = bus.adapters;
    IButtonReader reader(watching);
    ASSERT_TRUE(reader.readIButtonLoggers());
    EXPECT_FALSE(watching.calibrated);
}

/// A temperature that steps by half a degree each minute, which both families store exactly.
double stepping(std::int64_t seconds)
{
    return 18.0 + double((seconds / 60) % 10) * 0.5;
}

TEST(Missions, StartedMissionsLogWhatTheLoggersMeasureAndAClearEmptiesThem)
{
    SimulatedBus bus;
    bus.clock = march5At10 - 30; // 09:59:30 on Tuesday 5 March 2024
    SimulatedBus::Adapter& adapter = bus.adapters[0];
    adapter.thermochrons = {SimulatedDS1921(1)};
    adapter.hygrochrons = {SimulatedDS1923(2)};
    adapter.thermochrons[0].temperature = stepping;
    adapter.hygrochrons[0].temperature = stepping;
    adapter.hygrochrons[0].humidity = [](std::int64_t) { return 50.0; };

    IButtonWriter writer(bus);
    writer.setStartTimeAndSampleRate(QDateTime::currentDateTime().addSecs(-60), 10);
    writer.setRecordHumidity(true);
    writer.setHighResolution(true);
    ASSERT_TRUE(writer.startMissions()) << writer.getErrorText() << " (" << bus.lastError() << ")";

    // The registers as the data sheets lay them out.
    const std::vector<std::uint8_t>& thermochron = adapter.thermochrons[0].memory;
    EXPECT_EQ(std::vector<std::uint8_t>(thermochron.begin() + 0x200, thermochron.begin() + 0x207),
              (std::vector<std::uint8_t>{0x30, 0x59, 0x09, 3, 0x05, 0x83, 0x24}));
    EXPECT_EQ(thermochron[0x20D], 10);
    EXPECT_EQ(thermochron[0x212] | thermochron[0x213] << 8, 0);
    EXPECT_EQ(thermochron[0x20E] & 0xD8, 0) << "clock on, clear done, missions allowed, no roll-over";
    EXPECT_EQ(thermochron[0x214] & 0x60, 0x20) << "a mission in progress on memory that was cleared for it";
    EXPECT_THAT(adapter.thermochrons[0].commands, testing::Contains(0x3C));
    EXPECT_EQ(adapter.thermochrons[0].pulledUp,
              (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(16)}));
    const std::vector<std::uint8_t>& hygrochron = adapter.hygrochrons[0].memory;
    EXPECT_EQ(std::vector<std::uint8_t>(hygrochron.begin() + 0x200, hygrochron.begin() + 0x208),
              (std::vector<std::uint8_t>{0x30, 0x59, 0x09, 0x05, 0x83, 0x24, 10, 0}));
    EXPECT_EQ(hygrochron[0x212], 0x01) << "clock on, rate in minutes";
    EXPECT_EQ(hygrochron[0x213], 0x0F) << "both quantities, 16 bits each, no roll-over";
    EXPECT_EQ(hygrochron[0x215] & 0x0A, 0x02);

    // An hour: the DS1921 samples from the next whole minute, the DS1923 from its start.
    bus.advance(3600 + 30);
    IButtonReader reader(bus);
    ASSERT_TRUE(reader.readIButtonLoggers()) << reader.getErrorText();
    std::vector<double> thermochronValues, hygrochronValues, humidities;
    for (int k = 0; k < 7; ++k) {
        thermochronValues.push_back(stepping(march5At10 + k * 600));
        hygrochronValues.push_back(stepping(march5At10 - 29 + k * 600));
    }
    const std::string first = serialText(adapter.thermochrons[0].rom), second = serialText(adapter.hygrochrons[0].rom);
    EXPECT_EQ(reader.getTemperatureCurve(first), pairs(march5At10, 600, thermochronValues, " <m,C>"));
    EXPECT_EQ(reader.getStartDateTime(first), "5/3/2024 10:00");
    EXPECT_EQ(reader.getTemperatureCurve(second), pairs(march5At10 - 29, 600, hygrochronValues, " <m,C>"));
    EXPECT_EQ(reader.getStartDateTime(second), "5/3/2024 09:59");
    // Humidity within half a reading's step of what it was: 5.02 V / 4096 / 0.0307 V per %, corrected.
    const std::string humidity = reader.getHumidityCurve(second);
    std::stringstream in(humidity.substr(0, humidity.size() - 6));
    int index = 0;
    for (std::string field; std::getline(in, field, ','); ++index)
        if (index % 2 == 1) {
            const double celsius = hygrochronValues[std::size_t(index / 2)];
            EXPECT_NEAR(std::stod(field), 50.0, 0.5 * 5.02 / 4096 / 0.0307 / (1.0546 - 0.00216 * celsius) + 1e-6);
        }
    EXPECT_EQ(index, 14);

    // A DS1923 refuses a new mission while one runs; the DS1921's is stopped and written anew.
    EXPECT_FALSE(writer.startMissions() && writer.getErrorText().empty());
    EXPECT_EQ(writer.getErrorText(), "\nError starting mission: " + second);

    // Clearing ends both missions and empties both logs; the DS1923's clock stops.
    ASSERT_TRUE(writer.clearLoggers()) << writer.getErrorText();
    EXPECT_EQ(writer.getErrorText(), "");
    EXPECT_EQ(thermochron[0x214] & 0x60, 0x40);
    EXPECT_EQ(hygrochron[0x215] & 0x0A, 0x08);
    EXPECT_FALSE(adapter.hygrochrons[0].clockRunning());
    std::vector<std::uint8_t> functions;
    for (const std::uint8_t command : adapter.hygrochrons[0].commands)
        if (command == 0x33 || command == 0x96)
            functions.push_back(command);
    ASSERT_GE(functions.size(), 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(functions.end() - 2, functions.end()), (std::vector<std::uint8_t>{0x33, 0x96}))
        << "stop, then clear";
    IButtonReader cleared(bus);
    ASSERT_TRUE(cleared.readIButtonLoggers());
    EXPECT_EQ(cleared.getTemperatureCurve(first), " <m,C>");
    EXPECT_FALSE(cleared.hasTemperatureCurve(second));

    // A start 90 seconds ahead waits a minute; the DS1921's first sample is then where the reader said it would be.
    writer.setStartTime(QDateTime::currentDateTime().addSecs(90));
    ASSERT_TRUE(writer.startMissions()) << writer.getErrorText() << " (" << bus.lastError() << ")";
    EXPECT_EQ(thermochron[0x212], 1);
    EXPECT_EQ(hygrochron[0x216], 1);
    IButtonReader waiting(bus);
    ASSERT_TRUE(waiting.readIButtonLoggers());
    const std::string expectedStart = waiting.getStartDateTime(first);
    bus.advance(180);
    IButtonReader begun(bus);
    ASSERT_TRUE(begun.readIButtonLoggers());
    EXPECT_EQ(begun.getStartDateTime(first), expectedStart);
    EXPECT_NE(begun.getTemperatureCurve(first), " <m,C>");
}

TEST(IButtonWriter, StartDelayFollowsTheStartTimeAndRefusesWhatADS1921CannotWait)
{
    SimulatedBus bus;
    bus.adapters[0].thermochrons = {SimulatedDS1921(1)};
    thermochronMission(bus.adapters[0].thermochrons[0], {2024, 1, 1, 0, 0}, 1, {0x50, 0x51}, 2);
    bus.adapters[0].thermochrons[0].memory[0x20B] = 30; // the alarm thresholds, which a new mission keeps
    bus.adapters[0].thermochrons[0].memory[0x20C] = 100;
    IButtonWriter writer(bus);
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        qint64 aheadSeconds;
        std::int64_t minutes;
    };
    for (const Case& c : {Case{-600, 0}, Case{90, 1}, Case{3 * 3600 + 30, 180}}) {
        writer.setStartTime(now.addSecs(c.aheadSeconds));
        EXPECT_EQ(writer.startDelayMinutes(), c.minutes) << c.aheadSeconds;
    }
    writer.setStartTimeAndSampleRate(now.addSecs(90), 0x105); // only the low byte reaches a DS1921
    ASSERT_TRUE(writer.startMissions()) << writer.getErrorText() << " (" << bus.lastError() << ")";
    const std::vector<std::uint8_t>& memory = bus.adapters[0].thermochrons[0].memory;
    EXPECT_EQ(memory[0x212] | memory[0x213] << 8, 1);
    EXPECT_EQ(memory[0x20D], 5);
    EXPECT_EQ(memory[0x20E] & 0x08, 0);
    EXPECT_EQ(memory[0x20B], 30);
    EXPECT_EQ(memory[0x20C], 100);
    EXPECT_EQ(memory[0x21A] | memory[0x21B] << 8 | memory[0x21C] << 16, 0) << "the old samples are gone";

    writer.setStartTime(now.addSecs(65536 * 60 + 120));
    bus.journal.clear();
    EXPECT_FALSE(writer.startMissions());
    EXPECT_THAT(writer.getErrorText(), HasSubstr("65535 minutes"));
    EXPECT_TRUE(bus.journal.empty());
}

TEST(IButtonWriter, EachLoggerThatRefusesIsNamedAndTheOthersGoOn)
{
    SimulatedBus bus;
    SimulatedBus::Adapter& adapter = bus.adapters[0];
    adapter.thermochrons = {SimulatedDS1921(1), SimulatedDS1921(2)};
    adapter.thermochrons[1].refusesWrites = true;
    adapter.hygrochrons = {SimulatedDS1923(3), SimulatedDS1923(4)};
    hygrochronMission(adapter.hygrochrons[1], {2024, 1, 1, 0, 0}, 1, 0x03, {0x7A}, {0x7F}, 1);
    IButtonWriter writer(bus);
    writer.setStartTimeAndSampleRate(QDateTime::currentDateTime().addSecs(-60), 3);
    writer.setRecordHumidity(false);
    ASSERT_TRUE(writer.startMissions());
    EXPECT_EQ(writer.getErrorText(), "\nError writing Mission to device: " + serialText(adapter.thermochrons[1].rom) +
                                         "\nError starting mission: " + serialText(adapter.hygrochrons[1].rom));
    // "Temperature Only" without high resolution: 8-bit temperatures alone, every 3 minutes.
    EXPECT_EQ(adapter.hygrochrons[0].memory[0x213], 0x01);
    EXPECT_EQ(adapter.hygrochrons[0].memory[0x206], 3);

    // A sample rate of 0 starts nothing on either family, and costs a logger on a mission none of its samples.
    SimulatedBus fresh;
    fresh.adapters[0].thermochrons = {SimulatedDS1921(1), SimulatedDS1921(2)};
    thermochronMission(fresh.adapters[0].thermochrons[1], {2024, 1, 1, 0, 0}, 1, {0x50}, 1);
    fresh.adapters[0].hygrochrons = {SimulatedDS1923(3)};
    IButtonWriter zero(fresh);
    zero.setSampleRate(0);
    EXPECT_FALSE(zero.startMissions());
    EXPECT_FALSE(fresh.adapters[0].thermochrons[0].missionRunning());
    EXPECT_FALSE(fresh.adapters[0].hygrochrons[0].missionRunning());
    const SimulatedDS1921& kept = fresh.adapters[0].thermochrons[1];
    EXPECT_TRUE(kept.missionRunning());
    EXPECT_EQ(kept.memory[0x21A], 1);
    EXPECT_EQ(kept.memory[0x1000], 0x50);
}

TEST(IButtonWriter, ClearCountsOnlyTheLoggersThatWereCleared)
{
    SimulatedBus bus;
    SimulatedBus::Adapter& adapter = bus.adapters[0];
    adapter.thermochrons = {SimulatedDS1921(1), SimulatedDS1921(2)};
    adapter.thermochrons[1].refusesWrites = true;
    adapter.hygrochrons = {SimulatedDS1923(3), SimulatedDS1923(4)};
    for (SimulatedDS1921& logger : adapter.thermochrons)
        thermochronMission(logger, {2024, 1, 1, 0, 0}, 1, {0x50}, 1);
    for (SimulatedDS1923& logger : adapter.hygrochrons)
        hygrochronMission(logger, {2024, 1, 1, 0, 0}, 1, 0x03, {0x7A}, {0x7F}, 1);
    adapter.hygrochrons[1].protect(); // its passwords are on: it ignores the kit

    IButtonWriter writer(bus);
    ASSERT_TRUE(writer.clearLoggers());
    EXPECT_FALSE(adapter.thermochrons[0].missionRunning());
    EXPECT_EQ(adapter.thermochrons[0].memory[0x21A], 0);
    EXPECT_FALSE(adapter.hygrochrons[0].missionRunning());
    std::string expected = "\nError clearing device: " + serialText(adapter.thermochrons[1].rom);
    expected += "\nError clearing device: " + serialText(adapter.hygrochrons[1].rom);
    EXPECT_EQ(writer.getErrorText(), expected);
    EXPECT_TRUE(adapter.hygrochrons[1].missionRunning());
    EXPECT_EQ(adapter.hygrochrons[1].memory[0x220], 1) << "its sample is kept";

    // DS1923s alone, none of which clears: nothing counts.
    SimulatedBus stubborn;
    stubborn.adapters[2].hygrochrons = {SimulatedDS1923(5)};
    stubborn.adapters[2].hygrochrons[0].protect();
    IButtonWriter second(stubborn);
    EXPECT_FALSE(second.clearLoggers());
}

TEST(SerialMap, KeepsNamesWithCommasAndNeverWritesOverADamagedFile)
{
    Support::TempDir folder;
    const std::string path = folder / "iButtonSerialMap.csv";
    EXPECT_TRUE(readSerialMap(path).empty());
    writeSerialMap({{"B000000000000141", "Rack 4, top \"hot\""}, {"0A00000000000121", ""}}, path);
    const Support::ProcessResult python = Support::run(
        {Support::pythonPath(), "-c", "import csv,sys; print(list(csv.reader(open(sys.argv[1], newline=''))))", path});
    EXPECT_EQ(python.output, "[['0A00000000000121', ''], ['B000000000000141', 'Rack 4, top \"hot\"']]\n");
    EXPECT_EQ(readSerialMap(path), (SerialMap{{"B000000000000141", "Rack 4, top \"hot\""}, {"0A00000000000121", ""}}));

    // Rows of more cells keep their first two; a later serial wins.
    Support::writeFile(path, "S1,one,extra\nS2,two\nS1,uno\n");
    EXPECT_EQ(readSerialMap(path), (SerialMap{{"S1", "uno"}, {"S2", "two"}}));

    for (const std::string damaged : {"S1,one\n\"S2,two\n", "S1\nS2,two\n"}) {
        Support::writeFile(path, damaged);
        const SerialMapFile file = readSerialMapFile(path);
        EXPECT_TRUE(file.damaged) << damaged;
        EXPECT_TRUE(file.map.empty());
        EXPECT_THROW(writeSerialMap({{"S3", "three"}}, path), std::runtime_error);
        EXPECT_EQ(Support::readFile(path), damaged);
    }
    Support::writeFile(folder / "file", "");
    EXPECT_THROW(writeSerialMap({{"S3", "three"}}, folder / "file/inside.csv"), std::runtime_error)
        << "a folder that is a file";

    SerialMap imported;
    Support::writeFile(folder / "import.csv", "S1,one\nS2,two\n");
    EXPECT_TRUE(readTwoColumnFile(folder / "import.csv", imported));
    EXPECT_EQ(imported.size(), 2u);
    Support::writeFile(folder / "import.csv", "S1,one,x\n");
    EXPECT_FALSE(readTwoColumnFile(folder / "import.csv", imported));
    EXPECT_TRUE(imported.empty());
}

} // namespace
