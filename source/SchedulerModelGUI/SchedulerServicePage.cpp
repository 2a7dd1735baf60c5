#include "SchedulerModelGUI/SchedulerServicePage.h"

#include "EntityGUI/EntityTree.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntitySaver.h"
#include "EntityModel/ServerList.h"
#include "Foundation/FileSystem/MachineInfo.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "ModelStore/StoreSessions.h"
#include "SchedulerModel/SchedulerClient.h"
#include "SchedulerModel/SchedulerMessages.h"
#include "SchedulerModelGUI/SchedulerActions.h"
#include "SchedulerModelGUI/SchedulerTypes.h"
#include "SchedulerModelGUI/TasksView.h"
#include "ServiceGUI/HelmsteadWidgetHelper.h"
#include "ServiceGUI/ServiceInstanceOrvixCPP.h"
#include "Stowhaven/EditorContext.h"
#include "Stowhaven/ModelServerClient.h"
#include "Stowhaven/ModelStoreLoginDialog.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Scheduler {

using EntityModel::Entities;
using EntityModel::Entity;

namespace {

/// The store's role of a scheduler's user.
constexpr int schedulerUserRole = 3;

} // namespace

SchedulerServicePage::SchedulerServicePage(QWidget* parent,
                                           const std::vector<ServiceGUI::ServiceTypeWidget*>& typeWidgets)
    : ServicePage(parent, typeWidgets), user_(QString::fromStdString(FileSystem::MachineInfo::username()))
{
    setObjectName("SchedulerServicePage");
    layout_ = new QVBoxLayout(getContentWidget());
    auto* row = new QHBoxLayout;
    layout_->addLayout(row);
    using ServiceGUI::HelmsteadWidgetHelper;
    login_ = HelmsteadWidgetHelper::createButton(this, tr("Login"), {});
    login_->setObjectName("login");
    connect(login_, &QToolButton::clicked, this, &SchedulerServicePage::slot_login);
    logout_ = HelmsteadWidgetHelper::createButton(this, tr("Logout"), {});
    logout_->setObjectName("logout");
    connect(logout_, &QToolButton::clicked, this, &SchedulerServicePage::slot_logout);
    // The rooms that a task may choose, and the tasks, are the servers' as they were at the last list: a room stored
    // since, or a task that another client made, comes with the next one, which Refresh asks for.
    refresh_ = HelmsteadWidgetHelper::createButton(this, tr("Refresh"), {});
    refresh_->setObjectName("refresh");
    refresh_->setToolTip(tr("Asks the scheduler for its tasks, and the model store for its rooms, anew."));
    refresh_->setEnabled(false);
    connect(refresh_, &QToolButton::clicked, this, [this] {
        if (loggedIn_)
            slot_populateTasksList();
    });
    editTask_ = HelmsteadWidgetHelper::createButton(this, tr("Edit Task"), {});
    editTask_->setObjectName("editTask");
    connect(editTask_, &QToolButton::clicked, this, &SchedulerServicePage::slot_editTask);
    editTask_->setEnabled(false);
    runNow_ = HelmsteadWidgetHelper::createButton(this, tr("Run Now"), {});
    runNow_->setObjectName("runNow");
    runNow_->setToolTip(tr("Runs the chosen tasks now; the row \"Last Run\" says how the run went."));
    connect(runNow_, &QToolButton::clicked, this, [this] {
        if (TasksView* view = tasksView())
            view->slot_runNow();
    });
    runNow_->setEnabled(false);
    newTask_ = HelmsteadWidgetHelper::createMenuButton(this, tr("New Task"), {}, nullptr, false);
    newTask_->setObjectName("newTask");
    newTask_->setPopupMode(QToolButton::InstantPopup);
    templates_ = HelmsteadWidgetHelper::createMenuButton(this, tr("Inventory Templates"), {}, nullptr, false);
    templates_->setObjectName("templates");
    templates_->setPopupMode(QToolButton::InstantPopup);
    for (QToolButton* button : {login_, logout_, refresh_, editTask_, runNow_, newTask_, templates_})
        row->addWidget(button);
    row->addStretch(1);
    row->addWidget(getHeaderWidget());
    layout_->addWidget(pageNote());
    // Takes the room until the tasks view comes, so that the tool row and the note stay at the top.
    layout_->addStretch(0);

    // The scheduler's definitions join the program's factory, or make one of their own.
    const std::vector<std::string> files =
        EntityModel::dataDefinitionFilePaths({"SchedulerServer/config/SchedulerDataDefinition"});
    factory_ = EntityModel::EntityEditor::getDataFactory();
    if (factory_) {
        if (!factory_->isEntity(Types::schedulerType())) // added once
            factory_->addDefinitionsInForce(files);
    } else {
        ownFactory_ = std::make_unique<EntityModel::DataFactory>(files);
        factory_ = ownFactory_.get();
        EntityModel::EntityEditor::initialise(factory_);
    }
    // The user's own attributes: those of the types of the file, and those given to IT equipment on the inventory
    // templates, whose exports list the equipment.
    const std::string attributes = EntityModel::ApplicationData::getUserDefinedAttributesFile("");
    try {
        EntityModel::GenericAttributeManager& generic = factory_->getGenericAttributeManager();
        generic.addGenericAttributes(attributes, {}, false);
        generic.addGenericAttributes(attributes, {{"IT Equipment", "Inventory Template"}}, true);
    } catch (const EntityModel::ModelError& fault) {
        // The page works without them; the fault is the user's to mend in the file.
        qWarning("The user-defined attributes are not added: %s", fault.what());
    }
    connect(&ModelServer::StoreSessions::instance(), &ModelServer::StoreSessions::begun, this,
            &SchedulerServicePage::slot_sessionBegun);
}

