#pragma once

#include "EntityModel/Entity.h"

#include <string>
#include <utility>
#include <vector>

namespace EntityModel {
class DataFactory;
}

namespace SolverManager {

/// The queue's saved state: one "Solver Server State" entity in one file, with typed accessors that never fail (a
/// missing value gives its default, an invalid one is ignored).
class DataManager {
public:
    explicit DataManager(const EntityModel::DataFactory& factory);

    /// Loads the file; no file is a fresh state. False, with the reason, when it cannot be read (the state is then
    /// fresh too).
    bool initialise(const std::string& dataFile, std::string& error);
    /// Writes the whole state aside and renames it over the file; throws when that fails.
    void save() const;

    const EntityModel::DataFactory& factory() const { return factory_; }
    EntityModel::Entity* root() const { return root_.get(); }
    const std::string& dataFile() const { return dataFile_; }
    void setDataFile(std::string path) { dataFile_ = std::move(path); }

    int getNextJobId() const;
    void setNextJobId(int id);
    std::vector<EntityModel::Entity*> getJobs() const;
    /// Replaces the saved job records.
    void setJobs(std::vector<EntityModel::EntityPtr> jobs);
    std::string getFileReceiveLocation() const;
    void setFileReceiveLocation(const std::string& location);
    std::pair<int, int> getTransferPortRange() const;
    void setTransferPortRange(int start, int end);
    int getMaxConcurrentJobs() const;
    void setMaxConcurrentJobs(int count);
    void setSolverServerPortNumber(int port);

    std::string progressCacheFolder;
    std::string runFolder; ///< where shared models of other accounts are solved, a folder a job

private:
    EntityModel::EntityPtr createRootEntity() const;
    std::int64_t integerOr(const char* path, std::int64_t fallback) const;
    void setInteger(const char* path, std::int64_t value);

    const EntityModel::DataFactory& factory_;
    EntityModel::EntityPtr root_;
    std::string dataFile_;
};

} // namespace SolverManager
