// The IPMI source with the real ipmiutil against OpenIPMI's simulated board (ipmi_sim) on the standard port of a
// loopback address of its own: the board's FRU and sensor are those that ipmitool reads, and the password is on none
// of ipmiutil's command lines.
#include "Gateway/Network/NetworkSources.h"

#include "EntityModel/DataFactory.h"
#include "Gateway/DataSourceConfig.h"
#include "Gateway/GatewayTypes.h"
#include "Support/Environment.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

using namespace Gateway;
using testing::HasSubstr;

namespace {

std::string hexBytes(const std::vector<int>& bytes)
{
    std::string text;
    char one[8];
    for (int byte : bytes) {
        std::snprintf(one, sizeof one, " 0x%02x", byte & 0xff);
        text += one;
    }
    return text;
}

std::vector<int> typeLength(const std::string& text)
{
    std::vector<int> field{0xC0 | static_cast<int>(text.size())};
    field.insert(field.end(), text.begin(), text.end());
    return field;
}

/// A FRU of a board made by "Maker Inc" named "X1": the common header, then the board area, each with its checksum.
std::vector<int> fruData()
{
    std::vector<int> header{1, 0, 0, 1, 0, 0, 0};
    int sum = 0;
    for (int byte : header)
        sum += byte;
    header.push_back(-sum & 0xff);
    std::vector<int> board{1, 0, 0, 0, 0, 0};
    for (const char* field : {"Maker Inc", "X1", "", "", ""}) {
        const std::vector<int> bytes = typeLength(field);
        board.insert(board.end(), bytes.begin(), bytes.end());
    }
    board.push_back(0xC1);
    while ((board.size() + 1) % 8)
        board.push_back(0);
    board[1] = static_cast<int>((board.size() + 1) / 8);
    sum = 0;
    for (int byte : board)
        sum += byte;
    board.push_back(-sum & 0xff);
    header.insert(header.end(), board.begin(), board.end());
    return header;
}

/// A full sensor record: a temperature in whole degrees C, named "CPU Temp", without thresholds.
std::vector<int> temperatureRecord()
{
    std::vector<int> body{0x20, 0x00, 0x01, 0x03, 0x01, 0x7f, 0x68, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x00,
                          0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0xff, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
                          0, 0, 0};
    const std::vector<int> name = typeLength("CPU Temp");
    body.insert(body.end(), name.begin(), name.end());
    std::vector<int> record{0x01, 0x00, 0x51, 0x01, static_cast<int>(body.size())};
    record.insert(record.end(), body.begin(), body.end());
    return record;
}

class SimulatedBoard : public testing::Test {
protected:
    void SetUp() override
    {
        std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<int> part(2, 250);
        address_ = "127.89." + std::to_string(part(random)) + "." + std::to_string(part(random));
        Support::writeFile(dir_ / "lan.conf", "name \"board\"\nset_working_mc 0x20\n  startlan 1\n    addr " + address_ +
                                                  " 623\n    priv_limit admin\n"
                                                  "    allowed_auths_callback none md2 md5 straight\n"
                                                  "    allowed_auths_user none md2 md5 straight\n"
                                                  "    allowed_auths_operator none md2 md5 straight\n"
                                                  "    allowed_auths_admin none md2 md5 straight\n"
                                                  "    guid a123456789abcdefa123456789abcdef\n  endlan\n"
                                                  "  user 2 true \"admin\" \"" + password_ +
                                                  "\" admin 10 none md2 md5 straight\n");
        const std::vector<int> fru = fruData();
        Support::writeFile(dir_ / "board.emu",
                           "mc_setbmc 0x20\n"
                           "mc_add 0x20 0 no-device-sdrs 0x23 9 8 0x9f 0x1291 0xf02 persist_sdr\n"
                           "mc_add_fru_data 0x20 0 " + std::to_string(fru.size()) + " data" + hexBytes(fru) + "\n"
                           "main_sdr_add 0x20" + hexBytes(temperatureRecord()) + "\n"
                           "sensor_add 0x20 0 1 0x01 0x01\nsensor_set_value 0x20 0 1 45 0\nmc_enable 0x20\n");
        simulator_ = std::make_unique<Support::Process>(std::vector<std::string>{
            "/usr/bin/ipmi_sim", "-c", dir_ / "lan.conf", "-f", dir_ / "board.emu", "-s", dir_ / "state", "-n"});
        ASSERT_TRUE(Support::waitUntil([&] { return ipmitool({"mc", "info"}).exitCode == 0 || simulator_->hasEnded(); }));
        ASSERT_FALSE(simulator_->hasEnded()) << simulator_->output();
    }

