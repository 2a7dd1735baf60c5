#pragma once

#include "Ventrix/Store/ProjectStore.h"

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
    std::string getCheckPointModelVersionFileName() const { return getFileName("checkpoint.modelversion"); }
    std::string getCheckPointModelSettingsFileName() const { return getFileName("checkpoint.settings"); }

    /// Where a checkpoint's data are gathered before they are archived.
    ProjectStore temporaryStore() const;

private:
    ProjectStore store_;
    std::string directory_;
    std::string name_;
};

} // namespace ProjectData
