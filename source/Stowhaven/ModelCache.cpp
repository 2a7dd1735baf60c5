#include "Stowhaven/ModelCache.h"

#include "EntityModel/ApplicationData.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/Preferences.h"
#include "EntityModel/Types.h"
#include "ModelStore/ModelFiles.h"
#include "Stowhaven/SaveLogFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace ModelServer {

using namespace EntityModel;

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

bool isDirectory(const std::string& path)
{
    return QFileInfo(q(path)).isDir();
}

void makeFolder(const std::string& path)
{
    if (!path.empty())
        QDir().mkpath(q(path));
}

/// Removes a file, or a folder with all in it; a link is removed, never followed.
void removeEntry(const QString& path)
{
    const QFileInfo entry(path);
    if (entry.isDir() && !entry.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace

std::string ModelCache::getDefaultFolderName()
{
    return ApplicationData::getDefaultModelStoreDownloadFolder();
}

std::string ModelCache::getFolderName(bool) const
{
    if (!root_.empty())
        return root_;
    Attribute* preference = UserPreference::instance().getPreference(Model_Server_t / Download_Folder_t);
    const std::string chosen = preference ? preference->toString() : std::string();
    if (!chosen.empty() && isDirectory(chosen))
        return chosen;
    // A chosen folder that was deleted is replaced by the default, which is made whatever `create` says.
    const std::string fallback = getDefaultFolderName();
    if (preference)
        preference->setValue(fallback);
    makeFolder(fallback);
    return fallback;
}

std::string ModelCache::getModelFolderName(const QString& modelId, bool create) const
{
    // The ids come from the store: one that is not a plain name names no folder (an empty path), so that no id can
    // reach outside the cache.
    if (!isPlainName(modelId.toStdString()))
        return {};
    const std::string folder = getFolderName(create) + "/" + modelId.toStdString();
    if (create && !isDirectory(folder))
        makeFolder(folder);
    return folder;
}

std::string ModelCache::getModelVersionFolderName(const QString& modelId, const QString& versionId, bool create) const
{
    const std::string model = getModelFolderName(modelId, create);
    // A version named as the database cache would be cleared with the cache's own files.
    if (model.empty() || !isPlainName(versionId.toStdString()) || versionId == "DBCache")
        return {};
    const std::string folder = model + "/" + versionId.toStdString();
    if (create && !isDirectory(folder))
        makeFolder(folder);
    return folder;
}

std::string ModelCache::getModelDBCacheFolderName(const QString& modelId) const
{
    const std::string model = getModelFolderName(modelId, true);
    if (model.empty())
        return {};
    const std::string folder = model + "/DBCache";
    if (!isDirectory(folder))
        makeFolder(folder);
    return folder;
}

std::string ModelCache::getModelImageCacheFolderName() const
{
    const std::string folder = getFolderName(true) + "/ModelImages";
    if (!isDirectory(folder))
        makeFolder(folder);
    return folder;
}

bool ModelCache::isFileInModelCache(const std::string& path) const
{
    const std::string root = getFolderName(false);
    // Whole folder names only: a sibling whose name starts as the root's does is not in the cache.
    return path == root || path.starts_with(root + "/");
}

void ModelCache::deleteModelFromCache(const QString& modelId, const QString& versionId) const
{
    if (modelId.isEmpty() || versionId.isEmpty())
        return;
    const std::string version = getModelVersionFolderName(modelId, versionId, false);
    const std::string model = getModelFolderName(modelId, false);
    if (version.empty() || model.empty())
        return;
    const QDir versionFolder(q(version));
    for (const QString& name : versionFolder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
        // A link to a folder is left as it is: clearing it would clear what it points to, outside the cache.
        if (!QFileInfo(versionFolder.filePath(name)).isSymLink())
            QDir(versionFolder.filePath(name)).removeRecursively();
    const QDir modelFolder(q(model));
    for (const QString& name :
         modelFolder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
        if (name == "DBCache" || name == versionId || name == "saveLog.ini")
            continue;
        removeEntry(modelFolder.filePath(name));
    }
    QFile::remove(modelFolder.filePath("saveLog.ini"));
}

namespace {

/// Stamps one field of the model's save log; the log is written when it goes out of scope.
void stamp(const std::string& folder, DavoroDED::SaveLogField field)
{
    if (folder.empty())
        return;
    DavoroDED::SaveLogFile log(q(folder));
    log.loadFile();
    log.writeToFile();
    log.updateFieldWithCurrentDate(field);
}

} // namespace

void ModelCache::recordDownload(const QString& modelId, const QString&) const
{
    stamp(getModelFolderName(modelId, false), DavoroDED::SaveLogField::Download);
}

void ModelCache::recordUpload(const QString& modelId, const QString&) const
{
    stamp(getModelFolderName(modelId, false), DavoroDED::SaveLogField::Upload);
}

void ModelCache::recordUpload(const Entity* model) const
{
    const std::string id = getStringValue(model, Model_Id_t);
    if (!id.empty())
        recordUpload(q(id), q(getStringValue(model, Model_Version_Id_t)));
}

void ModelCache::recordLocalSave(Entity* model, bool solvingInQueue) const
{
    const std::string id = getStringValue(model, Model_Id_t);
    if (id.empty())
        return;
    const std::string folder = getModelFolderName(q(id), false);
    if (folder.empty())
        return;
    DavoroDED::SaveLogFile log(q(folder));
    log.updateFieldWithCurrentDate(DavoroDED::SaveLogField::LocalSave);
    log.setSolvingInQueue(solvingInQueue);
    const QString date = QDate::currentDate().toString("dd:MM:yyyy");
    const QString time = QTime::currentTime().toString("hh:mm:ss");
    // Stamped on the model itself: a read-only record is the store's, and the stamp is not worth an error.
    for (const auto& [type, value] : {std::pair{Last_Saved_Date_t, date}, std::pair{Last_Saved_Time_t, time}})
        if (Attribute* attribute = model->findAttribute(Model_Store_Record_t / type))
            attribute->setValue(value.toStdString());
}

bool ModelCache::isLocalNewerVersionInCache(const QString& modelId, bool& solvingInQueue) const
{
    const std::string folder = getModelFolderName(modelId, false);
    solvingInQueue = false;
    if (folder.empty())
        return false;
    const DavoroDED::SaveLogFile log(q(folder));
    const QDateTime local = log.getDateTimefromField(DavoroDED::SaveLogField::LocalSave);
    const QDateTime upload = log.getDateTimefromField(DavoroDED::SaveLogField::Upload);
    solvingInQueue = log.isSolvingInQueue();
    if (!local.isValid())
        return false;
    return !upload.isValid() || upload < local;
}

QDateTime ModelCache::getDateTimeFromAttributes(const Entity* model, TypeRef date, TypeRef time) const
{
    const QDate day = QDate::fromString(q(getStringValue(model, Model_Store_Record_t / date)), "dd:MM:yyyy");
    if (!day.isValid())
        return {};
    const QTime clock = QTime::fromString(q(getStringValue(model, Model_Store_Record_t / time)), "hh:mm:ss");
    return QDateTime(day, clock.isValid() ? clock : QTime(0, 0));
}

bool ModelCache::isLocalSaveMoreRecent(Entity* model, const QString& localFile) const
{
    const QDateTime download = getDateTimeFromAttributes(model, Download_Date_t, Download_Time_t);
    const QDateTime upload = getDateTimeFromAttributes(model, Upload_Date_t, Upload_Time_t);
    const QDateTime saved = getDateTimeFromAttributes(model, Last_Saved_Date_t, Last_Saved_Time_t);
    const QDateTime fileTime = QFileInfo(localFile).lastModified();
    const QDateTime store = upload < download ? download : upload;
    if (store < saved)
        return true;
    return fileTime.isValid() && store < fileTime;
}

void ModelCache::saveChangeLog(const QString& mergeLogText) const
{
    // Replaced whole once written: a disk that fills or a process that ends half-way leaves the last merge's log as
    // it was, where a stream opened over it would leave half of the new one.
    QSaveFile file(q(getFolderName(true)) + "/MergeChangesLog.txt");
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        file.write(mergeLogText.toUtf8());
        file.commit();
    }
}

} // namespace ModelServer
