#include "Gateway/IButton/DS2490.h"

#include <fmt/format.h>
#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <thread>

namespace IButton {

namespace {

constexpr std::uint16_t vendor = 0x04FA;
constexpr std::uint16_t product = 0x2490;

// Vendor requests on endpoint 0, and their values.
constexpr std::uint8_t requestType = 0x40; // vendor, host to device, to the device
constexpr std::uint8_t controlCommand = 0x00, communicationCommand = 0x01, modeCommand = 0x02;
constexpr std::uint16_t resetDevice = 0x0000;
constexpr std::uint16_t pulseEnable = 0x0000, speedChangeEnable = 0x0001, lineSpeed = 0x0002,
                        strongPullUpDuration = 0x0003;
constexpr std::uint16_t enableStrongPullUp = 0x02;
/// The strong pull-up's duration is set in units of this, 1 to 255 of them.
constexpr std::chrono::milliseconds pullUpUnit{16};
constexpr long long maximumPullUpUnits = 255;
// Communication commands with their flags: immediate, flush on error, strong pull-up after, the bit to write, the
// speed given with a reset.
constexpr std::uint16_t lineReset = 0x0042, bitIo = 0x0020, byteIo = 0x0052, blockIo = 0x0074;
constexpr std::uint16_t immediate = 0x0001, flushOnError = 0x0800, pullUpAfter = 0x1000, bitOne = 0x0008,
                        speedGiven = 0x0008;

// Endpoints: state registers and results (interrupt), data to the line, data from it (bulk).
constexpr unsigned char statusPipe = 0x81, outPipe = 0x02, inPipe = 0x83;
constexpr int alternateSetting = 3;    // 64-byte bulk packets
constexpr std::size_t blockChunk = 64; // within the adapter's 128-byte buffers
constexpr unsigned timeoutMs = 1000;

// The state registers: status flags, command buffer fill; then result codes, one a command that reported.
constexpr std::size_t statusFlags = 8, commandBuffer = 11, firstResult = 16;
constexpr std::uint8_t idle = 0x20;
constexpr std::uint8_t deviceDetected = 0xA5;
constexpr std::uint8_t noPresence = 0x01, shorted = 0x02;

class DS2490Link : public OneWireLink {
public:
    explicit DS2490Link(libusb_device_handle* handle) : handle_(handle) {}
    ~DS2490Link() override
    {
        libusb_release_interface(handle_, 0);
        libusb_close(handle_);
    }

    /// Puts the adapter into a known state: reset, strong pull-up allowed, regular speed.
    void start()
    {
        request(controlCommand, resetDevice, 0);
        request(modeCommand, pulseEnable, enableStrongPullUp);
        request(modeCommand, speedChangeEnable, 0);
        request(modeCommand, lineSpeed, 0);
    }

    bool reset() override
    {
        request(communicationCommand, lineReset | immediate | flushOnError | speedGiven, 0);
        const std::vector<std::uint8_t> results = waitIdle(std::chrono::milliseconds(0));
        bool present = true;
        for (const std::uint8_t result : results) {
            if (result & shorted)
                throw OneWireError("the 1-Wire line is shorted");
            if (result & noPresence)
                present = false;
        }
        return present;
    }

    bool touchBit(bool bit) override
    {
        request(communicationCommand, bitIo | immediate | (bit ? bitOne : 0), 0);
        waitIdle(std::chrono::milliseconds(0));
        return receive(1)[0] & 1;
    }

    std::uint8_t touchByte(std::uint8_t byte) override
    {
        request(communicationCommand, byteIo | immediate, byte);
        waitIdle(std::chrono::milliseconds(0));
        return receive(1)[0];
    }

    void touchBlock(std::span<std::uint8_t> bytes) override
    {
        for (std::size_t done = 0; done < bytes.size(); done += blockChunk) {
            const std::span<std::uint8_t> chunk = bytes.subspan(done, std::min(blockChunk, bytes.size() - done));
            send(chunk);
            request(communicationCommand, blockIo | immediate, std::uint16_t(chunk.size()));
            waitIdle(std::chrono::milliseconds(0));
            const std::vector<std::uint8_t> read = receive(chunk.size());
            std::copy(read.begin(), read.end(), chunk.begin());
        }
    }

