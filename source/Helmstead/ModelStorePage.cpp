#include "Helmstead/ModelStorePage.h"
#include "Stowhaven/EditorContext.h"

#include "EntityGUI/FileDialogPreferences.h"
#include "EntityGUI/ProgressDialog.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "Foundation/Cipher/StoredString.h"
#include "Foundation/FileSystem/MachineInfo.h"
#include "HPCServices/SolveArchive.h"
#include "Helmstead/LogProgressDialog.h"
#include "ModelStore/ModelFiles.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "ModelStore/StoreSessions.h"
#include "ServiceGUI/HelmsteadWidgetHelper.h"
#include "Stowhaven/ModelStoreLoginDialog.h"
#include "Stowhaven/ModelVersionDownloader.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

QTableWidget* makeTable(QWidget* parent, const char* name)
{
    auto* table = new QTableWidget(parent);
    table->setObjectName(name);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // Over its cells' text, from the left: a column wider than the page keeps its name in sight, where a centred one
    // lay beyond the page's edge.
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return table;
}

/// A cell that shows, but can be neither chosen nor edited.
QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

QString dateText(const QJsonValue& value)
{
    return QDateTime::fromString(value.toString(), Qt::ISODate).toString(Qt::TextDate);
}

/// The kind of the model file of a stored model's newest version; empty for a file of no kind's extension.
QString fileKind(const QJsonObject& room)
{
    for (const QJsonValue& file : room.value("Manifest").toObject().value("Files").toArray()) {
        if (file.toObject().value("Category").toString() != ModelServer::ModelFiles::modelCategory)
            continue;
        const std::string extension =
            QFileInfo(file.toObject().value("Name").toString()).suffix().toLower().toStdString();
        using EntityModel::ProjectFlags;
        for (const auto& [kind, name] :
             {std::pair{ProjectFlags::Room, "Room"}, std::pair{ProjectFlags::Cabinet, "Cabinet"},
              std::pair{ProjectFlags::Equipment, "Equipment"}})
            if ("." + extension == EntityModel::ApplicationType::getFileExtension(kind))
                return QCoreApplication::translate("ModelStorePage", name);
        return {};
    }
    return {};
}

/// The kind of a stored model: the "Type" of the room where the store gives a kind ("Room", "Cabinet", "Equipment"),
/// else the kind of the model file of its newest version, whose extension each kind's zipped files have. An upload
/// that was given no kind names the outermost object of its model, which for an equipment model is its "Test
/// Chamber": that is shown only for a file of no kind's extension. Empty for such a file given no Type at all.
QString roomType(const QJsonObject& room)
{
    const QString type = room.value("Type").toString();
    if (type == "Room" || type == "Cabinet" || type == "Equipment")
        return type;
    const QString ofFile = fileKind(room);
    return ofFile.isEmpty() ? type : ofFile;
}

/// Yes or No, and of results whose solution did not converge, how it ended: "Yes (Not Converged)".
QString resultsText(const QJsonObject& record)
{
    if (ModelServer::ModelFiles::getResultFileId(record).isEmpty())
        return QCoreApplication::translate("ModelStorePage", "No");
    const QString status = record.value("Solve Status").toString();
    return status.isEmpty() || status == "Converged"
               ? QCoreApplication::translate("ModelStorePage", "Yes")
               : QCoreApplication::translate("ModelStorePage", "Yes (%1)").arg(status);
}

/// A model's name as one plain component of a file name.
QString plainComponent(QString name)
{
    for (const QChar bad : {QChar('/'), QChar('\\'), QChar(':'), QChar('\0')})
        name.replace(bad, '_');
    if (name.isEmpty() || name == "." || name == "..")
        name = "Model";
    return name;
}

} // namespace

