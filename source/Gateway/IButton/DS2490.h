#pragma once

#include "Gateway/IButton/OneWireLink.h"

struct libusb_context;

namespace IButton {

/// DS2490 USB 1-Wire adapters through libusb: adapter n is the n-th device of vendor 04FAh, product 2490h, in the order
/// in which the system lists them. The line's time slots are the adapter's communication commands (reset, bit and
/// byte I/O, block I/O through the bulk pipes, strong pull-up); everything above them is shared with the simulated
/// line.
class DS2490Adapters : public OneWireAdapters {
public:
    DS2490Adapters();
    ~DS2490Adapters() override;

    std::unique_ptr<OneWireLink> open(int number, std::string& error) override;

private:
    libusb_context* context_ = nullptr;
};

} // namespace IButton
