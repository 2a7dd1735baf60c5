#pragma once

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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

/// Acts at the moment that another process opens a file in `folder`, the root of a file system of its own, whose name
/// begins with `start`, before that open goes on: it fills the disk, so that the writes to that file are the first to
/// find it full whatever room the writes before had, or fills it for that file's writes alone, freeing the room at the
/// next opening of another file there, or kills the process. `occurrence` counts such files, in the order of their
/// first opening: 1 acts at the first. Needs the rights of the file system's access notices (fanotify); only for
/// processes that open files there, since each open waits for this one to let it go on.
class FullAtOpen {
public:
    enum class Action { Fill, FillForThatFile, Kill };

    /// `within`: the folder of the file, below the root, when it is not the root itself. `leave`: the bytes that a
    /// fill leaves free, in whole pages of the file system.
    FullAtOpen(const std::string& folder, const std::string& start, Action action = Action::Fill, int occurrence = 1,
               const std::string& within = {}, std::uintmax_t leave = 0)
        : folder_(std::filesystem::canonical(folder)), within_(within.empty() ? folder_ : folder_ / within),
          start_(start), action_(action), occurrence_(occurrence), leave_(leave), filler_(folder + "/filler"),
          fillerFile_(::open(filler_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
          notices_(fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE))
    {
        // The filler is opened before the notices begin: an open of this process would wait for itself.
        if (fillerFile_ < 0 || notices_ < 0 || pipe2(stop_, O_CLOEXEC) != 0 ||
            fanotify_mark(notices_, FAN_MARK_ADD | FAN_MARK_MOUNT, FAN_OPEN_PERM, AT_FDCWD, folder.c_str()) != 0)
            return;
        watcher_ = std::thread([this] { watch(); });
    }
    ~FullAtOpen()
    {
        if (watcher_.joinable()) {
            [[maybe_unused]] const auto written = ::write(stop_[1], "x", 1);
            watcher_.join();
        }
        for (const int descriptor : {fillerFile_, notices_, stop_[0], stop_[1]})
            if (descriptor >= 0)
                ::close(descriptor);
        std::filesystem::remove(filler_);
    }
    FullAtOpen(const FullAtOpen&) = delete;
    FullAtOpen& operator=(const FullAtOpen&) = delete;

    bool isWatching() const { return watcher_.joinable(); }
    /// The file that it acted at, empty until then.
    std::string actedAt() const { return acted_ ? actedAt_.string() : std::string(); }
    /// Whether the disk had no room left after it was filled.
    bool leftNoRoom() const { return acted_ && leftNoRoom_; }

private:
    void watch()
    {
        pollfd waits[] = {{notices_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        int seen = 0;
        bool full = false;
        std::filesystem::path last;
        while (poll(waits, 2, -1) >= 0 || errno == EINTR) {
            if (waits[1].revents != 0)
                return;
            alignas(fanotify_event_metadata) char buffer[4096];
            ssize_t length = ::read(notices_, buffer, sizeof buffer);
            for (auto* notice = reinterpret_cast<fanotify_event_metadata*>(buffer); FAN_EVENT_OK(notice, length);
                 notice = FAN_EVENT_NEXT(notice, length)) {
                if (notice->fd < 0)
                    continue;
                std::error_code error;
                const std::filesystem::path opened =
                    std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(notice->fd), error);
                const bool mine = notice->pid == getpid();
                if (full && !mine && opened != actedAt_) { // the file's writes are done once another is opened
                    full = ftruncate(fillerFile_, 0) != 0;
                } else if (!acted_ && !mine && opened.parent_path() == within_ &&
                           opened.filename().string().starts_with(start_) && opened != last && ++seen == occurrence_) {
                    actedAt_ = opened;
                    if (action_ == Action::Kill) {
                        // Told before the kill: the one who waits for the process may see it end before this thread
                        // goes on.
                        acted_ = true;
                        kill(notice->pid, SIGKILL);
                    } else {
                        fill();
                        struct statvfs status {};
                        leftNoRoom_ = fstatvfs(fillerFile_, &status) == 0 && status.f_bavail == 0;
                        full = action_ == Action::FillForThatFile;
                        acted_ = true; // the process goes on only once it is let, below
                    }
                }
                if (!mine)
                    last = opened; // a file opened again is the same write
                const fanotify_response response{notice->fd, FAN_ALLOW};
                [[maybe_unused]] const auto answered = ::write(notices_, &response, sizeof response);
                ::close(notice->fd);
            }
        }
    }

    void fill() const
    {
        const std::string block(65536, 'x');
        for (std::size_t size = block.size(); size > 0;)
            if (::write(fillerFile_, block.data(), size) < 0)
                size /= 2;
        struct stat status {};
        if (leave_ > 0 && ::fstat(fillerFile_, &status) == 0) {
            const auto left = static_cast<off_t>(std::max<std::uintmax_t>(status.st_size, leave_) - leave_);
            [[maybe_unused]] const int cut = ::ftruncate(fillerFile_, left);
        }
    }

    std::filesystem::path folder_;
    std::filesystem::path within_;
    std::string start_;
    Action action_;
    int occurrence_;
    std::uintmax_t leave_;
    std::string filler_;
    int fillerFile_ = -1, notices_ = -1;
    int stop_[2] = {-1, -1};
    std::thread watcher_;
    std::atomic<bool> acted_ = false;
    bool leftNoRoom_ = false;
    std::filesystem::path actedAt_;
};

} // namespace Support
