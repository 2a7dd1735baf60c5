#pragma once

#include "Gateway/IButton/OneWire.h"

#include <functional>

namespace IButton {

/// Visits the loggers on every adapter "DS2490-0" to "DS2490-15": on each, the DS1921s and then the DS1923s in search
/// order, with the adapter released before the next is tried. Appends to `errorText` the messages of an adapter
/// without loggers, of a failed search, and of no adapter at all.
void walkLoggers(OneWireBus& bus, std::string& errorText,
                 const std::function<void(int port, const RomId& rom)>& thermochron,
                 const std::function<void(int port, const RomId& rom)>& hygrochron);

} // namespace IButton
