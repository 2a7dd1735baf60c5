#pragma once

#include <QJsonObject>
#include <QString>

#include <string>
#include <vector>

namespace ModelServer {

/// One file of a stored version: where it lies here, its name inside the version's folder (it may name
/// sub-folders), its category (the store's bucket), a description, and its id in the store.
struct ModelResource {
    std::string localPath;
    std::string fileName;
    std::string category;
    std::string description;
    std::string storeId;
};

/// What `getModelFilesById` fetches and where it puts it.
struct ModelExtractBehaviour {
    bool fetchResults = false; ///< result archives too
    bool reuseCached = true;   ///< a file already in the cache folder under its store id is not fetched again
    bool unpackModel = false;  ///< the model archive is unpacked into the target; entries that leave it are refused
    std::string targetFolder;  ///< where the version's files go; empty keeps them in the cache folder
    std::string cacheFolder;   ///< the model's database cache: files by store id, and "manifest.json"
};

/// The files of one stored version. The local list, declared first, holds the files as they lie here after a
/// download; the store's list holds them as the version's manifest names them. A manifest is
/// {"Files": [{"Category", "Name", "Id", "Description", "Path"}]}, "Path" only in a local one.
class ModelFiles {
public:
    static constexpr const char* modelCategory = "ModelFiles";
    static constexpr const char* resultCategory = "ResultFiles";
    static constexpr const char* imageCategory = "ModelImageFiles";

    void setExtractBehaviour(const ModelExtractBehaviour& behaviour) { behaviour_ = behaviour; }
    const ModelExtractBehaviour& extractBehaviour() const { return behaviour_; }

    /// A file to upload as part of a version.
    void addDBResource(const std::string& path, const std::string& name, const std::string& category);
    void populateDBResources(const QJsonObject& manifest);
    void populateLocalResources(const QJsonObject& manifest, const std::string& folder);
    bool hasDBResources() const { return !dbResources_.empty(); }
    /// The first of the category, or an empty one.
    const ModelResource& getResource(bool local, const QString& category) const;
    const ModelResource& getResultArchiveResource(bool local) const { return getResource(local, resultCategory); }
    /// Puts the result archive into the local list in place of any other.
    void updateLocalResultArchiveResource(const QString& id, const std::string& path, const std::string& name);
    /// The store's files take the local paths that `local` has for the same ids.
    void setDBResourcesImportPath(const ModelFiles& local);
    QJsonObject getManifest(bool local) const;

    /// The model's file here: the unpacked model file, or else the model archive; empty before a download.
    const std::string& getModelFilename() const { return modelFilename_; }
    void setModelFilename(const std::string& path) { modelFilename_ = path; }
    const std::string& cacheFolder() const { return behaviour_.cacheFolder; }
    const std::string& targetFolder() const { return behaviour_.targetFolder; }
    /// The archives of a version fetched into this computer. A package being uploaded holds its archives among its
    /// store resources, where the importer finds them by their category; nothing in the programs asks for these yet.
    std::string getModelArchiveFullPath() const { return getResource(true, modelCategory).localPath; }
    std::string getResultArchiveFullPath() const { return getResource(true, resultCategory).localPath; }

    std::vector<ModelResource>& localResources() { return localResources_; }
    const std::vector<ModelResource>& localResources() const { return localResources_; }
    const std::vector<ModelResource>& getDBResources() const { return dbResources_; }

    /// The store id of the model or result archive of a room or version object ("Manifest" inside), empty when none.
    static QString getModelFileId(const QJsonObject& object);
    static QString getResultFileId(const QJsonObject& object);

private:
    std::vector<ModelResource> localResources_;
    std::vector<ModelResource> dbResources_;
    ModelExtractBehaviour behaviour_;
    std::string modelFilename_;
};

/// Whether a file name from the store may be placed below a folder: relative, with no "." or ".." step, no
/// backslash and no empty step.
bool isSafeRelativeName(const std::string& name);
/// Whether an id or name from the store may stand as one component of a path.
bool isPlainName(const std::string& name);

} // namespace ModelServer
