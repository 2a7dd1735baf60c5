#pragma once

#include "Ventrix/Store/ProjectStore.h"

#include <vector>

namespace ProjectData {

/// The names of the files in the checkpoint directory of a store.
class CheckPointStore {
public:
    /// The files are named after `name`, or when that is empty after the store's version folder.
    CheckPointStore(ProjectStore store, std::string directory, std::string name = {});

    const ProjectStore& getStore() const { return store_; }
    const std::string& getDirectoryName() const { return directory_; }
    const std::string& getStoreName() const { return name_.empty() ? store_.getVersionFolderName() : name_; }

    /// {directory}/{store name}.{suffix}
    std::string getFileName(std::string_view suffix) const;
    /// The archive of checkpoint `number`, 0 being the newest. A negative number is left out.
    std::string checkPointProjectFile(int number) const;

    std::string checkPointTempProjectFile() const { return getFileName("temp.checkpoint"); }
    std::string getTempCheckPointInfoFileName() const { return getFileName("temp.checkpoint.info"); }
    std::string getInfoFileName() const { return getFileName("checkpoint.info"); }
    std::string getInfoTempFileName() const { return getFileName("checkpoint.infotemp"); }
    /// The list as it was before its newest entries were taken out, while their archives go and the others move down.
    std::string getInfoBeforeDropFileName() const { return getFileName("checkpoint.infobefore"); }
    std::string getCheckPointModelVersionFileName() const { return getFileName("checkpoint.modelversion"); }
    std::string getCheckPointModelSettingsFileName() const { return getFileName("checkpoint.settings"); }

    /// A path as it is, and a relative one within the directory.
    std::string resolve(const std::string& fileName) const;
    /// Whether that is one of this store's checkpoint files, or its temporary store.
    bool owns(const std::string& path) const;

    // The directory may be the user's own: these two see no file in it but this store's checkpoint files.
    bool exists() const { return !ownFiles().empty(); }
    /// False when any is left.
    bool remove() const;

    /// Where a checkpoint's data are gathered before they are archived.
    ProjectStore temporaryStore() const;

private:
    std::vector<std::string> ownFiles() const;

    ProjectStore store_;
    std::string directory_;
    std::string name_;
};

} // namespace ProjectData
