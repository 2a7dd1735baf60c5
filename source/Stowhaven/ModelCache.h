#pragma once

#include <QDateTime>
#include <QString>

#include <string>

namespace EntityModel {
class Entity;
class TypeRef;
} // namespace EntityModel

namespace ModelServer {

/// The local tree of what the store's client fetches and sends, as an interface so that callers can move it.
class ModelCacheInterface {
public:
    virtual ~ModelCacheInterface() = default;
    virtual std::string getFolderName(bool create) const = 0;
    virtual std::string getModelFolderName(const QString& modelId, bool create) const = 0;
    virtual std::string getModelVersionFolderName(const QString& modelId, const QString& versionId,
                                                  bool create) const = 0;
    virtual std::string getModelDBCacheFolderName(const QString& modelId) const = 0;
    virtual std::string getModelImageCacheFolderName() const = 0;
    virtual bool isFileInModelCache(const std::string& path) const = 0;
    virtual void deleteModelFromCache(const QString& modelId, const QString& versionId) const = 0;
    virtual void recordDownload(const QString& modelId, const QString& versionId) const = 0;
    virtual void recordUpload(const EntityModel::Entity* model) const = 0;
    virtual void recordUpload(const QString& modelId, const QString& versionId) const = 0;
    virtual void recordLocalSave(EntityModel::Entity* model, bool solvingInQueue) const = 0;
    virtual bool isLocalNewerVersionInCache(const QString& modelId, bool& solvingInQueue) const = 0;
    virtual bool isLocalSaveMoreRecent(EntityModel::Entity* model, const QString& localFile) const = 0;
    /// Replaces "MergeChangesLog.txt" with the text of the last merge of pending changes.
    virtual void saveChangeLog(const QString& mergeLogText) const = 0;
};

/// The model cache: root/ModelImages, root/MergeChangesLog.txt, and for each model root/<model id> with its
/// "saveLog.ini", "DBCache" and one folder per version id. The root is the explicit one, or the user's "Download
/// Folder" preference, or the default download folder. It keeps nothing but the root: all else is on disk.
///
/// Ids come from the store, so they are data: an id that is not one plain name (empty, ".", "..", or with a
/// separator) gives an empty path, and nothing is made or removed for it.
class ModelCache : public ModelCacheInterface {
public:
    explicit ModelCache(const std::string& root = {}) : root_(root) {}

    static std::string getDefaultFolderName();

    std::string getFolderName(bool create) const override;
    std::string getModelFolderName(const QString& modelId, bool create) const override;
    std::string getModelVersionFolderName(const QString& modelId, const QString& versionId, bool create) const override;
    std::string getModelDBCacheFolderName(const QString& modelId) const override;
    std::string getModelImageCacheFolderName() const override;
    bool isFileInModelCache(const std::string& path) const override;
    /// Keeps the database cache and the named version's own files; removes the other versions, the named version's
    /// sub-folders and the save log.
    void deleteModelFromCache(const QString& modelId, const QString& versionId) const override;
    void recordDownload(const QString& modelId, const QString& versionId) const override;
    void recordUpload(const EntityModel::Entity* model) const override;
    void recordUpload(const QString& modelId, const QString& versionId) const override;
    void recordLocalSave(EntityModel::Entity* model, bool solvingInQueue) const override;
    bool isLocalNewerVersionInCache(const QString& modelId, bool& solvingInQueue) const override;
    bool isLocalSaveMoreRecent(EntityModel::Entity* model, const QString& localFile) const override;
    void saveChangeLog(const QString& mergeLogText) const override;

private:
    QDateTime getDateTimeFromAttributes(const EntityModel::Entity* model, EntityModel::TypeRef date,
                                        EntityModel::TypeRef time) const;

    std::string root_;
};

} // namespace ModelServer
