#include "Gateway/IButton/DS2490Bus.h"

#include <fmt/format.h>
#include <libusb-1.0/libusb.h>

#include <charconv>

namespace IButton {

namespace {

constexpr std::uint16_t vendor = 0x04FA;
constexpr std::uint16_t product = 0x2490;

/// n of "DS2490-n", or -1.
int adapterNumber(const std::string& port)
{
    constexpr std::string_view prefix = "DS2490-";
    if (port.compare(0, prefix.size(), prefix) != 0)
        return -1;
    int number = -1;
    const char* begin = port.data() + prefix.size();
    const char* end = port.data() + port.size();
    const auto [rest, error] = std::from_chars(begin, end, number);
    return error == std::errc() && rest == end && begin != end && number >= 0 ? number : -1;
}

} // namespace

DS2490Bus::DS2490Bus()
{
    if (libusb_init(&context_) != 0) {
        context_ = nullptr;
        error_ = "USB cannot be used on this computer.";
    }
}

DS2490Bus::~DS2490Bus()
{
    for (const auto& [port, handle] : open_) {
        libusb_release_interface(handle, 0);
        libusb_close(handle);
    }
    if (context_)
        libusb_exit(context_);
}

int DS2490Bus::acquire(const std::string& port)
{
    const int wanted = adapterNumber(port);
    if (!context_ || wanted < 0 || open_.contains(wanted))
        return -1;
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(context_, &devices);
    int seen = 0;
    int result = -1;
    for (ssize_t i = 0; i < count && result < 0; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(devices[i], &descriptor) != 0 || descriptor.idVendor != vendor ||
            descriptor.idProduct != product)
            continue;
        if (seen++ != wanted)
            continue;
        libusb_device_handle* handle = nullptr;
        if (libusb_open(devices[i], &handle) != 0) {
            error_ = fmt::format("{} cannot be opened: the user may lack the right to its USB device.", port);
            break;
        }
        if (libusb_claim_interface(handle, 0) != 0) {
            error_ = fmt::format("{} is in use by another program.", port);
            libusb_close(handle);
            break;
        }
        open_[wanted] = handle;
        result = wanted;
    }
    if (count >= 0)
        libusb_free_device_list(devices, 1);
    return result;
}

void DS2490Bus::release(int port)
{
    const auto found = open_.find(port);
    if (found == open_.end())
        return;
    libusb_release_interface(found->second, 0);
    libusb_close(found->second);
    open_.erase(found);
}

bool DS2490Bus::notBuilt(int port, const char* what)
{
    error_ = fmt::format("{} over a DS2490 adapter is not built yet ({}).", what, portName(port));
    return false;
}

int DS2490Bus::findDevices(int port, std::vector<RomId>& found, std::uint8_t, int)
{
    found.clear();
    notBuilt(port, "The 1-Wire search");
    return -1;
}

bool DS2490Bus::downloadDS1921(int port, const RomId&, DS1921State&, std::ostream&)
{
    return notBuilt(port, "Reading a DS1921");
}

int DS2490Bus::missionDS1921(int port, const RomId&, const DS1921State&, std::ostream&)
{
    notBuilt(port, "Writing a DS1921 mission");
    return 0;
}

void DS2490Bus::selectDevice(int port, const RomId&)
{
    notBuilt(port, "Selecting a device");
}

bool DS2490Bus::runScript(int port, DS1921State&, const std::vector<ScriptStep>&, std::ostream&)
{
    return notBuilt(port, "Running a DS1921 script");
}

bool DS2490Bus::readDS1923Config(int port, const RomId&, DS1923Config&)
{
    return notBuilt(port, "Reading a DS1923");
}

bool DS2490Bus::readDS1923Log(int port, const RomId&, const DS1923Config&, DS1923Log&)
{
    return notBuilt(port, "Reading a DS1923 log");
}

bool DS2490Bus::startDS1923Mission(int port, const RomId&, const DS1923MissionSettings&, DS1923Config&)
{
    return notBuilt(port, "Starting a DS1923 mission");
}

bool DS2490Bus::stopDS1923Mission(int port, const RomId&)
{
    return notBuilt(port, "Stopping a DS1923 mission");
}

bool DS2490Bus::clearDS1923Memory(int port, const RomId&)
{
    return notBuilt(port, "Clearing a DS1923");
}

bool DS2490Bus::stopDS1923Clock(int port, const RomId&)
{
    return notBuilt(port, "Stopping a DS1923 clock");
}

} // namespace IButton