ModelStorePage::ModelStorePage(QWidget* parent, const std::vector<ServiceGUI::ServiceTypeWidget*>& types)
    : ServiceGUI::ServicePage(parent, types), userName_(QString::fromStdString(FileSystem::MachineInfo::username()))
{
    setObjectName("ModelStorePage");
    using ServiceGUI::HelmsteadWidgetHelper;
    auto* layout = new QVBoxLayout(getContentWidget());

    title_ = HelmsteadWidgetHelper::createSectionTitleWidget(this, tr("Model Versions"));
    connect(title_->addBackButton(), &QToolButton::clicked, this, &ModelStorePage::slot_populateModelTable);
    layout->addWidget(title_);
    title_->hide();

    auto* row = new QHBoxLayout;
    login_ = HelmsteadWidgetHelper::createButton(this, tr("Login"), {});
    connect(login_, &QToolButton::clicked, this, &ModelStorePage::slot_login);
    logout_ = HelmsteadWidgetHelper::createButton(this, tr("Logout"), {});
    connect(logout_, &QToolButton::clicked, this, &ModelStorePage::slot_logout);
    refresh_ = HelmsteadWidgetHelper::createSmallButton(this, tr("Refresh"), "Refresh Library");
    connect(refresh_, &QToolButton::clicked, this, [this] {
        if (versions_->isVisibleTo(this))
            slot_populateVersionsTable(currentModelId_, currentModelName_);
        else
            slot_populateModelTable();
    });
    row->addWidget(login_);
    row->addWidget(logout_);
    row->addStretch(1);
    row->addWidget(refresh_);
    row->addWidget(getHeaderWidget());
    layout->addLayout(row);

    updateDatabase_ = HelmsteadWidgetHelper::createButton(this, tr("Update Database"), "warning");
    connect(updateDatabase_, &QToolButton::clicked, this, &ModelStorePage::slot_updateDatabase);
    layout->addWidget(updateDatabase_);

    // The page's note, which also says when no store is listed.
    note_ = pageNote();
    layout->addWidget(note_);
    models_ = makeTable(this, "models");
    layout->addWidget(models_);
    connect(models_, &QTableWidget::itemDoubleClicked, this, &ModelStorePage::slot_modelItemDoubleClicked);
    connect(models_, &QTableWidget::customContextMenuRequested, this, &ModelStorePage::slot_modelsPopupMenu);
    versions_ = makeTable(this, "versions");
    layout->addWidget(versions_);
    connect(versions_, &QTableWidget::customContextMenuRequested, this, &ModelStorePage::slot_modelVersionsPopupMenu);
    versions_->hide();

    modelsMenu_ = new QMenu(this);
    modelsMenu_->addAction(tr("Delete Model"), this, &ModelStorePage::slot_deleteModel);
    unlockModel_ = modelsMenu_->addAction(tr("Unlock Model"), this, &ModelStorePage::slot_unlockModel);

    versionsMenu_ = new QMenu(this);
    versionsMenu_->setToolTipsVisible(true);
    deleteModelVersion_ =
        versionsMenu_->addAction(tr("Delete Model Revision"), this, &ModelStorePage::slot_deleteModelVersion);
    deleteVersionResults_ =
        versionsMenu_->addAction(tr("Delete Version Results"), this, &ModelStorePage::slot_deleteModelVersionResults);
    QMenu* download = versionsMenu_->addMenu(tr("Download Version"));
    downloadModel_ = download->addAction(tr("Download Model"), this, [this] { slot_downloadVersion(); });
    downloadModelAndResults_ =
        download->addAction(tr("Download Model and Results"), this, &ModelStorePage::slot_downloadVersionAndResults);
    downloadModelAndDiagnostics_ = download->addAction(tr("Download Model and Diagnostic Data"), this,
                                                       &ModelStorePage::slot_downloadVersionAndDiagnostics);
    downloadAll_ = download->addAction(tr("Download Model, Diagnostic Data and Results"), this,
                                       &ModelStorePage::slot_downloadVersionAllData);
    connect(&ModelServer::StoreSessions::instance(), &ModelServer::StoreSessions::begun, this,
            &ModelStorePage::slot_sessionBegun);
}

ModelStorePage::~ModelStorePage() = default;

void ModelStorePage::slot_sessionBegun()
{
    // Another page's login to this page's store: drawn again, the page takes it up.
    if (loggedIn_ || !getCurrentInstance())
        return;
    if (ModelServer::StoreSessions::instance().find(client_ ? client_->getUrl() : storeUrl()))
        QTimer::singleShot(0, this, &ModelStorePage::slot_populateModelTable);
}

void ModelStorePage::setCurrentInstance(ServiceGUI::ServiceInstanceWidgetBase* instance)
{
    ServiceGUI::ServiceInstanceWidgetBase* before = getCurrentInstanceWidget();
    ServicePage::setCurrentInstance(instance);
    if (instance != before)
        QTimer::singleShot(10, this, &ModelStorePage::slot_logout);
    else if (getCurrentInstance())
        QTimer::singleShot(10, this, &ModelStorePage::slot_populateModelTable);
}

