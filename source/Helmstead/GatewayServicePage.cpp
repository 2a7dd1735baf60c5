#include "Helmstead/GatewayServicePage.h"

#include "EntityGUI/IconFactory.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntitySaver.h"
#include "EntityModel/UpdateManager.h"
#include "Gateway/DataSourceFactory.h"
#include "Gateway/GatewayClient.h"
#include "Gateway/GatewayEntityUpdater.h"
#include "Gateway/GatewayMessages.h"
#include "Gateway/Network/NetworkSources.h"
#include "Gateway/Views/DataSourcesView.h"
#include "Gateway/Views/DevicesView.h"
#include "Gateway/Views/GatewayActions.h"
#include "ServiceGUI/HelmsteadWidgetHelper.h"
#include "ServiceGUI/ServiceInstanceOrvixCPP.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <iterator>
#include <utility>

namespace {

const char* const dataSourcesViewName = "Data Sources View";
const char* const devicesViewName = "Devices View";

Gateway::GatewayClient* clientOf(ServiceGUI::ServiceInstanceAbstract* instance)
{
    auto* orvix = qobject_cast<ServiceGUI::ServiceInstanceOrvixCPP*>(instance);
    return orvix ? qobject_cast<Gateway::GatewayClient*>(orvix->getClientConnection()) : nullptr;
}

/// The gateway's definitions: its own and the measured data's, which hold the devices' measured curves. Both are read,
/// as the gateway server itself reads them, so that every kind the server's lists and modifications carry can be made
/// and shown here, where the gateway's file alone would leave the measured curves unknown to the page.
std::vector<std::string> gatewayDefinitionFiles()
{
    return EntityModel::dataDefinitionFilePaths(
        {"GatewayServer/config/GatewayDataDefinition", "MeasuredDataImportTool/config/MeasuredDataDefinition"});
}

} // namespace

