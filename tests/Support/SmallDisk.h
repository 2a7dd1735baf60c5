#pragma once

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/mount.h>
#include <sys/statvfs.h>

namespace Support {

/// A file system of its own, in memory, so that a disk can really be full. Mounting it needs root.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& folder) : folder_(folder)
    {
        std::filesystem::create_directories(folder);
        mounted_ = mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m") == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool isMounted() const { return mounted_; }

    /// Fills it until `bytes` are left, with the file `name` of its folder.
    void leave(std::uintmax_t bytes, const std::string& name = "filler") const
    {
        struct statvfs status {};
        statvfs(folder_.c_str(), &status);
        const std::uintmax_t free = std::uintmax_t{status.f_bavail} * status.f_frsize;
        ASSERT_GT(free, bytes);
        writeFile(folder_ + '/' + name, std::string(free - bytes, 'x'));
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

} // namespace Support
