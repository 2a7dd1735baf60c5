#include "HPCCore/CoreRegistry.h"

#include <sched.h>

namespace HPCServices::Resources {

CoreRegistry CoreRegistry::ofThisProcess()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int core = 0; core < CPU_SETSIZE; ++core)
            if (CPU_ISSET(core, &set))
                cores.push_back(core);
    return CoreRegistry(std::move(cores));
}

CoreRegistry::CoreRegistry(std::vector<int> cores) : cores_(std::move(cores)), free_(cores_.begin(), cores_.end()) {}

std::vector<int> CoreRegistry::take(const std::string& owner, int count)
{
    if (count <= 0 || count > free() || taken_.count(owner))
        return {};
    std::vector<int> granted;
    for (auto at = free_.begin(); static_cast<int>(granted.size()) < count;)
        granted.push_back(*at), at = free_.erase(at);
    taken_[owner] = granted;
    return granted;
}

void CoreRegistry::release(const std::string& owner)
{
    const auto found = taken_.find(owner);
    if (found == taken_.end())
        return;
    free_.insert(found->second.begin(), found->second.end());
    taken_.erase(found);
}

const std::vector<int>& CoreRegistry::coresOf(const std::string& owner) const
{
    static const std::vector<int> none;
    const auto found = taken_.find(owner);
    return found == taken_.end() ? none : found->second;
}

} // namespace HPCServices::Resources