ModelServer::ModelStoreRoomRestClient* ModelStorePage::getRestClient()
{
    if (client_)
        return client_.get();
    const ServiceGUI::ServiceInstanceAbstract* instance = getCurrentInstance();
    if (!instance)
        return nullptr;
    client_ = std::make_unique<ModelServer::ModelStoreRoomRestClient>(
        storeUrl(), std::set<ModelServer::ModelStoreUserRole>{static_cast<ModelServer::ModelStoreUserRole>(8)},
        instance->ignoreSSLErrors());
    client_->setApplicationName("Helmstead");
    return client_.get();
}

bool ModelStorePage::isDatabaseCurrent()
{
    ModelServer::ModelStoreRoomRestClient* client = getRestClient();
    if (!client)
        return false;
    QJsonObject version;
    QString error;
    if (!client->getDatabaseVersion(version, error))
        return false;
    const double modelDataVersion = version.value("Model Data Version").toDouble(0);
    const int schemaVersion = version.value("Schema Version").toInt(0);
    const EntityModel::DataFactory* factory = EntityModel::EntityEditor::getDataFactory();
    const double ours = factory ? factory->getVersion() : 0;
    return modelDataVersion >= ours - 0.0001 && schemaVersion >= apiVersion;
}

void ModelStorePage::reportStatus(const QString& status)
{
    // A store that answered while logged in reads "Logged in", as the scheduler's row does; "Yes" said nothing.
    if (ServiceGUI::ServiceInstanceAbstract* instance = getCurrentInstance())
        instance->setStatusText(status);
}

void ModelStorePage::warnRefused(const QString& title, const QString& error)
{
    // A refused delete or unlock is said: silent, it would read as done once the list was drawn again.
    // The store's reason quotes what other users wrote (the computer and program of a lock): shown as plain text.
    EditorContext::warn(this, title,
                        error.isEmpty() ? tr("The model store refused the request.")
                                        : tr("The model store refused the request: %1").arg(error));
}

void ModelStorePage::slot_populateModelTable()
{
    ServiceGUI::ServiceInstanceAbstract* instance = getCurrentInstance();
    if (!instance)
        return;
    refresh_->show();
    login_->show();
    logout_->show();
    models_->show();
    versions_->hide();
    title_->hide();

    if (!loggedIn_ && instance->isReady())
        takeUpSession();
    login_->setEnabled(!loggedIn_ && instance->isReady());
    logout_->setEnabled(loggedIn_);
    const bool wasLoggedIn = loggedIn_;
    const bool current = loggedIn_ && isDatabaseCurrent();
    // The store's answer comes in a loop of its own, where a logout may have redrawn the page already.
    if (wasLoggedIn && !loggedIn_)
        return;
    updateDatabase_->setVisible(loggedIn_ && !current);
    models_->setEnabled(loggedIn_);
    if (!loggedIn_ && !instance->isReady() && !pollPending_) {
        // One poll at a time, however often the view is asked for, until the store answers or the user logs in.
        pollPending_ = true;
        QTimer::singleShot(100, this, [this] {
            pollPending_ = false;
            slot_populateModelTable();
        });
    }

    models_->clear();
    models_->setColumnCount(0);
    models_->setRowCount(0);
    modelIds_.clear();
    const QStringList headers{tr("Name"),           tr("Type"),        tr("Last Modified"), tr("Revision"),
                              tr("Has Model File"), tr("Has Results"), tr("Locked"),        tr("Comment")};
    models_->setColumnCount(static_cast<int>(headers.size()));
    models_->setHorizontalHeaderLabels(headers);
    note_->setVisible(!current);
    if (!loggedIn_)
        note_->setText(instance->isReady()
                           ? tr("Log in to list the models of the store.")
                           : tr("The model store at %1 does not answer. Start ModelStoreServer there, or name the "
                                "store under Settings.")
                                 .arg(instance->name()));
    else if (!current)
        note_->setText(tr("The store's data are older than this software's, so its models are not listed: an "
                          "administrator runs \"Update Database\" above once, and the models show then."));
    if (!current) {
        if (loggedIn_)
            reportStatus(tr("Logged in"));
        return;
    }

    QJsonArray listed;
    QString error;
    ModelServer::ModelStoreRoomRestClient* client = getRestClient();
    const bool succeeded = client && client->getRoomList(listed, error, false, true);
    if (!loggedIn_)
        return;
    modelLocked_.clear();
    std::vector<QJsonObject> rooms;
    for (const QJsonValue& value : listed)
        rooms.push_back(value.toObject());
    std::ranges::stable_sort(rooms, [](const QJsonObject& a, const QJsonObject& b) {
        return a.value("Name").toString() < b.value("Name").toString();
    });
    if (succeeded) {
        for (const QJsonObject& room : rooms) {
            const int row = models_->rowCount();
            models_->insertRow(row);
            const bool locked = room.value("Locked").toBool(false);
            QString lockText = tr("No");
            if (locked) {
                const QJsonObject by = room.value("Locked By").toObject();
                lockText = by.value("User").toString() + tr(" on ") + by.value("Computer").toString() + tr(" from ") +
                           by.value("Application").toString() + tr(" at ") + by.value("Date").toString();
            }
            const QString comment = room.value("Comment").toString();
            const QString values[] = {
                room.value("Name").toString(),
                roomType(room),
                dateText(room.value("Date")),
                QString::number(room.value("Revision Number").toInt(0)),
                ModelServer::ModelFiles::getModelFileId(room).isEmpty() ? tr("No") : tr("Yes"),
                resultsText(room),
                lockText,
                comment,
            };
            for (int column = 0; column < static_cast<int>(std::size(values)); ++column)
                models_->setItem(row, column, cell(values[column]));
            // A comment is its writer's text: its tool tip shows it as written, never as markup to draw.
            models_->item(row, 7)->setToolTip(Qt::convertFromPlainText(comment));
            modelIds_[row] = room.value("Model Id").toString().toStdString();
            modelLocked_[row] = locked;
        }
        models_->resizeColumnsToContents();
    }
    if (!succeeded || rooms.empty()) {
        note_->setText(succeeded ? tr("The store holds no models yet: Rovarozez's command \"Upload Room Model\" puts a model "
                                      "file into it as a new room.")
                                 : tr("The store did not list its models: %1").arg(error));
        note_->show();
    }
    reportStatus(succeeded ? tr("Logged in") : error);
    setInstanceSummaryArea(nullptr);
}