SchedulerServicePage::~SchedulerServicePage()
{
    // A factory of the page's own goes with it, and is no longer the program's; one that the program installed stays.
    if (ownFactory_ && EntityModel::EntityEditor::getDataFactory() == ownFactory_.get())
        EntityModel::EntityEditor::initialise(nullptr);
}

SchedulerActions* SchedulerServicePage::currentActions() const
{
    ServiceGUI::ServiceInstanceWidgetBase* widget = getCurrentInstanceWidget();
    return widget ? qobject_cast<SchedulerActions*>(widget->getServiceInstanceActions()) : nullptr;
}

TasksView* SchedulerServicePage::tasksView() const
{
    return qobject_cast<TasksView*>(tasksView_.data());
}

std::optional<EntityModel::ListedServer> SchedulerServicePage::modelStore()
{
    return ModelServer::ModelServerClient::listedStore();
}

ModelServer::ModelStoreRoomRestClient* SchedulerServicePage::modelStoreClient()
{
    if (!getCurrentInstance())
        return client_.get();
    QUrl url;
    bool secure = false;
    const bool listed = ModelServer::ModelServerClient::initialiseURL(url, secure);
    // The store row's own word on certificate errors holds here as on the store page: only its "Ignore SSL errors"
    // lets a certificate go unchecked.
    const std::optional<EntityModel::ListedServer> store = modelStore();
    const bool ignoreSslErrors = store && store->ignoreSslErrors;
    if (client_ && listed && client_->getUrl() == url && client_->ignoreSSLErrors() == ignoreSslErrors)
        return client_.get();
    // The store was changed in the settings since the login: its session is not that of the new one.
    if (client_) {
        retired_.letGo(client_);
        const bool wasLoggedIn = loggedIn_;
        loggedIn_ = false;
        token_.clear();
        if (wasLoggedIn)
            showLoggedOut();
    }
    if (!listed)
        return nullptr;
    client_ = std::make_unique<ModelServer::ModelStoreRoomRestClient>(
        url, std::set<ModelServer::ModelStoreUserRole>{static_cast<ModelServer::ModelStoreUserRole>(schedulerUserRole)},
        ignoreSslErrors);
    client_->setApplicationName("Helmstead");
    return client_.get();
}

