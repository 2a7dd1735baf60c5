#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Profiling {

/// One marked scope at one place of the tree, with the time of all its runs.
struct ProfileSection {
    std::string file;
    std::string function;
    std::string label;
    int line = 0;
    std::chrono::steady_clock::time_point start;
    /// Bytes: the working set while the section is open, and its growth once closed. 0 when not measured.
    std::uint64_t memory = 0;
    std::thread::id threadId;
    ProfileSection* parent = nullptr;
    std::vector<std::unique_ptr<ProfileSection>> children;
    int count = 0;
    double totalSeconds = 0;
};

/// The process's tree of nested profiling sections. It starts disabled, and then records nothing.
class ProfileManager {
public:
    static ProfileManager& instance();

    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }
    const ProfileSection* root() const { return root_.get(); }

    /// Opens a section inside the calling thread's innermost one; null while disabled.
    ProfileSection* startSection(std::string_view path, std::string_view function, int line, std::string_view label,
                                 bool measureMemory);
    /// Closes the calling thread's innermost section. Closing any other disables the manager.
    void endSection(ProfileSection* section);

private:
    std::atomic<bool> enabled_ = false;
    std::mutex mutex_;
    std::unique_ptr<ProfileSection> root_;
    std::map<std::thread::id, ProfileSection*> currentByThread_;
};

} // namespace Profiling
