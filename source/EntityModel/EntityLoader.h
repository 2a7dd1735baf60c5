#pragma once

#include "EntityModel/CustomEditOperation.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/ModelVersion.h"

#include <functional>

namespace EntityModel {

class EntityMap;

struct LoadOptions {
    std::string password;           ///< of an encrypted file
    const EntityMap* map = nullptr; ///< a template, whose singletons supply what the file leaves out
    /// Takes the model of a version that the model store handed out with more than its model (`readModelBytes`).
    bool takesStoredVersion = false;
};

/// What a model file holds. Hand `versions` to a `ChangeManager`, and save through that, or they are lost.
struct ModelFile {
    EntityPtr root;         ///< the current version; never null
    ModelVersions versions; ///< empty when the file names none
    double dataVersion = 0;
    bool zipped = false;
    /// Of a model read from a version as the model store hands it out: the model's own file in that archive
    /// ("data-hall.room"). The archive is then not the model's file, and may hold more than the model.
    std::string archiveEntry;
};

/// A model file of one of the suite's kinds (".room", ".cabinet", ".equipment") or an XML model, by its name; what
/// the model store hands out of a version is one.
bool isModelFileName(std::string_view name);

/// Reads model files, plain or zipped. Any fault throws `ModelError`: "room.xml:12: ...".
class EntityLoader {
public:
    explicit EntityLoader(const DataFactory& factory) : factory_(factory) {}

    /// Told by `parseModels` and `loadModels` how many top-level entities they have read (0 first) of how many.
    void setProgress(std::function<void(int done, int total)> progress) { progress_ = std::move(progress); }

    ModelFile loadModel(const std::string& path, const LoadOptions& options = {}) const;
    /// From text; `name` stands for the file in messages.
    ModelFile parseModel(std::string_view xml, const std::string& name = "model") const;
    /// The entities of `EntitySaver::saveEntities`, or the root of any model file.
    std::vector<EntityPtr> loadModels(const std::string& path) const;
    /// The same from text; `name` stands for it in messages.
    std::vector<EntityPtr> parseModels(std::string_view xml, const std::string& name = "entities") const;

    /// The products whose files a program expects. They are recorded only: every model file opens whoever wrote it.
    static void registerValidProductHeader(const std::string& product);
    static std::vector<std::string> validProductHeaders();
    /// Owned from now on; each registration counts, the first that knows a tag making its operations.
    static void addCustomEditOperationConstructor(std::unique_ptr<CustomEditOperationConstructor> constructor);
    /// A new operation of the tag, or null when no constructor knows it.
    static std::unique_ptr<CustomEditOperation> createCustomEditOperation(const std::string& tag);
    static std::size_t customEditOperationConstructorCount();

private:
    ModelFile readModel(XmlElement& document) const;
    ModelVersions readVersions(const XmlElement& list, const Entity& root) const;

    const DataFactory& factory_;
    std::function<void(int done, int total)> progress_;
};

} // namespace EntityModel
