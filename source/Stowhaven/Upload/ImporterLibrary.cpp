// The catalogue's items in the store: the records of an item and of what it describes, and the item's file.

#include "EntityModel/Entity.h"
#include "Foundation/Zip/ZipArchive.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Stowhaven/AccessDBData.h"
#include "Stowhaven/Room/LibraryManager.h"
#include "Stowhaven/Room/RoomTypes.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"
#include "Stowhaven/Upload/UploadCategories.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace ModelServer {

using namespace EntityModel;

namespace {

const TypeRef Quality_t("Quality"), Thumbnail_t("Thumbnail"), Summary_t("Summary"), Version_t("Version");

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

/// The thumbnail's file beside the item's: the folder of the library file, then the thumbnail's name.
QString thumbnailPath(const Entity& item, const QString& libraryFilePath)
{
    const Attribute* thumbnail = item.findAttribute(Thumbnail_t);
    if (!thumbnail || !thumbnail->isDefined() || thumbnail->toString().empty())
        return {};
    const QString folder = libraryFilePath.contains('/') ? libraryFilePath.section('/', 0, -2) : QString();
    return folder.isEmpty() ? q(thumbnail->toString()) : folder + "/" + q(thumbnail->toString());
}

} // namespace

bool ModelDatabaseImporter::isNeededInLibrary(TypeRef type)
{
    return type == Cabinet_t || type == IT_Equipment_t || type == Power_Strip_t;
}

bool ModelDatabaseImporter::addLibraryItem(const Entity* header, const Entity* item, const QString& libraryFilePath,
                                           const QString& libraryPath, QString& itemId, QString& error) const
{
    if (!header) {
        error = "Failed to load library item.";
        return false;
    }
    // A library item here is the entity itself, with no catalogue entry around it: its type is the item's type.
    if (!isNeededInLibrary(header->getType()))
        return true;

    // The files that the item names go first, so that the records can name them by their store ids.
    std::vector<ReferenceFile> files;
    const QString thumbnail = thumbnailPath(*header, libraryFilePath);
    if (!thumbnail.isEmpty())
        files.push_back({thumbnail, QFileInfo(thumbnail).fileName(), {}});
    AccessDBData::AccessDBFileReferences references;
    if (item) {
        QJsonObject scratch;
        AccessDBData::extractData(*item, scratch, references, AccessDBData::Extraction::FilesOnly);
    }
    for (const std::string& path : references.paths())
        files.push_back({q(path), QFileInfo(q(path)).fileName(), {}});
    client_->uploadReferencefiles(UploadCategories::textures, files, error);

    const int version = static_cast<int>(getStandardDoubleValue(header, Version_t, 0));
    QJsonObject record{{"Name", q(header->getName())}, {"Type", q(header->getType().getName())}};
    if (const Attribute* quality = header->findAttribute(Quality_t); quality && quality->isDefined())
        record["Quality"] = q(quality->toString());
    if (header->findAttribute(Version_t))
        record["Version"] = version;
    if (!thumbnail.isEmpty() && !files.front().id.isEmpty())
        record["Front_Texture_File"] = files.front().id;
    record["Library_File_Path"] = libraryFilePath;
    record["Library_Path"] = libraryPath;
    if (const Attribute* summary = header->findAttribute(Summary_t); summary && summary->getComposite())
        for (const auto& member : summary->getComposite()->attributes())
            if (!member->isHidden() && member->isDefined())
                record[q(member->getType().getElementName())] = q(member->toString());

    QJsonObject details;
    if (item) {
        details = {{"EntityType", q(item->getType().getName())},
                   {"Name", q(item->getName())},
                   {"Library_Path", libraryPath},
                   {"Version", version}};
        AccessDBData::extractData(*item, details, references, AccessDBData::Extraction::WithChildren);
    }
    itemId = client_->addLibraryItem(record, details, error);
    return !itemId.isEmpty();
}

bool ModelDatabaseImporter::addLibraryItemFile(const LibraryManager::LibraryRecord& record, const QString& name,
                                               bool replace, QString& error) const
{
    const QString fileName = name + ".item";
    QString existing;
    if (client_->hasFile(fileName, UploadCategories::libraryItems, existing, error) && !existing.isEmpty()) {
        if (!replace)
            return true;
        client_->deleteFile(existing, UploadCategories::libraryItems, error);
    }
    // The item's file and the folder of its own files, as one package.
    QTemporaryDir folder(QDir::tempPath() + "/LibraryXXXXXX");
    const QString package = folder.filePath(fileName);
    const QFileInfo file(q(record.filePath));
    const QString itemFolder = file.path() + "/" + file.completeBaseName();
    FileSystem::ZipArchive zip(package.toStdString(), FileSystem::ZipArchive::OpenMode::Create);
    bool packed = folder.isValid() && zip.addToZipAs(record.filePath, file.fileName().toStdString());
    if (packed && QFileInfo(itemFolder).isDir())
        packed = zip.addToZipAs(itemFolder.toStdString(), file.completeBaseName().toStdString());
    // A package that cannot be made fails the item with the archive's reason, where uploading what was packed so
    // far would store an item without its file or its folder.
    if (!packed || !zip.close()) {
        error = "Cannot pack " + q(record.filePath) + ": " + q(zip.error());
        return false;
    }
    QString fileId;
    return client_->uploadFile(package, fileName, UploadCategories::libraryItems, fileId, error);
}

} // namespace ModelServer
