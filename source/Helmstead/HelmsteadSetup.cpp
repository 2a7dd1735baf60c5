#include "EntityGUI/ObserverManager.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/CurrentReleaseUpdater.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "Gateway/Views/GatewayServiceClientConstructor.h"
#include "Helmstead/GatewayServicePage.h"
#include "Helmstead/HelmsteadWindow.h"
#include "Stowhaven/EditorContext.h"
#include "Helmstead/LibraryServicePage.h"
#include "Helmstead/ModelStorePage.h"
#include "Helmstead/SideBarWidget.h"
#include "Helmstead/SolvingServicePage.h"
#include "Helmstead/SupportPage.h"
#include "SchedulerModelGUI/SchedulerServiceClientConstructor.h"
#include "SchedulerModelGUI/SchedulerServicePage.h"
#include "ServiceGUI/ServiceClientFactory.h"
#include "ServiceGUI/ServiceInstanceHPC.h"
#include "ServiceGUI/ServicePage.h"
#include "ServiceGUI/ServiceSettingsWidget.h"
#include "ServiceGUI/StatusPage.h"
#include "Stowhaven/ModelServerClient.h"

#include <QBoxLayout>
#include <QMenu>
#include <QPointer>

#include <memory>

namespace {

// The clients of the services that Helmstead knows, filed before `main` so that the service GUI finds them.
// In the order gateway, scheduler, library; they go in the reverse order at exit.
const ServiceGUI::ServiceClientFactory::RegistarBase gatewayRegistrar(
    std::unique_ptr<ServiceGUI::ServiceClientConstructorAbstract>(new Gateway::GatewayServiceClientConstructor));
const ServiceGUI::ServiceClientFactory::RegistarBase schedulerRegistrar(
    std::unique_ptr<ServiceGUI::ServiceClientConstructorAbstract>(new Scheduler::SchedulerServiceClientConstructor));
const ServiceGUI::ServiceClientFactory::RegistarBase libraryRegistrar(
    std::unique_ptr<ServiceGUI::ServiceClientConstructorAbstract>(new LibraryManager::LibraryServiceClientConstructor));

/// The process's data factory of the programs' and the servers' definitions, which the entity views and editor use,
/// and by which the store is judged current. It lives until the program ends.
void createDataFactory()
{
    static std::unique_ptr<EntityModel::DataFactory> factory;
    if (factory)
        return;
    try {
        factory = std::make_unique<EntityModel::DataFactory>(EntityModel::dataDefinitionFilesFor(
            EntityModel::Tools | EntityModel::Servers, !RuntimeEnvironment::devRoot().empty()));
        // A model saved through it names Helmstead as the product that last modified it.
        factory->resetProductName("Helmstead");
        EntityModel::EntityEditor::initialise(factory.get());
    } catch (const std::exception& error) {
        qWarning("Helmstead has no data definitions: %s", error.what());
    }
}

} // namespace

