#pragma once

#include "EntityGUI/ObserverManager.h"
#include "EntityModel/ServerList.h"
#include "ModelStore/RetiredClients.h"
#include "ServiceGUI/ServicePage.h"

#include <QPointer>

#include <memory>
#include <vector>
#include <optional>
#include <string>

class QToolButton;
class ServiceMessage;
class QVBoxLayout;

namespace EntityModel {
class DataFactory;
}
namespace ModelServer {
class ModelStoreRoomRestClient;
}

namespace Scheduler {

class SchedulerActions;
class TasksView;

/// The page of the scheduler servers: a login to the model store, whose user and token new tasks carry, and the
/// current server's tasks view and menus. Edits of tasks in the view go back to the server.
class SchedulerServicePage : public ServiceGUI::ServicePage, public DavoroDED::Observer {
    Q_OBJECT

public:
    SchedulerServicePage(QWidget* parent, const std::vector<ServiceGUI::ServiceTypeWidget*>& typeWidgets);
    ~SchedulerServicePage() override;

    QToolButton* loginButton() const { return login_; }
    QToolButton* logoutButton() const { return logout_; }
    /// Asks the scheduler for its tasks, and the store for its rooms and tables, anew.
    QToolButton* refreshButton() const { return refresh_; }
    QToolButton* editTaskButton() const { return editTask_; }
    /// Runs the chosen tasks now, as the tasks' own menu does.
    QToolButton* runNowButton() const { return runNow_; }
    QToolButton* newTaskButton() const { return newTask_; }
    QToolButton* templatesButton() const { return templates_; }
    bool isLoggedIn() const { return loggedIn_; }
    const QString& userName() const { return user_; }
    /// The current server's actions, when it is a scheduler.
    SchedulerActions* currentActions() const;
    TasksView* tasksView() const;
    /// The store client, made when first needed from this program's store (`ModelServerClient::listedStore`); null
    /// without a store.
    ModelServer::ModelStoreRoomRestClient* modelStoreClient();
    /// The store whose users the scheduler's tasks carry.
    static std::optional<EntityModel::ListedServer> modelStore();

    void entitiesChanged(const DavoroDED::ChangeSet& changes) override;

public slots:
    void slot_login();
    void slot_logout();
    void slot_populateTasksList();
    void slot_modelUpdated(const std::vector<EntityModel::Entity*>& entities);
    void slot_editTask();

protected:
    void setCurrentInstance(ServiceGUI::ServiceInstanceWidgetBase* instanceWidget) override;

private slots:
    void slot_selectionChanged(const EntityModel::Entities& selection);
    /// "Login" follows whether the current server can be used.
    void slot_instanceStateChanged();
    void slot_sessionBegun();

private:
    void send(const ServiceMessage& message);
    /// Says why the page lists no tasks, and what to do, while it lists none.
    void updateNote();
    /// Shows the page logged out after the login was dropped outside `slot_logout`.
    void showLoggedOut();
    bool isShownModel(const EntityModel::Entity& entity) const;
    /// Logs in with the session that another page began with this store; false when there is none or it is over.
    bool takeUpSession();

    EntityModel::DataFactory* factory_ = nullptr;
    std::unique_ptr<EntityModel::DataFactory> ownFactory_;
    std::unique_ptr<ModelServer::ModelStoreRoomRestClient> client_;
    ModelServer::RetiredClients retired_;
    QVBoxLayout* layout_;
    QToolButton* newTask_;
    QToolButton* templates_;
    QPointer<QWidget> tasksView_;
    QToolButton* login_;
    QToolButton* logout_;
    QToolButton* refresh_;
    QToolButton* editTask_;
    QToolButton* runNow_;
    bool loggedIn_ = false;
    bool takingUp_ = false;
    QString user_;
    QString token_;
};

} // namespace Scheduler