void ModelStorePage::slot_populateVersionsTable(std::string modelId, QString modelName)
{
    currentModelId_ = modelId;
    currentModelName_ = modelName;
    refresh_->show();
    updateDatabase_->hide();
    login_->hide();
    models_->hide();
    note_->hide();
    versions_->show();
    title_->show();
    if (!modelName.isEmpty())
        title_->setText(modelName + " Versions");

    versions_->clear();
    versions_->setColumnCount(0);
    versions_->setRowCount(0);
    versionIds_.clear();
    versionHasResults_.clear();
    versionHasModelFile_.clear();
    const QStringList headers{tr("Revision"),       tr("User"),        tr("Date"),
                              tr("Has Model File"), tr("Has Results"), tr("Comment")};
    versions_->setColumnCount(static_cast<int>(headers.size()));
    versions_->setHorizontalHeaderLabels(headers);

    QJsonArray listed;
    QString error;
    ModelServer::ModelStoreRoomRestClient* client = getRestClient();
    const bool succeeded = client && client->getRoomVersionList(QString::fromStdString(currentModelId_), listed, error);
    if (succeeded) {
        std::map<int, QJsonObject> byRevision;
        for (const QJsonValue& value : listed) {
            const QJsonObject version = value.toObject();
            if (!version.value("lockedForUpload").toBool(false))
                byRevision[version.value("Revision Number").toInt(0)] = version;
        }
        for (const auto& [revision, version] : byRevision) {
            const int row = versions_->rowCount();
            versions_->insertRow(row);
            const bool hasModel = !ModelServer::ModelFiles::getModelFileId(version).isEmpty();
            const bool hasResults = !ModelServer::ModelFiles::getResultFileId(version).isEmpty();
            const QString comment = version.value("Comment").toString();
            const QString values[] = {QString::number(revision),
                                      version.value("User").toString(),
                                      dateText(version.value("Date")),
                                      hasModel ? tr("Yes") : tr("No"),
                                      resultsText(version),
                                      comment};
            for (int column = 0; column < static_cast<int>(std::size(values)); ++column)
                versions_->setItem(row, column, cell(values[column]));
            versions_->item(row, 5)->setToolTip(Qt::convertFromPlainText(comment));
            versionIds_[row] = version.value("_id").toString().toStdString();
            versionHasResults_[row] = hasResults;
            versionHasModelFile_[row] = hasModel;
        }
    }
    reportStatus(succeeded ? tr("Logged in") : error);
    versions_->resizeColumnsToContents();
}

