#pragma once

#include "ModelStore/RetiredClients.h"
#include "ServiceGUI/ServicePage.h"

#include <QMap>
#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>
#include <string>

class QAction;
class QMenu;
class QLabel;
class QTableWidget;
class QTableWidgetItem;
class QToolButton;

namespace ModelServer {
class ModelStoreRoomRestClient;
}
namespace ServiceGUI {
class HelmsteadSectionTitle;
}

/// The page of the model store: it logs in to the current store, lists its models and the versions of one, deletes
/// and unlocks models, deletes revisions and their results, downloads a revision into a zip file, and runs the
/// maintenance program that brings an old store's database up to this software.
class ModelStorePage : public ServiceGUI::ServicePage {
    Q_OBJECT

public:
    /// The version of the store's interface and of this software that the store must accept.
    static constexpr int apiVersion = 8;
    static constexpr const char* softwareVersion = "2023.1";

    ModelStorePage(QWidget* parent, const std::vector<ServiceGUI::ServiceTypeWidget*>& types);
    ~ModelStorePage() override;

    QTableWidget* modelsTable() const { return models_; }
    QTableWidget* versionsTable() const { return versions_; }
    QToolButton* loginButton() const { return login_; }
    QToolButton* logoutButton() const { return logout_; }
    QToolButton* updateDatabaseButton() const { return updateDatabase_; }
    /// Lists again what the page shows: the models, or the versions of the model shown.
    QToolButton* refreshButton() const { return refresh_; }
    /// What the models view says when it lists nothing: why, and what to do.
    QLabel* noteLabel() const { return note_; }
    QMenu* modelsMenu() const { return modelsMenu_; }
    QMenu* versionsMenu() const { return versionsMenu_; }
    bool isLoggedIn() const { return loggedIn_; }
    const QString& userName() const { return userName_; }
    /// The arguments of the maintenance program for the current store; the secrets go to its standard input.
    QStringList maintenanceArguments(bool skipLibraries) const;
    /// The lines that it reads from standard input: the password, then the token, each only when held.
    QByteArray maintenanceInput() const;
    /// The maintenance program: beside this program, else the first on the search path; empty for none.
    static QString maintenanceProgram();

public slots:
    void slot_login();
    void slot_logout();
    void slot_populateModelTable();
    void slot_populateVersionsTable(std::string modelId, QString modelName);
    void slot_modelItemDoubleClicked(QTableWidgetItem* item);
    void slot_modelsPopupMenu(const QPoint& position);
    void slot_modelVersionsPopupMenu(const QPoint& position);
    void slot_deleteModel();
    void slot_unlockModel();
    void slot_deleteModelVersion();
    void slot_deleteModelVersionResults();
    void slot_downloadVersion(bool includeResults = false, bool includeDiagnostics = false);
    void slot_downloadVersionAndResults();
    void slot_downloadVersionAndDiagnostics();
    void slot_downloadVersionAllData();
    void slot_updateDatabase();

private slots:
    void slot_sessionBegun();

protected:
    void setCurrentInstance(ServiceGUI::ServiceInstanceWidgetBase* instance) override;
    /// The versions shown are read again as the page comes back into view: another program may have stored one.
    void showEvent(QShowEvent* event) override;

private:
    ModelServer::ModelStoreRoomRestClient* getRestClient();
    /// A request to the store about a row of a table; false when the store refuses, with its text in `error`.
    using StoreRequest = std::function<bool(ModelServer::ModelStoreRoomRestClient&, int row, QString& error)>;
    /// Asks the question about the table's current row and, when it is answered yes, sends the request: refreshes
    /// when the store agrees, and says that it refused otherwise.
    /// `answer` is the button that Enter gives: No for what cannot be undone.
    void requestOnCurrentRow(const QTableWidget* table, const QString& question, const QString& warning,
                             const QString& refusal, const StoreRequest& request, const std::function<void()>& refresh,
                             QMessageBox::StandardButton answer);
    /// The text of the models table's "Name" cell of the row.
    QString modelNameOf(int row) const;
    bool isDatabaseCurrent();
    /// Logs in with the session that another page began with this store; false when there is none or it is over.
    bool takeUpSession();
    /// The address of the current store, "https://host:port"; empty without one.
    QUrl storeUrl() const;
    /// Says that the store refused, with its text.
    void warnRefused(const QString& title, const QString& error);
    void reportStatus(const QString& status);

    std::unique_ptr<ModelServer::ModelStoreRoomRestClient> client_;
    ModelServer::RetiredClients retired_;
    QLabel* note_;
    QTableWidget* models_;
    QMap<int, std::string> modelIds_;
    QToolButton* login_;
    QToolButton* logout_;
    QToolButton* updateDatabase_;
    QToolButton* refresh_;
    ServiceGUI::HelmsteadSectionTitle* title_;
    QTableWidget* versions_;
    std::string currentModelId_;
    QString currentModelName_;
    QMap<int, std::string> versionIds_;
    QMap<int, bool> versionHasResults_;
    QMap<int, bool> versionHasModelFile_;
    QMap<int, bool> modelLocked_;
    QMenu* modelsMenu_;
    QMenu* versionsMenu_;
    QAction* unlockModel_;
    QAction* deleteModelVersion_;
    QAction* deleteVersionResults_;
    QAction* downloadModel_;
    QAction* downloadModelAndResults_;
    QAction* downloadModelAndDiagnostics_;
    QAction* downloadAll_;
    bool loggedIn_ = false;
    QString userName_;
    QString storedPassword_; ///< enciphered
    QString token_;
    bool pollPending_ = false;
    bool takingUp_ = false;
};