GatewayServicePage::GatewayServicePage(QWidget* parent, const std::vector<ServiceGUI::ServiceTypeWidget*>& types)
    : ServicePage(parent, types), tabs_(new QTabWidget(this))
{
    setObjectName("GatewayServicePage");
    using ServiceGUI::HelmsteadWidgetHelper;
    // The page scrolls where the window is narrower than its tool row, which would otherwise squeeze the buttons
    // below their labels, drawing one over the next.
    auto* scroll = new QScrollArea(getContentWidget());
    scroll->setObjectName("contentScroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    scroll->setWidget(inner);
    auto* outer = new QVBoxLayout(getContentWidget());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    auto* layout = new QVBoxLayout(inner);
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    import_ = HelmsteadWidgetHelper::createMenuButton(this, tr("Import"), {}, nullptr, false);
    import_->setObjectName("import");
    iButton_ = HelmsteadWidgetHelper::createMenuButton(this, tr("iButton®"), {}, nullptr, false);
    iButton_->setObjectName("iButton");
    iButton_->setPopupMode(QToolButton::InstantPopup);
    viewLogs_ = HelmsteadWidgetHelper::createMenuButton(this, tr("View Logs"), {}, nullptr, false);
    viewLogs_->setObjectName("viewLogs");
    refresh_ = new QToolButton(this);
    refresh_->setObjectName("refresh");
    refresh_->setIcon(DavoroDED::IconFactory::getIconSet("Refresh Library", true));
    refresh_->setToolTip(tr("Refresh Devices List"));
    // Its text says what it does where the icon set has no picture for it.
    refresh_->setText(tr("Refresh"));
    refresh_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    refresh_->setAutoRaise(true);
    connect(refresh_, &QToolButton::clicked, this, &GatewayServicePage::slot_refreshDeviceList);
    row->addWidget(import_);
    row->addWidget(iButton_);
    row->addWidget(viewLogs_);
    row->addStretch(1);
    row->addWidget(refresh_);
    row->addWidget(getHeaderWidget());
    layout->addWidget(pageNote());
    tabs_->setObjectName("tabs");
    layout->addWidget(tabs_, 1);
    // Takes the room while the tabs are hidden, so that the tool row and the note stay at the top.
    layout->addStretch(0);

    // The gateway's definitions join the program's factory, or make one of their own that the editor keeps.
    const std::vector<std::string> files = gatewayDefinitionFiles();
    if (EntityModel::DataFactory* factory = EntityModel::EntityEditor::getDataFactory()) {
        // Added once for the factory, which every page of the program shares: a second page (or a page made again)
        // would otherwise add the same types again.
        if (!factory->isEntity(EntityModel::TypeRef("Gateway Project")))
            factory->addDefinitionsInForce(files);
    } else {
        static std::unique_ptr<EntityModel::DataFactory> own;
        own = std::make_unique<EntityModel::DataFactory>(files);
        EntityModel::EntityEditor::initialise(own.get());
    }
    // The server's lists and projects are gateway files of the gateway's own version, which only its updater reads.
    // Registered once for the process, not once per page: a file is updated by the first updater that takes its
    // version, so a second one would never be used.
    static bool updaterRegistered = false;
    if (!std::exchange(updaterRegistered, true))
        EntityModel::UpdateManager::registerUpdater(
            std::make_unique<Gateway::GatewayEntityUpdater>(*EntityModel::EntityEditor::getDataFactory()));
    // The network types' sources, once and before the configurations, which belong to the plug-ins that make them:
    // without them the add menu would not offer SNMP, IPMI or SmarRack, nor a page run or configure such a source.
    static bool networkRegistered = false;
    if (!std::exchange(networkRegistered, true))
        Gateway::registerNetworkDataSources();
    // The plug-ins' configurations; what the loader reports is not shown here.
    const QString folder = RuntimeEnvironment::inDevStudio()
                               ? QString::fromStdString(RuntimeEnvironment::devRoot()) + "/source/GatewayModel/config"
                               : QString::fromStdString(RuntimeEnvironment::installPath()) + "/config";
    std::vector<std::string> errors;
    Gateway::DataSourceFactory::loadDataSourcePluginConfigs(folder, errors);
}

void GatewayServicePage::send(const ServiceMessage& message) const
{
    if (Gateway::GatewayClient* client = clientOf(getCurrentInstance()))
        client->sendMessage(message);
}

void GatewayServicePage::setCurrentInstance(ServiceGUI::ServiceInstanceWidgetBase* instance)
{
    tabs_->hide();
    if (ServiceGUI::ServiceInstanceWidgetBase* before = getCurrentInstanceWidget()) {
        auto* orvix = qobject_cast<ServiceGUI::ServiceInstanceOrvixCPP*>(before->getInstance());
        auto* client = orvix ? qobject_cast<Gateway::GatewayClient*>(orvix->client()) : nullptr;
        if (ServiceGUI::ServiceActionsOrvixCPP* actions = before->getServiceInstanceActions()) {
            if (auto* sources = qobject_cast<Gateway::DataSourcesView*>(actions->getWidget(dataSourcesViewName))) {
                tabs_->removeTab(tabs_->indexOf(sources));
                if (client) {
                    disconnect(client, &Gateway::GatewayClient::receivedDataSourceList, sources,
                               &Gateway::DataSourcesView::slot_receivedDataSourceList);
                    disconnect(client, &Gateway::GatewayClient::updateDataSourceStatus, sources,
                               &Gateway::DataSourcesView::slot_updateDataSourceStatus);
                }
            }
            if (auto* devices = qobject_cast<Gateway::DevicesView*>(actions->getWidget(devicesViewName))) {
                tabs_->removeTab(tabs_->indexOf(devices));
                if (client)
                    disconnect(client, &Gateway::GatewayClient::receivedDeviceList, devices,
                               &Gateway::DevicesView::slot_receivedDeviceList);
            }
        }
        iButton_->setMenu(nullptr);
    }
    tabs_->clear();
    disconnect(watched_);
    setPageNote({});
    ServicePage::setCurrentInstance(instance);
    ServiceGUI::ServiceInstanceWidgetBase* current = getCurrentInstanceWidget();
    if (current)
        watched_ = connect(current->getInstance(), &ServiceGUI::ServiceInstanceAbstract::stateChanged, this,
                           &GatewayServicePage::instanceStateChanged, Qt::QueuedConnection);
    auto* actions = current ? qobject_cast<Gateway::GatewayActions*>(current->getServiceInstanceActions()) : nullptr;
    if (!actions)
        return;
    actions->buildGatewayMenus(EntityModel::EntityEditor::getDataFactory());
    Gateway::GatewayClient* client = clientOf(current->getInstance());
    if (!client) {
        showNotConnected();
        return;
    }
    if (auto* sources = qobject_cast<Gateway::DataSourcesView*>(actions->getWidget(dataSourcesViewName))) {
        tabs_->addTab(sources, tr("Data Sources"));
        connect(client, &Gateway::GatewayClient::receivedDataSourceList, sources,
                &Gateway::DataSourcesView::slot_receivedDataSourceList, Qt::UniqueConnection);
        connect(client, &Gateway::GatewayClient::updateDataSourceStatus, sources,
                &Gateway::DataSourcesView::slot_updateDataSourceStatus, Qt::UniqueConnection);
    }
    if (auto* devices = qobject_cast<Gateway::DevicesView*>(actions->getWidget(devicesViewName))) {
        tabs_->addTab(devices, tr("Devices"));
        connect(client, &Gateway::GatewayClient::receivedDeviceList, devices,
                &Gateway::DevicesView::slot_receivedDeviceList, Qt::UniqueConnection);
    }
    import_->setDefaultAction(actions->getAction("Import"));
    iButton_->setMenu(actions->getMenu("iButton"));
    // "View Log" comes from the actions' base, which every server's actions have.
    if (QAction* log = actions->getAction("View Log"))
        viewLogs_->setDefaultAction(log);
    send(ServiceMessage(Gateway::Message::getDataSourceList, 0));
    send(ServiceMessage(Gateway::Message::getDeviceList, 0));
    tabs_->show();
}

void GatewayServicePage::instanceStateChanged()
{
    ServiceGUI::ServiceInstanceWidgetBase* current = getCurrentInstanceWidget();
    if (!current)
        return;
    if (!clientOf(current->getInstance()))
        showNotConnected(); // what the tabs show stays, as the server last sent it
    else if (tabs_->isHidden())
        setCurrentInstance(current);
    else
        setPageNote({});
}

void GatewayServicePage::showNotConnected()
{
    if (const ServiceGUI::ServiceInstanceAbstract* instance = getCurrentInstance())
        setPageNote(tr("Not connected to the gateway at %1. Start GatewayServer there, or correct its address under "
                       "Settings; the page connects once the gateway answers.")
                        .arg(instance->name()));
}

void GatewayServicePage::slot_refreshDeviceList()
{
    if (!clientOf(getCurrentInstance()))
        return;
    if (tabs_->currentIndex() == 1) {
        if (auto* devices = qobject_cast<Gateway::DevicesView*>(tabs_->currentWidget()))
            devices->setWaitingForResponse(true);
        send(ServiceMessage(Gateway::Message::getDeviceList, 0));
        return;
    }
    if (auto* sources = qobject_cast<Gateway::DataSourcesView*>(tabs_->currentWidget()))
        sources->setWaitingForResponse(true);
    send(ServiceMessage(Gateway::Message::getDataSourceList, 0));
}

void GatewayServicePage::entitiesChanged(const DavoroDED::ChangeSet& changes)
{
    if (!clientOf(getCurrentInstance()))
        return;
    // The program's factory holds every server's kinds; only the gateway's own go to the gateway, so that an edit on
    // another page (a task renamed on the scheduler's) is not sent here too.
    static const EntityModel::DataFactory gatewayKinds(gatewayDefinitionFiles());
    const auto isGateways = [](const EntityModel::Entity* entity) { return gatewayKinds.isEntity(entity->getType()); };
    for (const EntityModel::Entity* entity : changes.moved) {
        if (!isGateways(entity))
            continue;
        const EntityModel::Entity* owner = entity->getOwnerEntity();
        send(ServiceMessage::bytes(Gateway::Message::movedEntity,
                                   {entity->getID(), owner ? owner->getID() : std::string()}));
    }
    // The gateway takes modifications of its devices, groups, connections and curves only. A data source goes by its
    // own messages ("UpdatedDataSource" for one that it holds, and none while a wizard makes a new one), and the
    // options that an options dialog edits go at its OK, whole ("UpdatedStorageOptions"): each of their edits sent
    // here was refused by the gateway, and a cancelled one would have been sent all the same.
    const auto isOfDataSource = [](const EntityModel::Entity* entity) {
        static const EntityModel::TypeRef dataSource("Data Source");
        return entity->is(dataSource) || entity->hasAncestor(dataSource);
    };
    const auto isModifiable = [](const EntityModel::Entity* entity) {
        static const EntityModel::TypeRef kinds[] = {EntityModel::TypeRef("Device"), EntityModel::TypeRef("Device Group"),
                                                     EntityModel::TypeRef("Device Connection"),
                                                     EntityModel::TypeRef("Measured Curve")};
        return std::ranges::any_of(kinds, [&](const EntityModel::TypeRef& kind) { return entity->is(kind); });
    };
    EntityModel::Entities modified;
    std::ranges::copy_if(changes.modified, std::back_inserter(modified), [&](const EntityModel::Entity* entity) {
        return isGateways(entity) && isModifiable(entity) && !isOfDataSource(entity);
    });
    const EntityModel::DataFactory* factory = EntityModel::EntityEditor::getDataFactory();
    if (!modified.empty() && factory)
        send(ServiceMessage::bytes(Gateway::Message::modifiedEntities,
                                   {EntityModel::EntitySaver(*factory).toXml(modified)}));
}