void SchedulerServicePage::slot_login()
{
    if (!getCurrentInstance())
        return;
    ModelServer::ModelStoreRoomRestClient* client = modelStoreClient();
    const auto noStore = [this] {
        QMessageBox::warning(this, "Failed to log in.",
                             "Failed to establish a connection to a model store. Please check you have correctly "
                             "configured a connection to a model store.",
                             QMessageBox::Ok);
    };
    if (!client) {
        noStore();
        return;
    }
    auto* dialog = new ModelServer::ModelStoreLoginDialog(this);
    dialog->setObjectName("ModelStoreLoginDialog");
    // The store's user who logged in last from this account, rather than the account's own name.
    const QString host = client->getUrl().host();
    if (const QString last = ModelServer::StoreSessions::lastUser(host); !last.isEmpty())
        user_ = last;
    dialog->initialise(user_, client->getUrl(), client->getUrl().scheme() == "https", true, "");
    dialog->setIgnoreSslErrors(client->ignoreSSLErrors());
    if (dialog->exec() != QDialog::Accepted) {
        delete dialog;
        return;
    }
    user_ = dialog->username();
    token_ = dialog->token();
    ModelServer::StoreSessions::setLastUser(host, user_);
    // The dialog ran an event loop, in which a change of server may have dropped the client: with no store left, the
    // login fails as it does when none is listed.
    client = modelStoreClient();
    QString error;
    if (!client) {
        noStore();
        delete dialog;
        return;
    }
    bool loggedIn = !token_.isEmpty() && client->resumeSession(user_, token_, true, error);
    if (!loggedIn) {
        error.clear();
        loggedIn = client->logIn(user_, dialog->passsword(), false, true, error);
        // The new session's token, not the dialog's empty or refused one, is what the tasks must carry.
        if (loggedIn)
            token_ = client->token();
    }
    const bool succeeded =
        loggedIn && client->checkAPIVersion(ModelServer::ModelServerClient::softwareVersion,
                                            ModelServer::ModelServerClient::apiVersion, error);
    ServiceGUI::ServiceInstanceWidgetBase* widget = getCurrentInstanceWidget();
    if (succeeded) {
        loggedIn_ = true;
        if (widget)
            widget->slot_IsOK({});
        // The model store's page, and any other of the same store, takes up this session.
        ModelServer::StoreSessions::instance().remember(client->getUrl(), user_, token_);
        slot_populateTasksList();
    } else {
        // The store's reason, or that of whatever answers at its address, is text and never markup to draw.
        EditorContext::warn(this, "Failed to log in.", error);
        if (widget)
            widget->slot_IsOK(error);
    }
    delete dialog;
}

bool SchedulerServicePage::takeUpSession()
{
    // No client is made for the question: the store's list may change before the page needs one.
    QUrl url;
    bool secure = false;
    if (!ModelServer::ModelServerClient::initialiseURL(url, secure))
        return false;
    const std::optional<ModelServer::StoreSessions::Session> session = ModelServer::StoreSessions::instance().find(url);
    if (!session || takingUp_)
        return false;
    ModelServer::ModelStoreRoomRestClient* client = modelStoreClient();
    if (!client)
        return false;
    if (!ModelServer::StoreSessions::takeUp(*client, *session, ModelServer::ModelServerClient::softwareVersion,
                                            ModelServer::ModelServerClient::apiVersion, takingUp_,
                                            [this] { return client_.get(); })) {
        // The client was let go while the store answered (the page's first redraw does so): a session that still
        // stands is taken up again, with the page's next client.
        if (client_.get() != client && ModelServer::StoreSessions::instance().find(url))
            QTimer::singleShot(0, this, &SchedulerServicePage::slot_sessionBegun);
        return false;
    }
    loggedIn_ = true;
    user_ = session->user;
    token_ = session->token;
    if (ServiceGUI::ServiceInstanceWidgetBase* widget = getCurrentInstanceWidget())
        widget->slot_IsOK({});
    return true;
}

void SchedulerServicePage::slot_sessionBegun()
{
    // Another page's login to this page's store: drawn again, the page takes it up.
    if (loggedIn_ || !getCurrentInstance() || !getCurrentInstance()->isReady())
        return;
    QUrl url;
    bool secure = false;
    if (ModelServer::ModelServerClient::initialiseURL(url, secure) && ModelServer::StoreSessions::instance().find(url))
        QTimer::singleShot(0, this, &SchedulerServicePage::slot_populateTasksList);
}

void SchedulerServicePage::showLoggedOut()
{
    // The buttons, the view and the tasks' login follow a dropped login at once, as `slot_populateTasksList` leaves
    // them logged out; that refresh follows from the event loop and empties the view. The callers are in the middle of
    // their own work with the store.
    const ServiceGUI::ServiceInstanceAbstract* instance = getCurrentInstance();
    login_->setEnabled(instance && instance->isReady());
    for (QToolButton* button : {logout_, refresh_, newTask_, templates_, editTask_, runNow_})
        button->setEnabled(false);
    if (TasksView* view = tasksView())
        view->setEnabled(false);
    if (SchedulerActions* actions = currentActions())
        actions->setLoginDetails(user_, token_);
    updateNote();
    QTimer::singleShot(0, this, &SchedulerServicePage::slot_populateTasksList);
}

