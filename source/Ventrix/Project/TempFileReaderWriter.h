#pragma once

#include "Ventrix/Store/ProjectStore.h"

#include <iosfwd>
#include <string>

namespace Ventrix {

/// The solver input file, Ventrix's one argument: it says where the store is and where checkpoints go.
class TempFileReaderWriter {
public:
    /// Also takes the store's model name.
    void setProjectStore(const ProjectData::ProjectStore& store);
    ProjectData::ProjectStore getProjectStore() const { return ProjectData::ProjectStore(location_); }
    void setModelName(std::string name) { location_.modelName = std::move(name); }

    /// Empty: the store's top-level folder.
    const std::string& getCheckPointStoreDirectoryName() const { return checkPointDirectory_; }
    void setCheckPointStoreDirectoryName(std::string directory) { checkPointDirectory_ = std::move(directory); }
    const std::string& getCheckPointStoreName() const { return checkPointStoreName_; }
    void setCheckPointStoreName(std::string name) { checkPointStoreName_ = std::move(name); }

    /// False when the file is missing, or lacks one of its six quoted values. It may be plain or encrypted.
    bool readSolverInput(const std::string& path);
    bool readSolverInput(std::istream& in);
    /// False when the file cannot be written.
    [[nodiscard]] bool write(const std::string& path, bool encrypt) const;
    bool write(std::ostream& out) const;

private:
    template <class Self, class Visit>
    static bool forEachRecord(Self& self, Visit visit);

    ProjectData::ProjectStore::Location location_;
    std::string checkPointDirectory_;
    std::string checkPointStoreName_;
};

/// An argument that starts with "?UTF7?" has come through a launcher that passes on only ASCII.
std::string decodeCommandLineArgument(const std::string& argument);

} // namespace Ventrix
