// The USB end of the 1-Wire kit on a DS2490 emulated at the level of the libusb calls: the vendor requests on
// endpoint 0, the bulk pipes and the state registers of the interrupt pipe, with simulated loggers on its line. No
// adapter is at hand here: the emulation follows the same reading of the data sheet as the code under test, so this
// shows the plumbing (commands, chunks, results, release), not the adapter's own behaviour.

#include "Gateway/IButton/DS2490.h"
#include "Gateway/IButton/IButtonReader.h"
#include "Gateway/IButton/IButtonWriter.h"
#include "Gateway/IButton/LoggerImages.h"
#include "Gateway/IButton/SimulatedBus.h"

#include <gmock/gmock.h>
#include <libusb-1.0/libusb.h>

#include <deque>

using namespace IButton;

namespace {

struct EmulatedDS2490 {
    bool plugged = false;
    std::unique_ptr<OneWireLink> line;
    bool opened = false, claimed = false;
    int alternateSetting = -1, deviceResets = 0;
    std::uint16_t pullUpUnits = 0;
    std::vector<std::uint16_t> pullUps; ///< the duration of each strong pull-up, in 16 ms units
    std::deque<std::uint8_t> toLine, fromLine;
    std::vector<std::uint8_t> results;

    int communicate(std::uint16_t value, std::uint16_t index)
    {
        if (!(value & 0x0001)) // every command is sent for immediate execution
            return LIBUSB_ERROR_INVALID_PARAM;
        switch (value & 0x00F6) {
        case 0x42: // reset
            if (!line->reset())
                results.push_back(0x01); // no presence pulse
            return 0;
        case 0x20: // a bit
            fromLine.push_back(line->touchBit(value & 0x0008) ? 1 : 0);
            return 0;
        case 0x52: { // a byte, maybe followed by the strong pull-up
            const auto byte = std::uint8_t(index & 0xFF);
            if (value & 0x1000) {
                pullUps.push_back(pullUpUnits);
                line->writeBytePowered(byte, std::chrono::milliseconds(16 * pullUpUnits));
                fromLine.push_back(byte);
            } else
                fromLine.push_back(line->touchByte(byte));
            return 0;
        }
        case 0x74: { // a block of what the bulk-out pipe holds
            if (index > toLine.size() || index > 128)
                return LIBUSB_ERROR_OVERFLOW;
            std::vector<std::uint8_t> block(toLine.begin(), toLine.begin() + index);
            toLine.erase(toLine.begin(), toLine.begin() + index);
            line->touchBlock(block);
            fromLine.insert(fromLine.end(), block.begin(), block.end());
            return 0;
        }
        }
        return LIBUSB_ERROR_NOT_SUPPORTED;
    }
};

EmulatedDS2490 adapter;
char deviceToken, handleToken, contextToken;
libusb_device* const device = reinterpret_cast<libusb_device*>(&deviceToken);
libusb_device_handle* const handle = reinterpret_cast<libusb_device_handle*>(&handleToken);

} // namespace

// The libusb calls of the USB end, answered by the emulated adapter.
int libusb_init(libusb_context** context)
{
    *context = reinterpret_cast<libusb_context*>(&contextToken);
    return 0;
}
void libusb_exit(libusb_context*) {}
ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list)
{
    static libusb_device* devices[2];
    devices[0] = adapter.plugged ? device : nullptr;
    devices[1] = nullptr;
    *list = devices;
    return adapter.plugged ? 1 : 0;
}
void libusb_free_device_list(libusb_device**, int) {}
int libusb_get_device_descriptor(libusb_device*, libusb_device_descriptor* descriptor)
{
    *descriptor = {};
    descriptor->idVendor = 0x04FA;
    descriptor->idProduct = 0x2490;
    return 0;
}
int libusb_open(libusb_device*, libusb_device_handle** opened)
{
    if (adapter.opened)
        return LIBUSB_ERROR_BUSY;
    adapter.opened = true;
    *opened = handle;
    return 0;
}
void libusb_close(libusb_device_handle*)
{
    adapter.opened = false;
}
int libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int)
{
    return 0;
}
int libusb_claim_interface(libusb_device_handle*, int interface)
{
    adapter.claimed = interface == 0;
    return adapter.claimed ? 0 : LIBUSB_ERROR_NOT_FOUND;
}
int libusb_release_interface(libusb_device_handle*, int)
{
    adapter.claimed = false;
    return 0;
}
int libusb_set_interface_alt_setting(libusb_device_handle*, int, int setting)
{
    adapter.alternateSetting = setting;
    return 0;
}
const char* libusb_error_name(int)
{
    return "LIBUSB_ERROR";
}
int libusb_control_transfer(libusb_device_handle*, std::uint8_t type, std::uint8_t request, std::uint16_t value,
                            std::uint16_t index, unsigned char*, std::uint16_t length, unsigned int)
{
    if (type != 0x40 || length != 0 || !adapter.claimed)
        return LIBUSB_ERROR_PIPE;
    if (request == 0x00) { // control: reset the adapter
        if (value == 0x0000) {
            ++adapter.deviceResets;
            adapter.toLine.clear();
            adapter.fromLine.clear();
            adapter.results.clear();
        }
        return 0;
    }
    if (request == 0x02) { // mode
        if (value == 0x0003)
            adapter.pullUpUnits = index;
        return 0;
    }
    if (request == 0x01)
        return adapter.communicate(value, index);
    return LIBUSB_ERROR_PIPE;
}
int libusb_interrupt_transfer(libusb_device_handle*, unsigned char endpoint, unsigned char* data, int length,
                              int* transferred, unsigned int)
{
    if (endpoint != 0x81 || length < 16)
        return LIBUSB_ERROR_PIPE;
    std::vector<std::uint8_t> state(16, 0);
    state[8] = 0x20; // idle
    state[13] = std::uint8_t(std::min<std::size_t>(adapter.fromLine.size(), 255));
    state.insert(state.end(), adapter.results.begin(), adapter.results.end());
    adapter.results.clear();
    *transferred = std::min(length, int(state.size()));
    std::copy_n(state.begin(), *transferred, data);
    return 0;
}
int libusb_bulk_transfer(libusb_device_handle*, unsigned char endpoint, unsigned char* data, int length,
                         int* transferred, unsigned int)
{
    if (endpoint == 0x02) {
        if (length > 64 || adapter.toLine.size() + std::size_t(length) > 128)
            return LIBUSB_ERROR_OVERFLOW;
        adapter.toLine.insert(adapter.toLine.end(), data, data + length);
        *transferred = length;
        return 0;
    }
    if (endpoint == 0x83) {
        *transferred = int(std::min<std::size_t>(std::size_t(length), adapter.fromLine.size()));
        std::copy_n(adapter.fromLine.begin(), *transferred, data);
        adapter.fromLine.erase(adapter.fromLine.begin(), adapter.fromLine.begin() + *transferred);
        return *transferred ? 0 : LIBUSB_ERROR_TIMEOUT;
    }
    return LIBUSB_ERROR_PIPE;
}