void SchedulerServicePage::slot_logout()
{
    if (client_)
        ModelServer::StoreSessions::instance().forget(client_->getUrl(), token_);
    loggedIn_ = false;
    token_.clear();
    retired_.letGo(client_);
    // The row of the scheduler says what is true of it now: "Logged in" was of the login that ended.
    if (ServiceGUI::ServiceInstanceWidgetBase* widget = getCurrentInstanceWidget())
        widget->getInstance()->setStatusText({});
    if (getCurrentInstance())
        slot_populateTasksList();
}

void SchedulerServicePage::slot_populateTasksList()
{
    ServiceGUI::ServiceInstanceAbstract* instance = getCurrentInstance();
    if (!instance)
        return;
    if (!loggedIn_ && instance->isReady())
        takeUpSession();
    login_->show();
    logout_->show();
    login_->setEnabled(!loggedIn_ && instance->isReady());
    logout_->setEnabled(loggedIn_);
    refresh_->setEnabled(loggedIn_);
    SchedulerActions* actions = currentActions();
    if (!actions)
        return;
    auto* orvix = qobject_cast<ServiceGUI::ServiceInstanceOrvixCPP*>(instance);
    auto* client = orvix ? qobject_cast<SchedulerClient*>(orvix->getClientConnection()) : nullptr;
    actions->initialise(factory_);
    actions->setLoginDetails(user_, token_);
    newTask_->setMenu(actions->getMenu("New Task"));
    templates_->setMenu(actions->getMenu("Inventory Templates"));
    newTask_->setEnabled(loggedIn_);
    templates_->setEnabled(loggedIn_);
    if (!loggedIn_) {
        editTask_->setEnabled(false);
        runNow_->setEnabled(false);
    }
    if (client)
        connect(client, &SchedulerClient::receivedQueueList, actions, &SchedulerActions::slot_receivedQueueList,
                Qt::UniqueConnection);
    tasksView_ = actions->getWidget("Tasks View");
    TasksView* view = tasksView();
    if (view) {
        view->show();
        view->setEnabled(loggedIn_);
        layout_->addWidget(view, 1);
        if (client)
            connect(client, &SchedulerClient::receivedTaskList, view,
                    qOverload<const QString&>(&TasksView::slot_receivedTaskList), Qt::UniqueConnection);
        // The actions take the reloaded entities first: the page's handler makes store calls that run an event loop,
        // and the actions must not hold the entities of the list that the reload freed meanwhile.
        connect(view, &TasksView::modelUpdated, actions, &SchedulerActions::slot_modelUpdated, Qt::UniqueConnection);
        connect(view, &TasksView::modelUpdated, this, &SchedulerServicePage::slot_modelUpdated, Qt::UniqueConnection);
        connect(view, &TasksView::modelUpdated, this, &SchedulerServicePage::updateNote, Qt::UniqueConnection);
        connect(view->tree(), &DavoroDED::EntityTree::entitiesSelected, this,
                &SchedulerServicePage::slot_selectionChanged, Qt::UniqueConnection);
    }
    updateNote();
    if (!loggedIn_) {
        if (view)
            QTimer::singleShot(1, view, qOverload<>(&TasksView::slot_receivedTaskList));
        return;
    }
    if (client) {
        if (view)
            view->startWaiting();
        client->sendMessage(ServiceMessage(Message::getTaskList, 0));
        client->sendMessage(ServiceMessage(Message::getHPCQueueInfo, 0));
    }
}

void SchedulerServicePage::setCurrentInstance(ServiceGUI::ServiceInstanceWidgetBase* instanceWidget)
{
    ServiceGUI::ServiceInstanceAbstract* before = getCurrentInstance();
    if (SchedulerActions* actions = currentActions()) {
        actions->setLoginDetails({}, {});
        auto* orvix = qobject_cast<ServiceGUI::ServiceInstanceOrvixCPP*>(before);
        auto* client = orvix ? qobject_cast<SchedulerClient*>(orvix->client()) : nullptr;
        if (client)
            disconnect(client, &SchedulerClient::receivedQueueList, actions, &SchedulerActions::slot_receivedQueueList);
        if (TasksView* view = qobject_cast<TasksView*>(actions->getWidget("Tasks View"))) {
            view->hide();
            layout_->removeWidget(view);
            if (client)
                disconnect(client, &SchedulerClient::receivedTaskList, view,
                           qOverload<const QString&>(&TasksView::slot_receivedTaskList));
            disconnect(view, &TasksView::modelUpdated, this, &SchedulerServicePage::slot_modelUpdated);
            disconnect(view, &TasksView::modelUpdated, this, &SchedulerServicePage::updateNote);
            disconnect(view, &TasksView::modelUpdated, actions, &SchedulerActions::slot_modelUpdated);
            disconnect(view->tree(), &DavoroDED::EntityTree::entitiesSelected, this,
                       &SchedulerServicePage::slot_selectionChanged);
        }
        newTask_->setMenu(nullptr);
        templates_->setMenu(nullptr);
    }
    tasksView_ = nullptr;
    if (before)
        disconnect(before, &ServiceGUI::ServiceInstanceAbstract::stateChanged, this,
                   &SchedulerServicePage::slot_instanceStateChanged);
    ServicePage::setCurrentInstance(instanceWidget);
    if (ServiceGUI::ServiceInstanceAbstract* now = getCurrentInstance())
        connect(now, &ServiceGUI::ServiceInstanceAbstract::stateChanged, this,
                &SchedulerServicePage::slot_instanceStateChanged, Qt::UniqueConnection);
    if (getCurrentInstance() && getCurrentInstance() == before)
        QTimer::singleShot(10, this, &SchedulerServicePage::slot_populateTasksList);
    else
        QTimer::singleShot(10, this, &SchedulerServicePage::slot_logout);
}

