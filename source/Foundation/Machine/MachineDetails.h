#pragma once

#include <string>
#include <vector>

/// Facts about this computer for logs and reports. One that the system does not tell stays empty.
struct MachineDetails {
    /// The facts of this process, collected at first use.
    static const MachineDetails& instance();
    /// Reads the kernel's files and the distribution's description below `root`. The facts that other systems keep in
    /// a registry or an instrumentation service come from their files here: the adapters of /sys/class/net (the
    /// loopback adapter's zero address left out), the board's serial of the firmware tables, the distribution's name
    /// and the kernel's release in place of a table of product names and editions, the processor's name and speed of
    /// /proc/cpuinfo, the first display device's driver and PCI identifier, and the root file system's identifier as
    /// the volume's serial.
    static MachineDetails collect(const std::string& root = "");

    void refreshProcessorCounts();

    std::string userName;
    std::string computerName;
    std::vector<std::string> macAddresses; ///< twelve lower-case hexadecimal digits each
    std::string volumeSerial;              ///< of the root file system, in decimal
    std::string baseboardSerial;
    std::string operatingSystem;
    std::string processorType;
    std::string processorSpeed; ///< "2904 MHz"
    std::string memory;         ///< "16306MB"
    std::string videoAdapter;
    unsigned numberOfCores = 0; ///< logical
    unsigned numberOfPhysicalCores = 0;
    unsigned numberOfSockets = 0;
};
