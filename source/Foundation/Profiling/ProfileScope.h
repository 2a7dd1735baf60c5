#pragma once

#include <source_location>
#include <string_view>

namespace Profiling {

struct ProfileSection;

/// Marks a scope as a named section of the `ProfileManager`'s tree. It costs one test while the manager is disabled.
class ProfileScope {
public:
    explicit ProfileScope(std::string_view label, bool measureMemory = false,
                          std::source_location where = std::source_location::current());
    ~ProfileScope();
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    ProfileSection* section_;
};

} // namespace Profiling
