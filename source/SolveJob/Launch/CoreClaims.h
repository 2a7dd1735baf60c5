#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Utilities::ProcessHelpers {

/// The cores of this computer that the ranks of one job are bound to, one a rank. A core is claimed by a lock on a file
/// of its own in the temporary folder, held for as long as the claims live, so the jobs that every runner on the
/// computer starts never share a core; the lock goes with the process that holds it, however that ends.
class CoreClaims {
public:
    /// `count` cores that this process may run on and no other job holds, the lowest first; null when there are not
    /// as many. `folder` holds the lock files.
    static std::shared_ptr<const CoreClaims> claim(int count, const std::string& folder = lockFolder());

    /// The folder of the lock files: TMPDIR, or else /tmp.
    static std::string lockFolder();
    /// The lock file of a core.
    static std::string lockFile(const std::string& folder, int core);

    CoreClaims(const CoreClaims&) = delete;
    CoreClaims& operator=(const CoreClaims&) = delete;
    ~CoreClaims();

    /// In ascending order: rank i runs on the i-th.
    const std::vector<int>& cores() const { return cores_; }
    /// As a launcher takes a list of processors: "0,1,5".
    std::string list() const;

private:
    CoreClaims() = default;

    std::vector<int> cores_;
    std::vector<int> locks_; ///< the open lock files, one a core
};

} // namespace Utilities::ProcessHelpers