void ModelStorePage::showEvent(QShowEvent* event)
{
    ServiceGUI::ServicePage::showEvent(event);
    if (loggedIn_ && versions_->isVisibleTo(this) && !currentModelId_.empty())
        slot_populateVersionsTable(currentModelId_, currentModelName_);
}

void ModelStorePage::slot_modelItemDoubleClicked(QTableWidgetItem* item)
{
    if (!item)
        return;
    const int row = item->row();
    const QTableWidgetItem* name = models_->item(row, 0);
    slot_populateVersionsTable(modelIds_.value(row), name ? name->text() : QString());
}

void ModelStorePage::slot_modelsPopupMenu(const QPoint& position)
{
    const int row = models_->rowAt(position.y());
    if (row < 0)
        return;
    models_->setCurrentCell(row, 0);
    unlockModel_->setEnabled(modelLocked_.value(row, false));
    modelsMenu_->popup(models_->viewport()->mapToGlobal(position));
}

void ModelStorePage::slot_modelVersionsPopupMenu(const QPoint& position)
{
    const int row = versions_->rowAt(position.y());
    if (row < 0)
        return;
    versions_->setCurrentCell(row, 0);
    bool otherHasModel = false;
    for (int other = 0; other < versions_->rowCount(); ++other)
        if (other != row && versionHasModelFile_.value(other, false))
            otherHasModel = true;
    // A revision that may not go says why, in its tip.
    const bool onlyOne = versions_->rowCount() <= 1;
    deleteModelVersion_->setEnabled(!onlyOne && otherHasModel);
    deleteModelVersion_->setToolTip(
        onlyOne          ? tr("The model has no other revision: delete the model itself instead.")
        : otherHasModel ? QString()
                        : tr("No other revision holds a model file, which the model must keep."));
    const bool hasResults = versionHasResults_.value(row, false);
    deleteVersionResults_->setEnabled(hasResults);
    downloadModelAndResults_->setEnabled(hasResults);
    downloadAll_->setEnabled(hasResults);
    versionsMenu_->popup(versions_->viewport()->mapToGlobal(position));
}