// What the set-up leaves out, and why: no grid rules, since the grid generator reads its own with each run; no
// constructor of the CFD initialisation's edit operation, since this program's loader rebuilds no custom operation
// from a saved history; no message box on the connection manager, whose messages the pages show themselves; and no
// suite type, which the installation settings do not hold and the services' options would not use.
void setupHelmsteadWindow(HelmsteadWindow& window, bool siblingProduct)
{
    // The editors whose files the pages open: the sibling product's, the room's, the room change manager's, the
    // cabinet's, the reduced room's and the equipment editor's.
    for (const char* product :
         {"VeltraneKQ", "RoomEditor", "RoomChangeManager", "CabinetEditor", "ReducedRoomEditor", "QuorvaneSolver"})
        EntityModel::EntityLoader::registerValidProductHeader(product);
    createDataFactory();
    // The model store client's own dialogs and messages open over this window.
    EditorContext::setMainWindow(&window);
    EntityModel::UpdateManager::registerUpdater(std::make_unique<EntityModel::CurrentReleaseUpdater>("Room"));
    DavoroDED::ObserverManager::install();

    // The queues' connections; each one's running jobs turn the tray icon. A connection that is lost reports no
    // running jobs itself before it changes its state, so its state needs no connection of its own here.
    // They are handed to the queues' instances, which use them, not to the services manager: that only decides which
    // kinds of service are offered.
    auto* connections = new HPCServices::ConnectionManager(&window);
    ServiceGUI::ServiceInstanceHPC::setConnectionManager(connections);
    QObject::connect(connections, &HPCServices::ConnectionManager::connectionAdded, &window,
                     [&window](HPCServices::QueueConnection* connection) {
                         QObject::connect(connection, &HPCServices::QueueConnection::updateRunningJobs, &window,
                                          &HelmsteadWindow::slot_updateRunningJobs);
                     });
    window.servicesManager_ = new ServiceGUI::ServicesManager(&window);
    window.servicesManager_->initialiseStandardServices({siblingProduct});

    auto* central = new QWidget(&window);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    outer->addLayout(row);
    window.sideBar_ = new SideBarWidget(&window);
    row->addWidget(window.sideBar_, 0);
    auto* pages = new QVBoxLayout;
    pages->setContentsMargins(0, 0, 0, 0);
    pages->setSpacing(0);
    row->addLayout(pages, 1);

    window.settingsPage_ = new ServiceGUI::ServiceSettingsWidget(&window, window.servicesManager_);
    QObject::connect(window.settingsPage_, &ServiceGUI::ServiceSettingsWidget::showInstanceSettings, &window,
                     &HelmsteadWindow::slot_showInstanceSettings);
    pages->addWidget(window.settingsPage_);

    // The program's model store is that of its settings, which name this computer's own store when the user keeps no
    // list: the scheduler's login and the task editors use it, as the store page does.
    QPointer<ServiceGUI::ServiceTypeWidget> stores = window.settingsPage_->findServiceTypeWidget("ModelStore");
    if (stores)
        ModelServer::ModelServerClient::setStoreSource([stores]() -> std::optional<EntityModel::ListedServer> {
            if (!stores)
                return EntityModel::listedModelStore();
            if (stores->instances().empty())
                return std::nullopt;
            const ServiceGUI::ServiceInstanceAbstract::Address& address = stores->instances().front()->address();
            return EntityModel::ListedServer{address.host.toStdString(), address.port, address.secure,
                                             address.ignoreSslErrors};
        });

    window.statusPage_ = new ServiceGUI::StatusPage(&window, window.settingsPage_->serviceList());
    pages->addWidget(window.statusPage_);
    QObject::connect(window.statusPage_, &ServiceGUI::StatusPage::selectSection, &window,
                     &HelmsteadWindow::slot_selectSection);
    QObject::connect(window.statusPage_, &ServiceGUI::StatusPage::statusSummary, &window,
                     &HelmsteadWindow::slot_updateOverallStatus);

    // The pages of the other services join here as their clients become part of the program.
    // Each follows the status summary, so that its rows show when their servers become ready.
    const auto addPage = [&](ServiceGUI::ServicePage* page) -> QWidget* {
        QObject::connect(window.statusPage_, &ServiceGUI::StatusPage::statusSummary, page,
                         &ServiceGUI::ServicePage::slot_refreshPage, Qt::QueuedConnection);
        pages->addWidget(page);
        return page;
    };
    QWidget* solvingPage = nullptr;
    if (const std::vector<ServiceGUI::ServiceTypeWidget*> queues =
            window.settingsPage_->findAllServiceTypeWidgets("Queue");
        !queues.empty()) {
        solvingPage = addPage(new SolvingServicePage(&window, queues, connections));
    }
    QWidget* gatewayPage = nullptr;
    if (ServiceGUI::ServiceTypeWidget* type = window.settingsPage_->findServiceTypeWidget("Gateway")) {
        gatewayPage = addPage(new GatewayServicePage(&window, {type}));
    }
    QWidget* schedulerPage = nullptr;
    if (ServiceGUI::ServiceTypeWidget* type = window.settingsPage_->findServiceTypeWidget("Scheduler")) {
        schedulerPage = addPage(new Scheduler::SchedulerServicePage(&window, {type}));
    }
    QWidget* libraryPage = nullptr;
    if (ServiceGUI::ServiceTypeWidget* type = window.settingsPage_->findServiceTypeWidget("Library")) {
        libraryPage = addPage(new LibraryServicePage(&window, {type}));
    }
    QWidget* modelStorePage = nullptr;
    if (ServiceGUI::ServiceTypeWidget* type = window.settingsPage_->findServiceTypeWidget("ModelStore")) {
        modelStorePage = addPage(new ModelStorePage(&window, {type}));
    }

    window.supportPage_ = new SupportPage(&window);
    pages->addWidget(window.supportPage_);

    window.sideBar_->addPage("Hm_Status", HelmsteadWindow::tr("Status"), window.statusPage_);
    if (solvingPage)
        window.sideBar_->addPage("Hm_Solving", HelmsteadWindow::tr("Solving"), solvingPage);
    if (gatewayPage)
        window.sideBar_->addPage("Hm_Gateway", HelmsteadWindow::tr("Integrate"), gatewayPage);
    if (schedulerPage)
        window.sideBar_->addPage("Hm_Scheduler", HelmsteadWindow::tr("Scheduler"), schedulerPage);
    if (libraryPage)
        window.sideBar_->addPage("Hm_Library", HelmsteadWindow::tr("Library"), libraryPage);
    if (modelStorePage)
        window.sideBar_->addPage("Hm_ModelStore", HelmsteadWindow::tr("Model Store"), modelStorePage);
    window.sideBar_->addPage("Hm_Settings", HelmsteadWindow::tr("Settings"), window.settingsPage_);
    window.sideBar_->addPage("Hm_Support", HelmsteadWindow::tr("Support"), window.supportPage_);
    if (auto* column = qobject_cast<QVBoxLayout*>(window.sideBar_->layout()))
        column->addStretch(0);
    window.setCentralWidget(central);

    window.trayMenu_ = new QMenu(HelmsteadWindow::tr("&Server"), &window);
    window.trayMenu_->addAction(HelmsteadWindow::tr("Show Window"), &window, &HelmsteadWindow::slot_show);
    window.trayMenu_->addAction(HelmsteadWindow::tr("Hide Window"), &window, &HelmsteadWindow::slot_hide);
    window.trayMenu_->addSeparator();
    window.trayMenu_->addAction(HelmsteadWindow::tr("Settings"), &window, &HelmsteadWindow::slot_settings);
    window.trayMenu_->addAction(HelmsteadWindow::tr("About"), &window, &HelmsteadWindow::slot_about);
    window.trayMenu_->addSeparator();
    window.trayMenu_->addAction(HelmsteadWindow::tr("Close"), &window, &HelmsteadWindow::slot_quit);
    if (window.trayIcon_)
        window.trayIcon_->setContextMenu(window.trayMenu_);
    window.statusPage_->slot_refresh();
}
