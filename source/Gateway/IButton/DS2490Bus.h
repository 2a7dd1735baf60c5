#pragma once

#include "Gateway/IButton/OneWire.h"

#include <map>

struct libusb_context;
struct libusb_device_handle;

namespace IButton {

/// DS2490 USB 1-Wire adapters through libusb: "DS2490-n" is the n-th adapter (vendor 0x04FA, product 0x2490) in the
/// order in which the system lists them. Opening and closing adapters is built; the 1-Wire search and the logger
/// operations over an adapter's bulk pipes are not, and fail with a message that says so.
class DS2490Bus : public OneWireBus {
public:
    DS2490Bus();
    ~DS2490Bus() override;

    int acquire(const std::string& port) override;
    void release(int port) override;
    int findDevices(int port, std::vector<RomId>& found, std::uint8_t family, int maximum) override;
    std::string lastError() const override { return error_; }

    bool downloadDS1921(int port, const RomId& rom, DS1921State& state, std::ostream& progress) override;
    int missionDS1921(int port, const RomId& rom, const DS1921State& state, std::ostream& progress) override;
    void selectDevice(int port, const RomId& rom) override;
    bool runScript(int port, DS1921State& state, const std::vector<ScriptStep>& script,
                   std::ostream& progress) override;
    bool readDS1923Config(int port, const RomId& rom, DS1923Config& config) override;
    bool readDS1923Log(int port, const RomId& rom, const DS1923Config& config, DS1923Log& log) override;
    bool startDS1923Mission(int port, const RomId& rom, const DS1923MissionSettings& settings,
                            DS1923Config& config) override;
    bool stopDS1923Mission(int port, const RomId& rom) override;
    bool clearDS1923Memory(int port, const RomId& rom) override;
    bool stopDS1923Clock(int port, const RomId& rom) override;

private:
    bool notBuilt(int port, const char* what);

    libusb_context* context_ = nullptr;
    std::map<int, libusb_device_handle*> open_;
    std::string error_;
};

} // namespace IButton