void ModelStorePage::requestOnCurrentRow(const QTableWidget* table, const QString& question, const QString& warning,
                                         const QString& refusal, const StoreRequest& request,
                                         const std::function<void()>& refresh, QMessageBox::StandardButton answer)
{
    const int row = table->currentRow();
    if (row < 0)
        return;
    // The question waits in a loop of its own, where the list may be drawn anew (another store chosen, the store's
    // list changed by others): the request is for the item that was asked about, or for none.
    const auto itemOf = [this, table](int at) {
        return table == models_ ? modelIds_.value(at) : currentModelId_ + '/' + versionIds_.value(at);
    };
    const std::string asked = itemOf(row);
    QMessageBox box(QMessageBox::Warning, question, warning, QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName("confirmation");
    box.setDefaultButton(answer);
    if (box.exec() != QMessageBox::Yes)
        return;
    if (table->currentRow() != row || itemOf(row) != asked) {
        QMessageBox::warning(this, refusal,
                             tr("The list was drawn anew while the question was open, and nothing was done: "
                                "choose the row again."));
        return;
    }
    ModelServer::ModelStoreRoomRestClient* client = getRestClient();
    if (!client)
        return;
    QString error;
    // A refusal is told with the store's reason: with a silent one the user could not tell a model that stays from one
    // that went.
    if (request(*client, row, error))
        refresh();
    else
        warnRefused(refusal, error);
}

QString ModelStorePage::modelNameOf(int row) const
{
    const QTableWidgetItem* name = models_->item(row, 0);
    return name ? name->text() : QString();
}

void ModelStorePage::slot_deleteModel()
{
    const int row = models_->currentRow();
    // What is asked about is named: the model, or the revision with its model.
    requestOnCurrentRow(
        models_, tr("Delete Model?"),
        tr("Are you sure you want to delete this model?\nIt cannot be undone!") + "\n\n" +
            tr("Model: \"%1\", with all its versions and results.").arg(modelNameOf(row)),
        tr("Delete Model"),
        [this](ModelServer::ModelStoreRoomRestClient& client, int row, QString& error) {
            return client.deleteModel(QString::fromStdString(modelIds_.value(row)), error);
        },
        [this] { slot_populateModelTable(); }, QMessageBox::No);
}

void ModelStorePage::slot_unlockModel()
{
    const int row = models_->currentRow();
    const QTableWidgetItem* lock = row >= 0 ? models_->item(row, 6) : nullptr;
    requestOnCurrentRow(
        models_, tr("Unlock Model?"),
        tr("Are you sure you want to unlock this model?") + "\n\n" +
            tr("Model: \"%1\", locked by %2.").arg(modelNameOf(row), lock ? lock->text() : tr("nobody")),
        tr("Unlock Model"),
        [this](ModelServer::ModelStoreRoomRestClient& client, int row, QString& error) {
            bool unlocked = false;
            return client.unlockModel(QString::fromStdString(modelIds_.value(row)), error, unlocked);
        },
        [this] { slot_populateModelTable(); }, QMessageBox::Yes);
}

void ModelStorePage::slot_deleteModelVersion()
{
    const int row = versions_->currentRow();
    const QTableWidgetItem* revision = row >= 0 ? versions_->item(row, 0) : nullptr;
    requestOnCurrentRow(
        versions_, tr("Delete Model Revision?"),
        tr("Are you sure you want to delete this model revision?\nIt cannot be undone!") + "\n\n" +
            tr("Revision %1 of \"%2\".").arg(revision ? revision->text() : QString(), currentModelName_),
        tr("Delete Model Revision"),
        [this](ModelServer::ModelStoreRoomRestClient& client, int row, QString& error) {
            return client.deleteModelVersion(QString::fromStdString(currentModelId_),
                                             QString::fromStdString(versionIds_.value(row)), error);
        },
        [this] { slot_populateVersionsTable(currentModelId_, currentModelName_); }, QMessageBox::No);
}

void ModelStorePage::slot_deleteModelVersionResults()
{
    const int row = versions_->currentRow();
    const QTableWidgetItem* revision = row >= 0 ? versions_->item(row, 0) : nullptr;
    requestOnCurrentRow(
        versions_, tr("Delete Model Version Results?"),
        tr("Are you sure you want to delete these results?\nIt cannot be undone!") + "\n\n" +
            tr("The results of revision %1 of \"%2\".").arg(revision ? revision->text() : QString(), currentModelName_),
        tr("Delete Version Results"),
        [this](ModelServer::ModelStoreRoomRestClient& client, int row, QString& error) {
            return client.deleteModelVersionResults(QString::fromStdString(currentModelId_),
                                                    QString::fromStdString(versionIds_.value(row)), error);
        },
        [this] { slot_populateVersionsTable(currentModelId_, currentModelName_); }, QMessageBox::No);
}

void ModelStorePage::slot_downloadVersion(bool includeResults, bool includeDiagnostics)
{
    using DavoroDED::FileDialogPreferences;
    const int row = versions_->currentRow();
    if (row < 0 || !client_)
        return;
    // Taken now: the dialog's and the download's loops may list the versions anew, which frees the table's items.
    const QString revision = versions_->item(row, 0) ? versions_->item(row, 0)->text() : QString();
    const QString versionId = QString::fromStdString(versionIds_.value(row));
    // The folder chosen last, or at first the user's downloads folder: never the root, where the program may run.
    QString folder = FileDialogPreferences::getDefaultPath("Downloads");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString proposed = folder + "/" +
                             plainComponent(currentModelName_) + "_Rev" + revision + ".zip";
    QFileDialog dialog(this, {}, proposed, tr("Zip files (*.zip)"));
    dialog.setObjectName("downloadDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("zip"); // so that the question before overwriting names the file written
    dialog.setOptions(FileDialogPreferences::getFileDialogOptions());
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString file = dialog.selectedFiles().front();
    if (file.isEmpty())
        return;
    if (!file.endsWith(".zip"))
        file += ".zip";
    FileDialogPreferences::setDefaultPath("Downloads", QFileInfo(file).path());

    ModelServer::ModelVersionDownloader downloader(client_.get(), file);
    auto* progress = new DavoroDED::ProgressDialog(this, tr("Download Version"));
    progress->setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                             Qt::WindowContextHelpButtonHint);
    progress->reset();
    progress->message(tr("Download Version...").toStdString());
    progress->setCanCancel(false);
    downloader.setProgress(progress);
    const bool downloaded = downloader.downloadModelVersion(QString::fromStdString(currentModelId_), versionId,
                                                            includeResults, includeDiagnostics);
    progress->closeProgress();
    progress->deleteLater();
    if (!downloaded) {
        warnRefused(tr("Download Version"), downloader.error());
        return;
    }
    // What to do with it: the archive itself opens and solves, whatever was downloaded with the model, when Nestrel
    // finds a model in it as it would; a room stored as another kind of file (a "room.zip") is said to be one.
    const QString downloadedTo =
        tr("Revision %1 of %2 is downloaded to %3.").arg(revision, currentModelName_, QDir::toNativeSeparators(file));
    try {
        HPCServices::ExportedNestrelZipFile(file.toStdString()).check();
        note_->setText(downloadedTo + " " + tr("QuorvaneSolver opens it, and \"Nestrel -model\" solves it."));
    } catch (const std::exception& refused) {
        note_->setText(downloadedTo + " " +
                       tr("\"Nestrel -model\" does not solve it as it is: %1 Open it in QuorvaneSolver, and save "
                          "the model there into a file of its own, which Nestrel solves.")
                           .arg(QString::fromStdString(refused.what())));
    }
    note_->show();
}

void ModelStorePage::slot_downloadVersionAndResults()
{
    slot_downloadVersion(true, false);
}

void ModelStorePage::slot_downloadVersionAndDiagnostics()
{
    slot_downloadVersion(false, true);
}

void ModelStorePage::slot_downloadVersionAllData()
{
    slot_downloadVersion(true, true);
}

void ModelStorePage::slot_login()
{
    ServiceGUI::ServiceInstanceAbstract* instance = getCurrentInstance();
    if (!instance)
        return;
    ModelServer::ModelStoreRoomRestClient* client = getRestClient();
    if (!client)
        return;
    ModelServer::ModelStoreLoginDialog dialog(this);
    dialog.setObjectName("ModelStoreLoginDialog");
    // The store's user who logged in last from this account, rather than the account's own name.
    const QString host = instance->hostName();
    if (const QString last = ModelServer::StoreSessions::lastUser(host); !last.isEmpty())
        userName_ = last;
    dialog.initialise(userName_, client->getUrl(), client->getUrl().scheme() == "https", true, "");
    // The instance's own word on certificate errors holds for the login as for every later request.
    dialog.setIgnoreSslErrors(client->ignoreSSLErrors());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog's loop may have run a logout, which took the client along: ask again.
    client = getRestClient();
    if (!client)
        return;
    userName_ = dialog.username();
    const QString password = dialog.passsword();
    storedPassword_ = password.isEmpty()
                          ? QString()
                          : QString::fromStdString(encryptStoredString(password.toStdString(), CipherType::Password));
    token_ = dialog.token();
    ModelServer::StoreSessions::setLastUser(host, userName_);

    QString error;
    bool loggedIn = !token_.isEmpty() && client->resumeSession(userName_, token_, true, error);
    if (!loggedIn)
        loggedIn = client->logIn(
            userName_, QString::fromStdString(decryptStoredString(storedPassword_.toStdString(), CipherType::Password)),
            false, true, error);
    const bool current = loggedIn && client->checkAPIVersion(softwareVersion, apiVersion, error);
    // A logout in the loops of these waits (another store chosen) let the client go: the session has ended.
    if (client != client_.get())
        return;
    if (current) {
        loggedIn_ = true;
        token_ = client->token();
        if (ServiceGUI::ServiceInstanceWidgetBase* widget = getCurrentInstanceWidget())
            widget->slot_IsOK({});
        // The scheduler's page, and any other of the same store, takes up this session.
        ModelServer::StoreSessions::instance().remember(client->getUrl(), userName_, token_);
        slot_populateModelTable();
        return;
    }
    EditorContext::warn(this, tr("Failed to log in."), error);
    if (ServiceGUI::ServiceInstanceWidgetBase* widget = getCurrentInstanceWidget())
        widget->slot_IsOK(error);
}

QUrl ModelStorePage::storeUrl() const
{
    const ServiceGUI::ServiceInstanceAbstract* instance = getCurrentInstance();
    if (!instance)
        return {};
    return QUrl(QString("http%1://%2:%3").arg(instance->usesSSL() ? "s" : "", instance->hostName()).arg(instance->port()));
}

bool ModelStorePage::takeUpSession()
{
    // No client is made for the question: one made now would stay with this instance's settings.
    const std::optional<ModelServer::StoreSessions::Session> session =
        ModelServer::StoreSessions::instance().find(client_ ? client_->getUrl() : storeUrl());
    if (!session || takingUp_)
        return false;
    ModelServer::ModelStoreRoomRestClient* client = getRestClient();
    if (!client || !ModelServer::StoreSessions::takeUp(*client, *session, softwareVersion, apiVersion, takingUp_,
                                                       [this] { return client_.get(); }))
        return false;
    loggedIn_ = true;
    userName_ = session->user;
    token_ = session->token;
    storedPassword_.clear();
    if (ServiceGUI::ServiceInstanceWidgetBase* widget = getCurrentInstanceWidget())
        widget->slot_IsOK({});
    return true;
}

void ModelStorePage::slot_logout()
{
    if (client_)
        ModelServer::StoreSessions::instance().forget(client_->getUrl(), token_);
    loggedIn_ = false;
    storedPassword_.clear();
    token_.clear();
    retired_.letGo(client_);
    reportStatus({});
    if (getCurrentInstance())
        slot_populateModelTable();
}

QString ModelStorePage::maintenanceProgram()
{
    const QString beside = QCoreApplication::applicationDirPath() + "/Marlstone";
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStandardPaths::findExecutable("Marlstone");
}

QStringList ModelStorePage::maintenanceArguments(bool skipLibraries) const
{
    QStringList arguments{"-updateDatabase"};
    if (skipLibraries)
        arguments << "-skipUpdateLibraries";
    const ServiceGUI::ServiceInstanceAbstract* instance = getCurrentInstance();
    if (!instance)
        return arguments;
    arguments << "-apiServer" << instance->hostName() << QString::number(instance->port());
    if (instance->usesSSL())
        arguments << "-useSSL";
    // The program trusts a store that the page reaches only by ignoring certificate errors when it is told so too;
    // without the flag, it would refuse the store that the page has just logged in to.
    if (instance->ignoreSSLErrors())
        arguments << "-ignoreSslErrors";
    arguments << "-user" << userName_;
    // The flags say which secrets follow on standard input: a command line is open to every local user.
    if (!storedPassword_.isEmpty())
        arguments << "-password";
    if (!token_.isEmpty())
        arguments << "-userToken";
    return arguments;
}

QByteArray ModelStorePage::maintenanceInput() const
{
    QByteArray input;
    if (!storedPassword_.isEmpty())
        input +=
            QByteArray::fromStdString(decryptStoredString(storedPassword_.toStdString(), CipherType::Password)) + '\n';
    if (!token_.isEmpty())
        input += token_.toUtf8() + '\n';
    return input;
}

void ModelStorePage::slot_updateDatabase()
{
    const bool skipLibraries = QGuiApplication::keyboardModifiers() & Qt::AltModifier;
    if (QMessageBox::question(this, tr("Update Database"),
                              tr("Update the database to this version of the software. Please ensure you have backed "
                                 "up the database before running this operation. Do you want to continue?"),
                              QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    if (!getCurrentInstance())
        return;

    // The process goes when it has finished, not after a wait: a run still updating the store must not be killed.
    auto* process = new QProcess(this);
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process, &QObject::deleteLater);
    auto* dialog = new LogProgressDialog(this, process);
    connect(process, &QProcess::readyReadStandardError, dialog, &LogProgressDialog::slot_readStandardError);
    connect(process, &QProcess::readyReadStandardOutput, dialog, &LogProgressDialog::slot_readStandardOutput);
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), dialog,
            &LogProgressDialog::slot_finished);
    process->setWorkingDirectory(QCoreApplication::applicationDirPath());

    const QString program = maintenanceProgram();
    bool started = false;
    if (!program.isEmpty()) {
        process->start(program, maintenanceArguments(skipLibraries), QIODevice::ReadWrite);
        started = process->waitForStarted(5000);
    }
    if (started) {
        process->write(maintenanceInput());
        process->closeWriteChannel();
        dialog->exec();
    } else {
        QMessageBox::warning(this, tr("Failed to update database"),
                             "Failed to Start process: " + (program.isEmpty() ? QString("Marlstone") : program) + " " +
                                 process->errorString(),
                             QMessageBox::Ok);
        process->deleteLater();
    }

    QSaveFile log(QString::fromStdString(EntityModel::ApplicationData::getServiceLogFile("ModelStoreUpdate", true)));
    if (log.open(QIODevice::WriteOnly)) {
        log.write(dialog->logText().toUtf8());
        log.commit();
    }
    dialog->deleteLater();
    slot_populateModelTable();
}