    Support::ProcessResult ipmitool(const std::vector<std::string>& command) const
    {
        std::vector<std::string> line{"ipmitool", "-I", "lan", "-H", address_, "-U", "admin", "-P", password_,
                                      "-R", "1", "-N", "1"};
        line.insert(line.end(), command.begin(), command.end());
        return Support::run(line);
    }

    /// The value of the line "key : value" in ipmitool's output.
    static std::string field(const std::string& output, const std::string& key)
    {
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string name = line.substr(0, colon);
            name.erase(0, name.find_first_not_of(' '));
            name.erase(name.find_last_not_of(' ') + 1);
            if (name != key)
                continue;
            const std::size_t start = line.find_first_not_of(' ', colon + 1);
            return start == std::string::npos ? std::string() : line.substr(start);
        }
        return {};
    }

    Support::TempDir dir_;
    std::string address_;
    std::string password_ = "board-pass-" + std::to_string(std::random_device{}() % 100000);
    std::unique_ptr<Support::Process> simulator_;
};

TEST_F(SimulatedBoard, discoveryAndMonitoringReadWhatIpmitoolReads)
{
    const EntityModel::DataFactory factory{{Support::sourcePath("config/GatewayDataDefinition.xml")}};
    EntityModel::EntityPtr options = factory.createNewEntity(Data_Source_t, "Servers");
    options->setValue(EntityModel::TypeRef("Start IP Address"), address_);
    options->setValue(EntityModel::TypeRef("End IP Address"), address_);
    options->setValue(EntityModel::TypeRef("Username"), "admin");
    options->setValue(EntityModel::TypeRef("Password"), password_);
    IPMIRealTimeDataSource source;
    source.initialiseOptions(options.get());

    // The real ipmiutil, started through a wrapper that first writes the command line that the system shows for it.
    Support::writeFile(dir_ / "bin/ipmiutil", "#!/bin/sh\ntr '\\0' ' ' < /proc/$$/cmdline >> " + dir_ / "cmdlines" +
                                                  "\necho >> " + dir_ / "cmdlines" + "\nexec /usr/bin/ipmiutil \"$@\"\n");
    std::filesystem::permissions(dir_ / "bin/ipmiutil", std::filesystem::perms::owner_all);
    Support::ScopedVariable path{"PATH", dir_ / "bin" + ":" + std::getenv("PATH")};
    std::string error;
    const bool found = source.discoverDevices(nullptr, error);

    Support::writeFile(dir_ / "IPMI-Config.json",
                       R"({"monitorValues": [{"name": "CPU Temp", "unitType": "Temperature", "defaultUnit": "F",
                                              "label": "CPU"}]})");
    const DataSourceConfig configuration(QString::fromStdString(dir_ / "IPMI-Config.json"));
    source.setConfiguration(&configuration);
    Device server;
    server.initDevice({}, "board", QString::fromStdString(address_), "board", {}, "Servers");
    std::vector<Device*> devices{&server};
    std::string monitorError;
    const bool monitored = source.monitorDevices(devices, nullptr, monitorError);

    ASSERT_TRUE(found) << error;
    ASSERT_EQ(source.getDiscoveredItems().devices().size(), 1u) << error;
    const Device& device = *source.getDiscoveredItems().devices()[0].device;
    EXPECT_EQ(device.getDeviceIp().toStdString(), address_);
    // The tool names no server: it is shown by its address (no name of the host's is known here), not as "Device".
    EXPECT_EQ(device.getDeviceName().toStdString(), address_);
    const std::string fru = ipmitool({"fru"}).output;
    EXPECT_EQ(device.getExtraValues().at("Manufacturer").toStdString(), field(fru, "Board Mfg"));
    EXPECT_EQ(device.getExtraValues().at("Model").toStdString(), field(fru, "Board Product"));
    EXPECT_EQ(device.getExtraValues().at("Device Type"), "IT Equipment");

    ASSERT_TRUE(monitored);
    EXPECT_EQ(monitorError, "");
    const auto series = server.getMonitorSeries().find("CPU");
    ASSERT_NE(series, server.getMonitorSeries().end());
    const std::string reading = ipmitool({"sdr"}).output; // "CPU Temp | 45 degrees C | ok"
    EXPECT_THAT(reading, HasSubstr(std::to_string(static_cast<int>(series->second.samples.at(0).value)) + " degrees C"));
    EXPECT_EQ(series->second.unit, "C");

    const std::string cmdlines = Support::readFile(dir_ / "cmdlines");
    EXPECT_THAT(cmdlines, HasSubstr("discover -b " + address_));
    EXPECT_THAT(cmdlines, HasSubstr("fru -N " + address_ + " -U admin -E"));
    EXPECT_THAT(cmdlines, HasSubstr("sensor -N " + address_ + " -U admin -E"));
    EXPECT_THAT(cmdlines, testing::Not(HasSubstr(password_)));
}

} // namespace
