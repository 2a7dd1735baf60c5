#include "Foundation/Machine/MachineDetails.h"

#include "Foundation/FileSystem/MachineInfo.h"

#include <fmt/core.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <sys/statvfs.h>
#include <sys/utsname.h>

namespace {

namespace MachineInfo = FileSystem::MachineInfo;

std::string trimmed(const std::string& text, const char* padding = " \t")
{
    const auto first = text.find_first_not_of(padding);
    return first == text.npos ? "" : text.substr(first, text.find_last_not_of(padding) - first + 1);
}

std::string firstLineOf(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return trimmed(line);
}

/// The first value of `key` in a file of "<key> <separator> <value>" lines.
std::string valueIn(const std::string& path, std::string_view key, char separator)
{
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        if (const auto at = line.find(separator); at != line.npos && trimmed(line.substr(0, at)) == key)
            return trimmed(line.substr(at + 1), " \t\"");
    return {};
}

std::set<std::string> entriesOf(const std::string& folder)
{
    std::set<std::string> paths;
    std::error_code missing;
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
        paths.insert(entry.path());
    return paths;
}

std::vector<std::string> readMacAddresses(const std::string& root)
{
    constexpr std::size_t digits = 12;
    std::vector<std::string> addresses;
    for (const auto& adapter : entriesOf(root + "/sys/class/net")) {
        std::string address = firstLineOf(adapter + "/address");
        std::erase(address, ':');
        if (address.size() == digits && address != std::string(digits, '0')) // the loopback adapter has none
            addresses.push_back(address);
    }
    return addresses;
}

std::string readVolumeSerial()
{
    struct statvfs volume {};
    return statvfs("/", &volume) == 0 ? std::to_string(volume.f_fsid) : "";
}

std::string readOperatingSystem(const std::string& root)
{
    utsname kernel{};
    if (uname(&kernel) != 0)
        return "Failed to get OS Version";
    const std::string distribution = valueIn(root + "/etc/os-release", "PRETTY_NAME", '=');
    return trimmed(fmt::format("{} ({} {})", distribution, kernel.sysname, kernel.release));
}

std::string readProcessorSpeed(const std::string& root)
{
    const std::string megahertz = valueIn(root + "/proc/cpuinfo", "cpu MHz", ':');
    return megahertz.empty() ? "" : megahertz.substr(0, megahertz.find('.')) + " MHz";
}

/// The first display adapter's driver and PCI identifier, and the driver's version where it has one.
std::string readVideoAdapter(const std::string& root)
{
    for (const auto& card : entriesOf(root + "/sys/class/drm")) {
        const std::string driver = valueIn(card + "/device/uevent", "DRIVER", '=');
        if (!driver.empty())
            return trimmed(fmt::format("{} {} {}", driver, valueIn(card + "/device/uevent", "PCI_ID", '='),
                                       firstLineOf(root + "/sys/module/" + driver + "/version")));
    }
    return {};
}

} // namespace

const MachineDetails& MachineDetails::instance()
{
    static const MachineDetails details = collect();
    return details;
}

MachineDetails MachineDetails::collect(const std::string& root)
{
    MachineDetails details{.userName = MachineInfo::username(),
                           .computerName = MachineInfo::computername(),
                           .macAddresses = readMacAddresses(root),
                           .volumeSerial = readVolumeSerial(),
                           .baseboardSerial = firstLineOf(root + "/sys/class/dmi/id/board_serial"),
                           .operatingSystem = readOperatingSystem(root),
                           .processorType = valueIn(root + "/proc/cpuinfo", "model name", ':'),
                           .processorSpeed = readProcessorSpeed(root),
                           .memory = fmt::format("{}MB", MachineInfo::getTotalPhysicalMemory() >> 20),
                           .videoAdapter = readVideoAdapter(root)};
    details.refreshProcessorCounts();
    return details;
}

void MachineDetails::refreshProcessorCounts()
{
    numberOfCores = MachineInfo::numberOfProcessors();
    numberOfPhysicalCores = MachineInfo::numberOfPhysicalProcessors();
    numberOfSockets = MachineInfo::numberOfSockets();
}