void SchedulerServicePage::slot_modelUpdated(const std::vector<Entity*>& entities)
{
    ModelServer::ModelStoreRoomRestClient* client = modelStoreClient();
    if (!loggedIn_) {
        // The end of a load enables the view; logged out it stays disabled, as its empty list is all it shows.
        if (TasksView* view = tasksView())
            view->setEnabled(false);
        return;
    }
    if (!client)
        return;
    // The store's answers come in loops of their own, where the next list may free these entities.
    const QPointer<TasksView> view = tasksView();
    const int reloads = view ? view->reloadCount() : 0;
    QString models = "Undefined";
    QJsonArray rooms;
    QString error;
    if (client->getRoomList(rooms, error, true, false)) {
        for (const QJsonValue& room : rooms)
            models += ',' + room.toObject().value("Name").toString();
    } else {
        EditorContext::warn(this, "Failed to get list of rooms.", error);
    }
    QString tableNames = "Undefined";
    QString tableIds = "0";
    error.clear();
    QJsonArray tables;
    if (client->getTableList(tables, error)) {
        for (const QJsonValue& table : tables) {
            const QJsonObject object = table.toObject();
            tableNames += ',' + object.value("name").toString().replace(',', ' ');
            tableIds += ',' + object.value("id").toVariant().toString();
        }
    } else {
        EditorContext::warn(this, "Failed to get list of tables.", error);
    }
    if (!view || view->reloadCount() != reloads)
        return; // the next list came meanwhile, and its own handler filled it
    const auto scheduler = std::ranges::find_if(entities.rbegin(), entities.rend(), [](const Entity* entity) {
        return entity->is(Types::schedulerType());
    });
    if (scheduler != entities.rend()) {
        // Values of the list that the server sent; they go back to it only with an edit.
        for (Entity* task : (*scheduler)->getOwnedChildEntitiesOfType(Types::taskType(), true)) {
            if (EntityModel::Attribute* list = task->findAttribute(EntityModel::AttributePath(Types::modelList)))
                list->setValue(models.toStdString());
            if (EntityModel::Attribute* list = task->findAttribute(EntityModel::AttributePath(Types::tableList))) {
                list->setValue(tableNames.toStdString());
                if (EntityModel::Attribute* ids = task->findAttribute(EntityModel::AttributePath(Types::tableIdList)))
                    ids->setValue(tableIds.toStdString());
            }
        }
    }
    if (SchedulerActions* actions = currentActions()) {
        actions->setModelList(models.toStdString());
        actions->setTableLists(tableNames.toStdString(), tableIds.toStdString());
    }
}

void SchedulerServicePage::slot_editTask()
{
    if (TasksView* view = tasksView())
        QTimer::singleShot(0, view, &TasksView::slot_editTask);
}

bool SchedulerServicePage::isShownModel(const Entity& entity) const
{
    const TasksView* view = tasksView();
    if (!view)
        return false;
    const Entity& root = entity.getRootOwner();
    const std::vector<Entity*> loaded = view->loadedEntities();
    return std::ranges::find(loaded, &root) != loaded.end();
}

void SchedulerServicePage::send(const ServiceMessage& message)
{
    auto* orvix = qobject_cast<ServiceGUI::ServiceInstanceOrvixCPP*>(getCurrentInstance());
    if (ServiceClient* client = orvix ? orvix->getClientConnection() : nullptr)
        client->sendMessage(message);
}