namespace {

class UtcEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
const auto* const utc = testing::AddGlobalTestEnvironment(new UtcEnvironment);

class DS2490 : public testing::Test {
protected:
    void SetUp() override { adapter = {}; }
    void TearDown() override { adapter.line.reset(); }

    /// The loggers of simulated adapter 0, plugged in as a USB adapter.
    void plug()
    {
        adapter.plugged = true;
        adapter.line = loggers.line(0);
    }

    SimulatedBus loggers; ///< outlives the emulated adapter's line, which the tear-down ends
    OneWireBus usb{std::make_unique<DS2490Adapters>()};
};

TEST_F(DS2490, ReadsStartsAndClearsLoggersThroughTheAdaptersPipes)
{
    SimulatedBus::Adapter& on = loggers.adapters[0];
    on.thermochrons = {SimulatedDS1921(7)};
    LoggerImages::thermochronMission(on.thermochrons[0], {2024, 1, 1, 0, 0}, 10, {0x7B, 0x7A, 0x79}, 3);
    on.hygrochrons = {SimulatedDS1923(8), SimulatedDS1923(9)};
    for (SimulatedDS1923& logger : on.hygrochrons) // 100 samples of both, 16 bits: blocks beyond one chunk
        LoggerImages::hygrochronMission(logger, {2024, 1, 1, 0, 0}, 1, 0x0F, std::vector<std::uint8_t>(200, 0x7A),
                                        std::vector<std::uint8_t>(200, 0x7F), 100);
    SimulatedBus twin;
    twin.adapters = loggers.adapters;
    plug();

    IButtonReader viaUsb(usb);
    ASSERT_TRUE(viaUsb.readIButtonLoggers()) << viaUsb.getErrorText();
    IButtonReader direct(twin);
    ASSERT_TRUE(direct.readIButtonLoggers());
    EXPECT_EQ(viaUsb.getSerials(), direct.getSerials());
    EXPECT_EQ(viaUsb.getSerials().size(), 3u);
    for (const std::string& serial : direct.getSerials()) {
        EXPECT_EQ(viaUsb.getTemperatureCurve(serial), direct.getTemperatureCurve(serial));
        EXPECT_EQ(viaUsb.getHumidityCurve(serial), direct.getHumidityCurve(serial));
        EXPECT_EQ(viaUsb.getStartDateTime(serial), direct.getStartDateTime(serial));
    }
    EXPECT_EQ(viaUsb.getErrorText(), "");
    EXPECT_EQ(adapter.alternateSetting, 3);
    EXPECT_EQ(adapter.deviceResets, 1);
    EXPECT_FALSE(adapter.opened) << "released after the read";

    IButtonWriter writer(usb);
    writer.setStartTimeAndSampleRate(QDateTime::currentDateTime().addSecs(-60), 5);
    // The DS1923s still run their missions: only the DS1921 starts, after a clear with the line pulled up.
    EXPECT_TRUE(writer.startMissions());
    EXPECT_TRUE(on.thermochrons[0].missionRunning());
    EXPECT_EQ(on.thermochrons[0].memory[0x20D], 5);
    EXPECT_EQ(adapter.pullUps, (std::vector<std::uint16_t>{1}));
    EXPECT_EQ(on.thermochrons[0].pulledUp, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(16)}));

    ASSERT_TRUE(writer.clearLoggers()) << writer.getErrorText();
    EXPECT_EQ(writer.getErrorText(), "");
    EXPECT_FALSE(on.thermochrons[0].missionRunning());
    for (const SimulatedDS1923& logger : on.hygrochrons) {
        EXPECT_FALSE(logger.missionRunning());
        EXPECT_EQ(logger.memory[0x215] & 0x08, 0x08) << "memory cleared";
    }
    EXPECT_FALSE(adapter.claimed);
}

TEST_F(DS2490, SaysWhenAnAdapterHasNoLoggersOrThereIsNone)
{
    IButtonReader none(usb);
    EXPECT_FALSE(none.readIButtonLoggers());
    EXPECT_EQ(none.getErrorText(),
              "\nFailed to acquire a 1-Wire device: no 1-Wire adapter was found (DS2490-0 to DS2490-15).");

    loggers.adapters[0];
    plug();
    IButtonReader quiet(usb);
    EXPECT_FALSE(quiet.readIButtonLoggers());
    EXPECT_EQ(quiet.getErrorText(), "\nNo Thermochron's or Hygrochron's present on 1-Wire device: DS2490-0");
}

} // namespace
