#include "Gateway/IButton/LoggerWalk.h"

namespace IButton {

void walkLoggers(OneWireBus& bus, std::string& errorText,
                 const std::function<void(int port, const RomId& rom)>& thermochron,
                 const std::function<void(int port, const RomId& rom)>& hygrochron)
{
    bool acquired = false;
    for (int adapter = 0; adapter < adapterCount; ++adapter) {
        const std::string port = portName(adapter);
        const int handle = bus.acquire(port);
        if (handle < 0)
            continue;
        acquired = true;
        bool searchFailed = false;
        int found = 0;
        for (const std::uint8_t family : {thermochronFamily, hygrochronFamily}) {
            std::vector<RomId> roms;
            const int count = bus.findDevices(handle, roms, family, maximumDevices);
            if (count < 0) {
                // Not the same as an empty bus: say why, so that the user does not look for missing loggers.
                searchFailed = true;
                const std::string reason = bus.lastError();
                errorText += "\nFailed to search 1-Wire device: " + port + (reason.empty() ? "" : " (" + reason + ")");
                continue;
            }
            found += count;
            for (int i = 0; i < count && i < int(roms.size()); ++i)
                (family == thermochronFamily ? thermochron : hygrochron)(handle, roms[std::size_t(i)]);
        }
        if (found == 0 && !searchFailed)
            errorText += "\nNo Thermochron's or Hygrochron's present on 1-Wire device: " + port;
        bus.release(handle);
    }
    // The reader's own words, then which adapters were tried, so that the user knows that none was found at all.
    if (!acquired)
        errorText += "\nFailed to acquire a 1-Wire device: no 1-Wire adapter was found (" + portName(0) + " to " +
                     portName(adapterCount - 1) + ").";
}

} // namespace IButton