void SchedulerServicePage::entitiesChanged(const DavoroDED::ChangeSet& changes)
{
    if (!getCurrentInstance())
        return;
    // Only edits of the model that the view shows go to the server; a dialog's own entity does not.
    Entities moved;
    for (Entity* entity : changes.moved)
        if (isShownModel(*entity) && entity->getOwnerEntity())
            moved.push_back(entity);
    if (!moved.empty()) {
        if (TasksView* view = tasksView())
            view->startWaiting();
        for (const Entity* entity : moved)
            send(ServiceMessage::bytes(Message::movedEntity, {entity->getID(), entity->getOwnerEntity()->getID()}));
    }
    Entities modified;
    for (Entity* entity : changes.modified)
        if ((entity->is(Types::schedulerType()) || entity->is(Types::taskType()) || entity->is(Types::templateType())) &&
            isShownModel(*entity))
            modified.push_back(entity);
    // An entity inside another that is sent goes with it.
    Entities outermost;
    for (Entity* entity : modified) {
        bool inside = false;
        for (Entity* owner = entity->getOwnerEntity(); owner && !inside; owner = owner->getOwnerEntity())
            inside = std::ranges::find(modified, owner) != modified.end();
        if (!inside)
            outermost.push_back(entity);
    }
    if (outermost.empty())
        return;
    if (TasksView* view = tasksView())
        view->startWaiting();
    send(ServiceMessage::bytes(Message::modifiedEntities, {EntityModel::EntitySaver(*factory_).toXml(outermost)}));
}

void SchedulerServicePage::slot_instanceStateChanged()
{
    const ServiceGUI::ServiceInstanceAbstract* instance = getCurrentInstance();
    const bool ready = instance && instance->isReady();
    login_->setEnabled(!loggedIn_ && ready);
    // A server that went away answers nothing that was asked of it: the view waits no more, and takes no edit, new
    // task or run that could not be sent, until the server is back and the list is asked for again (below), which
    // gives the buttons back.
    if (!ready) {
        if (TasksView* view = tasksView()) {
            view->stopWaiting();
            view->setEnabled(false);
        }
        for (QToolButton* button : {newTask_, templates_, editTask_, runNow_})
            button->setEnabled(false);
    }
    updateNote();
    // A server that answers after the page was drawn: the page takes up a login made on another page, as it does
    // when drawn with the server ready.
    if (!loggedIn_ && ready)
        slot_sessionBegun();
    // A server that comes back after a login is asked again for what the view shows.
    if (loggedIn_ && ready && tasksView() && !tasksView()->isEnabled() && !tasksView()->isWaiting())
        slot_populateTasksList();
}

void SchedulerServicePage::updateNote()
{
    const ServiceGUI::ServiceInstanceAbstract* instance = getCurrentInstance();
    if (!instance)
        return; // the page says so when no scheduler is listed
    if (!instance->isReady()) {
        setPageNote(tr("Not connected to the scheduler at %1. Start SchedulerServer there, or correct its address "
                       "under Settings; the page connects once the scheduler answers.")
                        .arg(instance->name()));
        return;
    }
    if (!loggedIn_) {
        const std::optional<EntityModel::ListedServer> store = modelStore();
        setPageNote(store ? tr("Log in with your account on the model store at %1 to see the tasks of this scheduler "
                               "and make new ones.")
                                .arg(QString::fromStdString(store->host) + ':' + QString::number(store->port))
                          : tr("No model store is listed: the scheduler's tasks work on the rooms of a store. Add "
                               "one under Settings, then log in here."));
        return;
    }
    const TasksView* view = tasksView();
    if (view && !view->isWaiting()) {
        bool anyTask = false;
        for (const Entity* loaded : view->loadedEntities())
            anyTask = anyTask || loaded->is(Types::taskType()) ||
                      !loaded->getOwnedChildEntitiesOfType(Types::taskType(), true).empty();
        if (!anyTask) {
            setPageNote(tr("The scheduler at %1 holds no tasks yet. Make the first with \"New Task\".")
                            .arg(instance->name()));
            return;
        }
    }
    setPageNote({});
}

void SchedulerServicePage::slot_selectionChanged(const Entities& selection)
{
    editTask_->setEnabled(selection.size() == 1 && selection.front()->is(Types::taskType()));
    runNow_->setEnabled(loggedIn_ && !selection.empty() && std::ranges::all_of(selection, [](const Entity* entity) {
                            return entity->is(Types::taskType());
                        }));
}

} // namespace Scheduler
