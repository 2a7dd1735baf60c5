#pragma once

#include "EntityModel/DataFactory.h"

namespace EntityModel {

/// Settings kept as one entity in a file of the user's. They have a data factory of their own.
class Preferences {
public:
    explicit Preferences(TypeRef rootType) : rootType_(rootType) {}

    /// A missing file gives the defaults. A damaged one throws `ModelError`, as does one that another account owns or
    /// may change (`FileSystem::OwnFiles::distrust`), naming it.
    void initialize(const std::vector<std::string>& definitionFiles, std::string file);
    /// Takes the values of another preference file, such as an earlier release's.
    void import(const std::string& file);
    /// Makes the folder if need be, for this account alone; throws `ModelError` rather than write into a folder that
    /// another account may change.
    void save() const;
    void terminate();

    const std::string& getFile() const { return file_; }
    /// Null before `initialize`.
    Entity* getRoot() const { return root_.get(); }
    /// The factory of the preference entities; null before `initialize`.
    const DataFactory* getFactory() const { return factory_.get(); }
    /// Null before `initialize`, and for an unknown path.
    Attribute* getPreference(const AttributePath& path) const { return root_ ? root_->findAttribute(path) : nullptr; }

private:
    EntityPtr read(const DataFactory& factory, const std::string& file) const;
    void checkInitialised() const;

    TypeRef rootType_;
    std::unique_ptr<DataFactory> factory_;
    EntityPtr root_;
    std::string file_;
};

/// The preferences of the running program.
namespace UserPreference {
Preferences& instance();

inline void initialisePreferences(const std::string& definitionFile, const std::string& file)
{
    instance().initialize({definitionFile}, file);
}
} // namespace UserPreference

/// The preferences that all programs share.
namespace SuitePreference {
Preferences& instance();
}

/// Suite preferences by name; the defaults until they are initialised.
namespace SuitePreferencesProxy {
bool manualSelectionOfCFDGenerationCores();
int numberOfCoresForCFDGeneration();
} // namespace SuitePreferencesProxy

} // namespace EntityModel
