#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace HPCServices::Resources {

/// The processor cores that jobs may have, and who has which. Used on one thread only.
class CoreRegistry {
public:
    /// The cores that this process may run on (sched_getaffinity).
    static CoreRegistry ofThisProcess();
    explicit CoreRegistry(std::vector<int> cores);

    int total() const { return static_cast<int>(cores_.size()); }
    int free() const { return static_cast<int>(free_.size()); }
    /// `count` free cores for the owner, or none when fewer are free.
    std::vector<int> take(const std::string& owner, int count);
    void release(const std::string& owner);
    const std::vector<int>& coresOf(const std::string& owner) const;

private:
    std::vector<int> cores_;
    std::set<int> free_;
    std::map<std::string, std::vector<int>> taken_;
};

} // namespace HPCServices::Resources
