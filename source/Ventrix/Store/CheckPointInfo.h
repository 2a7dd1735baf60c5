#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace ProjectData {

/// One point from which a solve can be restarted.
struct CheckPointInfo {
    /// The values are stored in files.
    enum class Type {
        Archive = 1,        ///< has an archive, numbered by its place in the list
        SavedTimeStep = 256 ///< restarts from the results in the store itself
    };

    struct Transient {
        float time = 0; ///< s
        int timeStep = 0;

        bool operator==(const Transient&) const = default;
    };

    Type type = Type::Archive;
    int iteration = 0; ///< the last outer iteration that was completed
    std::optional<Transient> transient;

    bool operator==(const CheckPointInfo&) const = default;
};

/// The text file that lists a solve's checkpoints, newest first, and the file of one entry that goes into each
/// archive. Failure is reported by the result, and a failed read leaves its argument as it was.
namespace CheckPointInfoFileReaderWriter {

bool readCheckPoints(std::vector<CheckPointInfo>& list, const std::string& path);
bool readCheckPoints(std::vector<CheckPointInfo>& list, std::istream& stream);
bool writeCheckPoints(const std::vector<CheckPointInfo>& list, std::ostream& stream);

bool readCheckPoint(const std::string& path, CheckPointInfo& entry);
bool writeCheckPoint(const std::string& path, const CheckPointInfo& entry);

} // namespace CheckPointInfoFileReaderWriter

} // namespace ProjectData
