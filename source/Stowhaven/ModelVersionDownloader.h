#pragma once

#include <QJsonDocument>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace FileSystem {
class ZipArchive;
}
namespace Tools {
class ToolProgress;
}

namespace ModelServer {

class ModelStoreRoomRestClient;

/// Writes one stored version into a zip archive: its model files, optionally its results, and optionally a
/// "Diagnostics" folder with the version's change requests and their model deltas, the library items that they
/// used, the version record and the asset list. The archive is written aside and appears only whole: a download that
/// fails leaves none.
class ModelVersionDownloader {
public:
    /// The client is not owned, and must outlive the downloader.
    ModelVersionDownloader(ModelStoreRoomRestClient* client, const QString& archivePath);
    virtual ~ModelVersionDownloader();
    ModelVersionDownloader(const ModelVersionDownloader&) = delete;
    ModelVersionDownloader& operator=(const ModelVersionDownloader&) = delete;

    /// Not owned; null switches progress off.
    void setProgress(Tools::ToolProgress* progress) { progress_ = progress; }

    /// False, with no archive, when the version's files cannot be listed or fetched or the archive not written.
    /// A diagnostic record that the store cannot give is left out.
    bool downloadModelVersion(const QString& modelId, const QString& versionId, bool includeResults,
                              bool includeDiagnostics);
    /// Why the last download failed.
    const QString& error() const { return error_; }

private:
    QString tempModelFolder() const { return tempDirectory_.path(); }
    /// Writes the document under Diagnostics/<folder>/<fileName>, and adds it there.
    void addToArchive(const QJsonDocument& document, const QString& fileName, const std::string& folder);
    /// Adds a local file as the named entry; the first failure becomes the download's error.
    void addEntry(const std::string& local, const std::string& inArchive);
    void step();

    ModelStoreRoomRestClient* roomClient_;
    QTemporaryDir tempDirectory_;
    std::unique_ptr<FileSystem::ZipArchive> archive_;
    QString archivePath_;
    Tools::ToolProgress* progress_ = nullptr;
    QString error_;
};

} // namespace ModelServer
