#include "Trailwick/DiagnosticsReport.h"

#include "EntityModel/ApplicationData.h"
#include "Foundation/Cipher/CipherKeys.h"
#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Zip/ZipArchive.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace Trailwick {

namespace {

constexpr int exportTimeoutMs = 300000;

std::string dataHome()
{
    return FileSystem::getEnvironmentVariable("XDG_DATA_HOME", QDir::homePath().toStdString() + "/.local/share");
}

/// Whether the path names the same file as the cipher key file, which never leaves this computer.
bool isKeyFile(const std::string& path)
{
    std::error_code error;
    return std::filesystem::equivalent(path, CipherKeys::filePath(), error);
}

/// Writes the journal, of the system or of this user, in journalctl's export form. False when none was written.
bool exportJournal(const std::string& path, bool user)
{
    const QString journalctl = QString::fromStdString(findProgram("journalctl"));
    if (journalctl.isEmpty())
        return false;
    QProcess process;
    process.setStandardOutputFile(QString::fromStdString(path));
    process.start(journalctl, {user ? "--user" : "--system", "--no-pager", "--output=export"});
    if (!process.waitForStarted() || !process.waitForFinished(exportTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && QFileInfo(QString::fromStdString(path)).size() > 0;
}

} // namespace

void DiagnosticsReport::addFolderToArchive(FileSystem::ZipArchive& archive, const std::string& folder,
                                           const std::string& entryFolder, bool includeSubFolders)
{
    const QDir dir(QString::fromStdString(folder));
    const auto wanted = [](const std::string& path) {
        return !FileSystem::Path::getLastToken(path).starts_with('.') && !isKeyFile(path);
    };
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        const std::string path = entry.filePath().toStdString();
        if (!wanted(path) || (entry.isDir() && !includeSubFolders))
            continue;
        archive.addToZip(path, entryFolder, wanted);
    }
}

std::string DiagnosticsReport::companionsInTheWay(const std::string& path, const std::vector<std::string>& companions)
{
    for (const std::string& companion : companions) {
        std::error_code unknown;
        if (!std::filesystem::exists(std::filesystem::symlink_status(companion, unknown)))
            continue;
        std::string names;
        for (const std::string& each : companions)
            names += (names.empty() ? "" : " and ") + std::filesystem::path(each).filename().string();
        return "There is already a file " + companion + ". The archive " + path +
               " is made of a report and a topology written beside it as " + names +
               ", which are removed once packed: move that file away, or choose another name for the archive. "
               "Nothing was written.";
    }
    return {};
}

bool DiagnosticsReport::createArchive(const std::string& path, std::string& error)
{
    // The archive is written aside and replaces an old one whole, on a good close only; until then its sources stay.
    FileSystem::ZipArchive archive(path, FileSystem::ZipArchive::OpenMode::Create, 1);
    if (!archive.isOpen()) {
        error = "Failed to create the archive " + path + ": " + archive.error();
        addMessage(error);
        return false;
    }
    QTemporaryDir exports;
    bool collected = false;
    runGuardedStep("Collect files for archive.", [&] {
        if (!reportPath_.empty())
            archive.addToZip(reportPath_);
        if (!topologyPath_.empty())
            archive.addToZip(topologyPath_);
        // The logs of the services and of the queue connections all lie in the data folder's Logs
        // (`ApplicationData::getServiceLogFile`), which is taken with its sub-folders.
        const std::string data = dataHome() + "/Orvix";
        const std::string config = EntityModel::ApplicationData::getApplicationFolder();
        const std::string version = EntityModel::ApplicationData::getVersionFolder();
        addFolderToArchive(archive, data, "data/Orvix", false);
        addFolderToArchive(archive, data + "/Logs", "data/Orvix/Logs", true);
        addFolderToArchive(archive, data + "/OrvixGatewayData", "data/Orvix/OrvixGatewayData", false);
        // The database logs that the topology gives a store's database server, where a site's database writes them.
        addFolderToArchive(archive, data + "/OrvixModelStore/log", "data/Orvix/OrvixModelStore/log", false);
        addFolderToArchive(archive, config, "config/Orvix", false);
        addFolderToArchive(archive, version, "config/Orvix/" + FileSystem::Path::getLastToken(version), false);
        addFolderToArchive(archive, version + "/logs",
                           "config/Orvix/" + FileSystem::Path::getLastToken(version) + "/logs", true);
        for (const std::string& installation : folderList_)
            for (const char* log : {"/modelstore_console.log", "/access_console.log"})
                if (QFileInfo::exists(QString::fromStdString(installation + log)))
                    archive.addToZip(installation + log, FileSystem::Path::getLastToken(installation));
        if (options_.eventLogs && exports.isValid()) {
            for (const auto& [name, user] : {std::pair{"System", false}, std::pair{"Application", true}}) {
                addMessage(std::string("Export the ") + (user ? "user's" : "system's") + " journal");
                const std::string file = exports.path().toStdString() + "/" + name + ".journal";
                if (exportJournal(file, user))
                    archive.addToZip(file);
                else
                    addMessage(std::string("    None packed: ") +
                               (findProgram("journalctl").empty()
                                    ? std::string("journalctl is not installed")
                                    : std::string("journalctl gave no entry of the ") + (user ? "user's" : "system's") +
                                          " journal that this user may read"));
            }
        }
        if (options_.serverReports) {
            for (const auto& [name, server] : serverReportFiles_) {
                if (!server)
                    continue;
                addMessage("Get Diagnostics report for " + server->host());
                if (!server->isConnected())
                    continue;
                const std::string extension = FileSystem::Path::getExtension(name);
                std::string text;
                const bool fetched = extension == ".html"  ? server->getServerDiagnostics(text)
                                     : extension == ".xml" ? server->getServerTopology(text)
                                                           : false;
                if (!fetched)
                    continue;
                // Into a private folder, whatever the host's name says; removed with it.
                const std::string file = fetchFolder() + "/" + FileSystem::Path::getLastToken(name);
                std::ofstream out(file, std::ios::binary | std::ios::trunc);
                out << text;
                out.close();
                if (!out)
                    throw std::runtime_error("Failed to write " + file);
                archive.addToZip(file);
            }
        }
        collected = true;
    });
    // The next report asks the servers afresh, whether this archive was written or not.
    serverReportFiles_.clear();
    if (!collected) {
        archive.discard();
        error = "The archive " + path + " was not written: its files could not be collected";
        return false;
    }
    if (!archive.close()) {
        error = "Failed to write the archive " + path + ": " + archive.error();
        addMessage(error);
        return false;
    }
    // Report and topology are in the archive now; the exported journals and fetched reports go with their folders.
    for (const std::string& packed : {reportPath_, topologyPath_})
        if (!packed.empty())
            std::filesystem::remove(packed);
    fetched_.reset();
    addMessage("Finished generating archive.");
    // Where it went, for whoever is to send it.
    addMessage("The archive is " + std::filesystem::absolute(path).lexically_normal().string() +
               "; it holds the report and the topology.");
    return true;
}

} // namespace Trailwick