    void writeBytePowered(std::uint8_t byte, std::chrono::milliseconds hold) override
    {
        // The pull-up lasts a whole number of units after the byte.
        const auto units = std::uint16_t(
            std::clamp<long long>((hold.count() + pullUpUnit.count() - 1) / pullUpUnit.count(), 1, maximumPullUpUnits));
        request(modeCommand, strongPullUpDuration, units);
        request(communicationCommand, byteIo | immediate | pullUpAfter, byte);
        // Whether the adapter reports idle while it still pulls up is not certain: the hold is waited out first.
        std::this_thread::sleep_for(pullUpUnit * units);
        waitIdle(pullUpUnit * units);
        receive(1);
    }

    void pause(std::chrono::milliseconds time) override { std::this_thread::sleep_for(time); }

private:
    void request(std::uint8_t request, std::uint16_t value, std::uint16_t index)
    {
        const int result = libusb_control_transfer(handle_, requestType, request, value, index, nullptr, 0, timeoutMs);
        if (result < 0)
            throw OneWireError(fmt::format("the adapter refused a command: {}", libusb_error_name(result)));
    }

    void send(std::span<std::uint8_t> bytes)
    {
        int sent = 0;
        const int result = libusb_bulk_transfer(handle_, outPipe, bytes.data(), int(bytes.size()), &sent, timeoutMs);
        if (result < 0 || sent != int(bytes.size()))
            throw OneWireError(fmt::format("the adapter took no data: {}", libusb_error_name(result)));
    }

    std::vector<std::uint8_t> receive(std::size_t count)
    {
        std::vector<std::uint8_t> bytes(count);
        int read = 0;
        const int result = libusb_bulk_transfer(handle_, inPipe, bytes.data(), int(count), &read, timeoutMs);
        if (result < 0 || read != int(count))
            throw OneWireError(fmt::format("the adapter gave no data: {}", libusb_error_name(result)));
        return bytes;
    }

    /// Reads the state registers until the adapter is idle with no command left, and returns the result codes.
    std::vector<std::uint8_t> waitIdle(std::chrono::milliseconds longer)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs) + longer;
        std::vector<std::uint8_t> results;
        while (true) {
            std::array<std::uint8_t, 32> state{};
            int read = 0;
            const int result =
                libusb_interrupt_transfer(handle_, statusPipe, state.data(), int(state.size()), &read, timeoutMs);
            if (result < 0)
                throw OneWireError(fmt::format("the adapter's state cannot be read: {}", libusb_error_name(result)));
            for (std::size_t i = firstResult; i < std::size_t(read); ++i)
                if (state[i] != deviceDetected)
                    results.push_back(state[i]);
            if (std::size_t(read) > commandBuffer && (state[statusFlags] & idle) && state[commandBuffer] == 0)
                return results;
            if (std::chrono::steady_clock::now() > until)
                throw OneWireError("the adapter did not finish a command");
        }
    }

    libusb_device_handle* handle_;
};

} // namespace

DS2490Adapters::DS2490Adapters()
{
    if (libusb_init(&context_) != 0)
        context_ = nullptr;
}

DS2490Adapters::~DS2490Adapters()
{
    if (context_)
        libusb_exit(context_);
}

std::unique_ptr<OneWireLink> DS2490Adapters::open(int number, std::string& error)
{
    const std::string port = fmt::format("DS2490-{}", number);
    if (!context_) {
        error = "USB cannot be used on this computer";
        return nullptr;
    }
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &devices);
    libusb_device_handle* handle = nullptr;
    int seen = 0;
    error = "no adapter " + port;
    for (ssize_t i = 0; i < count && !handle; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(devices[i], &descriptor) != 0 || descriptor.idVendor != vendor ||
            descriptor.idProduct != product || seen++ != number)
            continue;
        if (libusb_open(devices[i], &handle) != 0) {
            error = port + " cannot be opened: the user may lack the right to its USB device";
            handle = nullptr;
            break;
        }
        // The system's own 1-Wire driver may hold the adapter: it is handed back when we release it.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        if (libusb_claim_interface(handle, 0) != 0) {
            error = port + " is in use by another program";
            libusb_close(handle);
            handle = nullptr;
            break;
        }
        if (libusb_set_interface_alt_setting(handle, 0, alternateSetting) != 0) {
            error = port + " does not take its 64-byte setting";
            libusb_release_interface(handle, 0);
            libusb_close(handle);
            handle = nullptr;
        }
    }
    if (count >= 0)
        libusb_free_device_list(devices, 1);
    if (!handle)
        return nullptr;
    auto link = std::make_unique<DS2490Link>(handle);
    try {
        link->start();
    } catch (const OneWireError& failure) {
        error = port + ": " + failure.what();
        return nullptr;
    }
    error.clear();
    return link;
}

} // namespace IButton
