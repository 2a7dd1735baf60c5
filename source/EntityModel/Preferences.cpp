#include "EntityModel/Preferences.h"

#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/OwnFiles.h"
#include "Foundation/FileSystem/Path.h"

namespace EntityModel {

void Preferences::initialize(const std::vector<std::string>& definitionFiles, std::string file)
{
    // Preferences that another account may have written could name its queues and stores, to which this user's
    // programs would then send their models.
    if (const std::string why = FileSystem::OwnFiles::distrust(file); !why.empty())
        throw ModelError(file + " is not read: " + why);
    auto factory = std::make_unique<DataFactory>(definitionFiles);
    root_ = FileSystem::File::exists(file) ? read(*factory, file) : factory->createNewEntity(rootType_);
    factory_ = std::move(factory);
    file_ = std::move(file);
}

EntityPtr Preferences::read(const DataFactory& factory, const std::string& file) const
{
    EntityPtr root = EntityLoader(factory).loadModel(file).root;
    if (!root->is(rootType_))
        throw ModelError(file + ": this is not a file of " + rootType_.getName());
    return root;
}

void Preferences::checkInitialised() const
{
    if (!root_)
        throw ModelError("The " + rootType_.getName() + " are not initialised");
}

void Preferences::import(const std::string& file)
{
    checkInitialised();
    root_->exchangeModel(read(*factory_, file));
}

void Preferences::save() const
{
    checkInitialised();
    FileSystem::OwnFiles::makeFolder(FileSystem::Path::stripLastToken(file_)); // a failure shows when saving
    if (const std::string why = FileSystem::OwnFiles::distrust(file_, true); !why.empty())
        throw ModelError(file_ + " is not written: " + why);
    EntitySaver(*factory_).saveEntity(*root_, file_);
}

void Preferences::terminate()
{
    root_.reset();
    factory_.reset();
}

Preferences& UserPreference::instance()
{
    static Preferences preferences(User_Preferences_t);
    return preferences;
}

Preferences& SuitePreference::instance()
{
    static Preferences preferences(Suite_Preferences_t);
    return preferences;
}

bool SuitePreferencesProxy::manualSelectionOfCFDGenerationCores()
{
    return getBoolValue(SuitePreference::instance().getRoot(), Manual_Selection_Of_CFD_Generation_cores_t);
}

int SuitePreferencesProxy::numberOfCoresForCFDGeneration()
{
    const Entity* root = SuitePreference::instance().getRoot();
    return static_cast<int>(getStandardDoubleValue(root, Number_Of_Cores_For_CFD_Generation_t, 1));
}

} // namespace EntityModel
