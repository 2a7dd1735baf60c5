#include "SolverQueue/DataManager.h"

#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"

#include <filesystem>

namespace SolverManager {

namespace {
const EntityModel::TypeRef stateType("Solver Server State");
const EntityModel::TypeRef jobsList("Jobs");
} // namespace

DataManager::DataManager(const EntityModel::DataFactory& factory) : factory_(factory), root_(createRootEntity()) {}

EntityModel::EntityPtr DataManager::createRootEntity() const { return factory_.createNewEntity(stateType); }

bool DataManager::initialise(const std::string& dataFile, std::string& error)
{
    dataFile_ = dataFile;
    root_ = createRootEntity();
    std::error_code exists;
    if (!std::filesystem::exists(dataFile, exists))
        return true;
    try {
        for (EntityModel::EntityPtr& entity : EntityModel::EntityLoader(factory_).loadModels(dataFile))
            if (entity && entity->is(stateType)) {
                root_ = std::move(entity);
                return true;
            }
        error = dataFile + ": holds no " + stateType.getName();
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    root_ = createRootEntity();
    return false;
}

void DataManager::save() const
{
    std::filesystem::create_directories(std::filesystem::path(dataFile_).parent_path());
    EntityModel::EntitySaver(factory_).saveEntity(*root_, dataFile_);
}

std::int64_t DataManager::integerOr(const char* path, std::int64_t fallback) const
{
    const EntityModel::Attribute* attribute = root_->findAttribute(EntityModel::AttributePath(path));
    if (!attribute || !attribute->isSet())
        return fallback;
    try {
        return attribute->intVal();
    } catch (const std::exception&) {
        return fallback;
    }
}

void DataManager::setInteger(const char* path, std::int64_t value)
{
    if (EntityModel::Attribute* attribute = root_->findAttribute(EntityModel::AttributePath(path)))
        attribute->setValue(std::to_string(value));
}

int DataManager::getNextJobId() const { return static_cast<int>(integerOr("Next JobId", -1)); }

void DataManager::setNextJobId(int id) { setInteger("Next JobId", id); }

std::vector<EntityModel::Entity*> DataManager::getJobs() const
{
    return root_->link(jobsList).getEntities();
}

void DataManager::setJobs(std::vector<EntityModel::EntityPtr> jobs)
{
    EntityModel::EntityLink& list = root_->link(jobsList);
    EntityModel::Entity::destroy(list.getEntities());
    for (EntityModel::EntityPtr& job : jobs)
        if (job)
            list.insert(std::move(job));
}

std::string DataManager::getFileReceiveLocation() const
{
    const EntityModel::Attribute* attribute = root_->findAttribute(EntityModel::AttributePath("File Receive Location"));
    return attribute && attribute->isSet() ? attribute->toString() : std::string();
}

void DataManager::setFileReceiveLocation(const std::string& location)
{
    root_->setValue(EntityModel::AttributePath("File Receive Location"), location);
}

std::pair<int, int> DataManager::getTransferPortRange() const
{
    return {static_cast<int>(integerOr("Transfer Port Range.Port Range Start", 1)),
            static_cast<int>(integerOr("Transfer Port Range.Port Range End", 65535))};
}

void DataManager::setTransferPortRange(int start, int end)
{
    if (start < 0 || end < start)
        return;
    setInteger("Transfer Port Range.Port Range Start", start);
    setInteger("Transfer Port Range.Port Range End", end);
}

int DataManager::getMaxConcurrentJobs() const { return static_cast<int>(integerOr("Max Concurrent Jobs", 1)); }

void DataManager::setMaxConcurrentJobs(int count)
{
    if (count >= 0)
        setInteger("Max Concurrent Jobs", count);
}

void DataManager::setSolverServerPortNumber(int port) { setInteger("Solver Server Port Number", port); }

} // namespace SolverManager
