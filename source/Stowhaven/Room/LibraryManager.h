#pragma once

#include "EntityModel/DataFactory.h"

#include <optional>

namespace LibraryManager {

/// One item of the library: a file of entities (as `EntitySaver::saveEntities` writes them) whose first entity is the
/// item. Its type, manufacturer and model are that entity's.
struct LibraryRecord {
    std::string libraryPath; ///< "Cabinets/Acme/X9": the file's path in the library, without ".xml"
    std::string filePath;    ///< where the file lies
    std::string typeName;
    std::string manufacturer;
    std::string model;
    double version = 0; ///< the data version of the file

    const std::string& getLibraryPath() const { return libraryPath; }
};

/// The library of items that installs draw on: a folder tree of entity files. The folder is
/// `KV_ORVIX_LIBRARY_FOLDER`, or else "Orvix/Library" in the user's data folder. The default item of a type lies in
/// "Defaults/<type>.xml".
class LibraryManager {
public:
    explicit LibraryManager(std::string folder = defaultFolder());

    static std::string defaultFolder();
    const std::string& folder() const { return folder_; }

    /// Null when there is none.
    const LibraryRecord* findByLibraryPath(const std::string& libraryPath) const;
    const LibraryRecord* getItemByTypeAndVendor(EntityModel::TypeRef type, const std::string& manufacturer,
                                                const std::string& model) const;
    /// A new item with new IDs, in no model, whose "Imported From" is its library path. Throws `ModelError` for a
    /// file that cannot be read.
    EntityModel::EntityPtr loadLibraryItem(const LibraryRecord& record, const EntityModel::DataFactory& factory) const;

private:
    void index() const;

    std::string folder_;
    mutable std::optional<std::vector<LibraryRecord>> records_; ///< read at the first question
};

/// Makes the item that an install takes when no library has the one that was asked for: the selected library item
/// when there is one, else the type's default item, else an entity with the definitions' defaults.
class LibraryDefaultLoader {
public:
    explicit LibraryDefaultLoader(const LibraryManager& library) : library_(library) {}

    std::string getDefaultItemPath(EntityModel::TypeRef type) const;
    void setSelectedPath(const std::string& libraryPath, const std::string& libraryFilePath);
    /// Never null; throws `ModelError` for a type that the factory does not know.
    EntityModel::EntityPtr loadDefaultEntity(EntityModel::TypeRef type, const EntityModel::DataFactory& factory) const;

private:
    const LibraryManager& library_;
    std::string selectedPath_;
    std::string selectedFile_;
};

} // namespace LibraryManager
