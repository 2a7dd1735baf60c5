// The iButton reader, mission writer and serial map, on a simulated 1-Wire bus of DS1921 and DS1923 loggers.

#include "Gateway/IButton/IButtonReader.h"
#include "Gateway/IButton/IButtonWriter.h"
#include "Gateway/IButton/SerialMap.h"
#include "Gateway/IButton/SimulatedBus.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <ctime>

using namespace IButton;
using testing::HasSubstr;

namespace {

/// The DS1923 dates are local: the tests read them in UTC.
class UtcEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
const auto* const utc = testing::AddGlobalTestEnvironment(new UtcEnvironment);

SimulatedBus::Thermochron thermochron(std::uint64_t serial, std::int64_t first, std::vector<float> temperatures)
{
    SimulatedBus::Thermochron logger;
    logger.rom = SimulatedBus::rom(thermochronFamily, serial);
    logger.state.log.firstSample = first;
    logger.state.log.interval = 600;
    logger.state.log.temperatures = std::move(temperatures);
    logger.state.status.missionStart = first;
    logger.state.status.sampleRate = 10;
    return logger;
}

SimulatedBus::Hygrochron hygrochron(std::uint64_t serial, bool humidity)
{
    SimulatedBus::Hygrochron logger;
    logger.rom = SimulatedBus::rom(hygrochronFamily, serial);
    logger.log.year = 2024;
    logger.log.month = 3;
    logger.log.day = 5;
    logger.log.hour = 10;
    logger.log.interval = 300;
    logger.log.totalSamples = 2;
    logger.log.temperatures = {20.25, 20.5};
    if (humidity)
        logger.log.humidities = {41, 42.5};
    return logger;
}

constexpr std::int64_t hundredHours = 100 * 3600;

TEST(IButtonReader, ReportsMissingAdaptersAndEmptyBuses)
{
    SimulatedBus none;
    IButtonReader nothing(none);
    EXPECT_FALSE(nothing.readIButtonLoggers());
    EXPECT_EQ(nothing.getErrorText(), "\nFailed to acquire a 1-Wire device.");

    SimulatedBus empty;
    empty.adapters[0];
    IButtonReader quiet(empty);
    EXPECT_FALSE(quiet.readIButtonLoggers());
    EXPECT_EQ(quiet.getErrorText(), "\nNo Thermochron's or Hygrochron's present on 1-Wire device: DS2490-0");
    EXPECT_EQ(empty.journal, (std::vector<std::string>{"acquire DS2490-0", "release 0"}));
}

TEST(IButtonReader, TurnsLogsIntoCurveTextsAndDates)
{
    SimulatedBus bus;
    bus.adapters[0].thermochrons = {thermochron(0xA1, hundredHours, {21.5f, 21.0f}), thermochron(0xA2, 0, {})};
    // Not started yet: the download was at 23:59:30 on the last day of 2023, without a delay.
    bus.adapters[0].thermochrons[1].state.status.missionStart = 0;
    bus.adapters[0].thermochrons[1].state.status.computerTime = 1704067170;
    bus.adapters[0].hygrochrons = {hygrochron(0xB1, true), hygrochron(0xB2, false)};
    bus.adapters[3].thermochrons = {thermochron(0x01, hundredHours, {19})};

    IButtonReader reader(bus);
    ASSERT_TRUE(reader.readIButtonLoggers());
    const std::vector<std::string> serials = reader.getSerials();
    ASSERT_EQ(serials.size(), 5u);
    // On each adapter the DS1921s come first; adapter 0's loggers before adapter 3's.
    EXPECT_EQ(serials[0], serialText(bus.adapters[0].thermochrons[0].rom));
    EXPECT_EQ(serials[2], serialText(bus.adapters[0].hygrochrons[0].rom));
    EXPECT_EQ(serials[4], serialText(bus.adapters[3].thermochrons[0].rom));
    EXPECT_EQ(serials[0].substr(14), "21");
    EXPECT_EQ(serials[2].substr(14), "41");
    EXPECT_EQ(serials[0].size(), 16u);
    EXPECT_EQ(serials[0].substr(0, 2), fmt::format("{:02X}", romCrc(bus.adapters[0].thermochrons[0].rom)));

    EXPECT_EQ(reader.getTemperatureCurve(serials[0]), "100.000000,21.500000,100.166667,21.000000 <m,C>");
    EXPECT_EQ(reader.getStartDate(serials[0]), "5/1/1970");
    EXPECT_EQ(reader.getEndDate(serials[0]), "5/1/1970");
    EXPECT_EQ(reader.getStartDateTime(serials[0]), "5/1/1970 04:00");
    EXPECT_EQ(reader.getSampleRate(serials[0]), 10);

    // The empty log is listed with the suffix alone; its start rounds up into the new year.
    EXPECT_EQ(reader.getTemperatureCurve(serials[1]), " <m,C>");
    EXPECT_EQ(reader.getStartDateTime(serials[1]), "1/1/2024 00:00");
    EXPECT_EQ(reader.getStartDate(serials[1]), reader.getEndDate(serials[1]));

    const std::int64_t start = 1709632800; // 5 March 2024 10:00
    EXPECT_EQ(reader.getTemperatureCurve(serials[2]),
              fmt::format("{:f},20.250000,{:f},20.500000 <m,C>", start / 3600.0, (start + 300) / 3600.0));
    EXPECT_EQ(reader.getHumidityCurve(serials[2]),
              fmt::format("{:f},41.000000,{:f},42.500000 <m,%>", start / 3600.0, (start + 300) / 3600.0));
    EXPECT_EQ(reader.getStartDate(serials[2]), "5/3/2024");
    EXPECT_EQ(reader.getStartDateTime(serials[2]), "5/3/2024 10:00");
    EXPECT_EQ(reader.getSampleRate(serials[2]), 5);
    EXPECT_TRUE(reader.hasTemperatureCurve(serials[3]));
    EXPECT_FALSE(reader.hasHumidityCurve(serials[3]));
    EXPECT_EQ(reader.getHumidityCurve("unknown"), "");
    EXPECT_EQ(reader.getSampleRate("unknown"), 0);
    EXPECT_EQ(bus.openAdapters(), 0);
}

TEST(IButtonReader, ReportsEachLoggerThatFailsAndReadsTheOthers)
{
    SimulatedBus bus;
    bus.adapters[0].thermochrons = {thermochron(1, hundredHours, {20})};
    bus.adapters[0].thermochrons[0].downloadFails = true;
    bus.adapters[0].hygrochrons = {hygrochron(2, true), hygrochron(3, true), hygrochron(4, true)};
    bus.adapters[0].hygrochrons[0].configFails = true;
    bus.adapters[0].hygrochrons[1].logFails = true;
    // A DS1923 with a mission but no sample yet is still listed, without curves.
    bus.adapters[0].hygrochrons[2].log.temperatures.clear();
    bus.adapters[0].hygrochrons[2].log.humidities.clear();
    bus.adapters[0].hygrochrons[2].log.totalSamples = 0;
    bus.adapters[0].hygrochrons[2].log.interval = 0;

    IButtonReader reader(bus);
    ASSERT_TRUE(reader.readIButtonLoggers());
    const auto serial = [&](int i) { return serialText(bus.adapters[0].hygrochrons[std::size_t(i)].rom); };
    EXPECT_EQ(reader.getErrorText(), "\nError downloading device: " + serialText(bus.adapters[0].thermochrons[0].rom) +
                                         "\nError reading the configuration of device: " + serial(0) +
                                         "\nError downloading device: " + serial(1));
    EXPECT_EQ(reader.getSerials(), (std::vector<std::string>{serial(2)}));
    EXPECT_FALSE(reader.hasTemperatureCurve(serial(2)));
    EXPECT_FALSE(reader.hasHumidityCurve(serial(2)));
    EXPECT_EQ(reader.getStartDate(serial(2)), reader.getEndDate(serial(2)));
    EXPECT_EQ(reader.getSampleRate(serial(2)), 0);
}

TEST(IButtonReader, AsksForHumiditiesWithoutTheDeviceCalibration)
{
    SimulatedBus bus;
    bus.adapters[0].hygrochrons = {hygrochron(5, true)};
    DS1923Config config;
    ASSERT_GE(bus.acquire("DS2490-0"), 0);
    DS1923Log log;
    config.useHumidityCalibration = false;
    ASSERT_TRUE(bus.readDS1923Log(0, bus.adapters[0].hygrochrons[0].rom, config, log));
    EXPECT_FALSE(log.humidityCalibrated);
    bus.release(0);
    // The reader hands the log read a copy with the calibration switched off.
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

TEST(IButtonWriter, StartDelayFollowsTheStartTimeAndRefusesWhatADS1921CannotWait)
{
    SimulatedBus bus;
    bus.adapters[0].thermochrons = {thermochron(1, hundredHours, {20, 21})};
    bus.adapters[0].thermochrons[0].state.status.alarms = {30, 10};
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
    ASSERT_TRUE(writer.startMissions()) << writer.getErrorText();
    const DS1921Status& status = bus.adapters[0].thermochrons[0].state.status;
    EXPECT_EQ(status.startDelay, 1);
    EXPECT_EQ(status.sampleRate, 5);
    EXPECT_FALSE(status.rollOver);
    EXPECT_EQ(status.alarms, (std::array<std::uint8_t, 2>{30, 10}));
    EXPECT_TRUE(bus.adapters[0].thermochrons[0].state.log.temperatures.empty());

    writer.setStartTime(now.addSecs(65536 * 60 + 120));
    bus.journal.clear();
    EXPECT_FALSE(writer.startMissions());
    EXPECT_THAT(writer.getErrorText(), HasSubstr("65535 minutes"));
    EXPECT_TRUE(bus.journal.empty());
}

TEST(IButtonWriter, HygrochronMissionsCarryTheSwitchesAndFailWhileOneRuns)
{
    SimulatedBus bus;
    bus.adapters[0].hygrochrons = {hygrochron(1, true), hygrochron(2, true)};
    IButtonWriter writer(bus);
    writer.setStartTimeAndSampleRate(QDateTime::currentDateTime().addSecs(-60), 3);
    writer.setRecordTemperature(true);
    writer.setRecordHumidity(false);
    writer.setHighResolution(true);
    bus.adapters[0].hygrochrons[1].missionRunning = true;
    ASSERT_TRUE(writer.startMissions());
    EXPECT_EQ(writer.getErrorText(), "\nError starting mission: " + serialText(bus.adapters[0].hygrochrons[1].rom));
    const DS1923MissionSettings& settings = bus.adapters[0].hygrochrons[0].lastSettings;
    EXPECT_EQ(settings.sampleInterval, 180);
    EXPECT_EQ(settings.startDelay, 0);
    EXPECT_EQ(settings.rollOver, 0);
    EXPECT_EQ(settings.setClock, 1);
    EXPECT_EQ(settings.logTemperature, 1);
    EXPECT_EQ(settings.logHumidity, 0);
    EXPECT_EQ(settings.humidityHighResolution, 1);
    EXPECT_EQ(settings.temperatureHighResolution, 1);

    // Both run now: a second reset starts nothing and names each.
    EXPECT_FALSE(writer.startMissions());
    EXPECT_EQ(writer.getErrorText(), "\nError starting mission: " + serialText(bus.adapters[0].hygrochrons[0].rom) +
                                         "\nError starting mission: " + serialText(bus.adapters[0].hygrochrons[1].rom));
}

TEST(IButtonWriter, ClearCountsOnlyTheLoggersThatWereCleared)
{
    SimulatedBus bus;
    bus.adapters[0].thermochrons = {thermochron(1, hundredHours, {20}), thermochron(2, hundredHours, {20})};
    bus.adapters[0].thermochrons[1].scriptFails = true;
    bus.adapters[0].hygrochrons = {hygrochron(3, true), hygrochron(4, true)};
    bus.adapters[0].hygrochrons[0].missionRunning = true;
    bus.adapters[0].hygrochrons[1].clearFails = true;
    IButtonWriter writer(bus);
    ASSERT_TRUE(writer.clearLoggers());
    EXPECT_EQ(bus.adapters[0].thermochrons[0].lastScript,
              (std::vector<int>{setupClearMemory, writeClearMemoryBit, clearMemoryCommand, scriptFinished}));
    EXPECT_TRUE(bus.adapters[0].thermochrons[0].state.log.temperatures.empty());
    EXPECT_EQ(bus.adapters[0].hygrochrons[0].operations, (std::vector<std::string>{"stop", "clear", "stop clock"}));
    EXPECT_TRUE(bus.adapters[0].hygrochrons[0].log.temperatures.empty());
    EXPECT_EQ(writer.getErrorText(), "\nError clearing device: " + serialText(bus.adapters[0].thermochrons[1].rom) +
                                         "\nError clearing device: " + serialText(bus.adapters[0].hygrochrons[1].rom));

    // DS1923s alone, none of which clears: nothing counts.
    SimulatedBus stubborn;
    stubborn.adapters[2].hygrochrons = {hygrochron(5, true)};
    stubborn.adapters[2].hygrochrons[0].clearFails = true;
    IButtonWriter second(stubborn);
    EXPECT_FALSE(second.clearLoggers());
    EXPECT_EQ(stubborn.adapters[2].hygrochrons[0].log.temperatures.size(), 2u);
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
