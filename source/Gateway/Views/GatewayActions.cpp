#include "Gateway/Views/GatewayActions.h"

#include "EntityModel/EntityEditor.h"
#include "Gateway/GatewayClient.h"
#include "Gateway/GatewayMessages.h"
#include "Gateway/Views/DataSourcesView.h"
#include "Gateway/Views/DeviceEntityMenu.h"
#include "Gateway/Views/DevicesView.h"
#include "Gateway/Views/IButtonMenu.h"
#include "ServiceGUI/ServiceInstanceOrvixCPP.h"

#include <QMessageBox>
#include <QRegularExpression>

namespace Gateway {

GatewayActions::GatewayActions(QWidget* parent, ServiceGUI::ServiceInstanceOrvixCPP* instance)
    : ServiceActionsOrvixCPP(parent, instance)
{
    addAction("SNMP Templates", tr("SNMP Templates"), &GatewayActions::slot_getSNMPTemplates);
    addAction("Web Services Options", tr("Web Services Options"), &GatewayActions::slot_getWebServiceOptions);
    addAction("Storage Options", tr("Storage Options"), &GatewayActions::slot_getStorageOptions);
    auto* menu = new IButton::IButtonMenu(parent);
    connect(menu, &IButton::IButtonMenu::newTemperatureSensor, this, &GatewayActions::slot_newTemperatureSensor);
    connect(menu, &IButton::IButtonMenu::newHumiditySensor, this, &GatewayActions::slot_newHumiditySensor);
    registerMenu("iButton", menu);
}

void GatewayActions::addAction(const QString& key, const QString& text, void (GatewayActions::*slot)())
{
    auto* action = new QAction(text, this);
    action->setObjectName(key);
    connect(action, &QAction::triggered, this, slot);
    registerAction(key, action);
}

ServiceClient* GatewayActions::client() const
{
    if (clientSource_)
        return clientSource_();
    return getInstance() ? getInstance()->getClientConnection() : nullptr;
}

bool GatewayActions::send(const char* type, std::vector<std::string> items)
{
    ServiceClient* connection = client();
    if (!connection)
        return false;
    connection->sendMessage(items.empty() ? ServiceMessage(type, ServiceMessageFormat::Text)
                                          : ServiceMessage::bytes(type, std::move(items)));
    return true;
}

void GatewayActions::waitForDataSources()
{
    if (auto* view = qobject_cast<DataSourcesView*>(getWidget("Data Sources View")))
        view->setWaitingForResponse(true);
}

void GatewayActions::buildGatewayMenus(EntityModel::DataFactory* factory)
{
    factory_ = factory;
    if (!getWidget("Data Sources View")) {
        const QString host = getInstance() ? getInstance()->hostName() : QString("localhost");
        auto* view = new DataSourcesView(parentWidget(), factory, host);
        connect(view, &DataSourcesView::createDataSource, this, &GatewayActions::slot_createDataSource);
        connect(view, &DataSourcesView::deleteDataSource, this, &GatewayActions::slot_deleteDataSource);
        connect(view, &DataSourcesView::updatedDataSource, this, &GatewayActions::slot_updatedDataSource);
        connect(view, &DataSourcesView::runDataSourceDiscover, this, &GatewayActions::slot_runDataSourceDiscover);
        connect(view, &DataSourcesView::runDataSourceMonitor, this, &GatewayActions::slot_runDataSourceMonitor);
        connect(view, &DataSourcesView::runDataSourceFeedback, this, &GatewayActions::slot_runDataSourceFeedback);
        connect(view, &DataSourcesView::getDataSourceStatus, this, &GatewayActions::slot_getDataSourceStatus);
        connect(view, &DataSourcesView::webServicesTestWanted, this, &GatewayActions::slot_testWebServices);
        view->hide();
        registerWidget("Data Sources View", view);
    }
    if (getWidget("Devices View"))
        return;
    auto* devices = new DevicesView(parentWidget(), factory);
    connect(devices, &DevicesView::createNewGroup, this, &GatewayActions::slot_createNewGroup);
    connect(devices, &DevicesView::deleteDevices, this, &GatewayActions::slot_deleteDevices);
    connect(devices, &DevicesView::importFile, this, &GatewayActions::slot_importFile);
    connect(devices, &DevicesView::reloadFromModelStore, this, &GatewayActions::slot_reloadFromModelStore);
    devices->hide();
    registerWidget("Devices View", devices);
    auto* import = new QAction(tr("Import"), this);
    import->setObjectName("Import");
    connect(import, &QAction::triggered, devices->entityMenu(), &DeviceEntityMenu::slot_import);
    registerAction("Import", import);
}

void GatewayActions::refreshActionStates()
{
    const bool connected = getInstance() ? getInstance()->isConnected() : client() != nullptr;
    for (const char* key : {"SNMP Templates", "Web Services Options", "Storage Options", "Import"})
        if (QAction* action = getAction(key))
            action->setEnabled(connected);
    if (QMenu* menu = getMenu("iButton"))
        menu->setEnabled(connected);
    for (const char* key : {"Data Sources View", "Devices View"})
        if (QWidget* view = getWidget(key))
            view->setEnabled(connected);
}

void GatewayActions::slot_createNewGroup(const QString& itemId, const QString& newGroupName,
                                         const QString& groupedItems)
{
    send(Message::createDeviceGroup, {itemId.toStdString(), newGroupName.toStdString(), groupedItems.toStdString()});
}

void GatewayActions::slot_deleteDevices(const QString& deviceIDs)
{
    send(Message::deleteDevices, {deviceIDs.toStdString()});
}

void GatewayActions::slot_importFile(const QString& parentId, const QString& filename)
{
    // The gateway answers a file that it refuses with its reason, which the user is shown as the import's failure
    // is: otherwise only the gateway's log would say why nothing came in.
    if (auto* gateway = qobject_cast<GatewayClient*>(client()))
        connect(gateway, &GatewayClient::requestRefused, this, &GatewayActions::slot_requestRefused,
                Qt::UniqueConnection);
    send(Message::importFile, {filename.toStdString(), parentId.toStdString()});
}

void GatewayActions::slot_requestRefused(const QString& text)
{
    const QString import = QString(Message::importFile) + ": ";
    if (!text.startsWith(import))
        return;
    // The reason quotes the file's name and what the loader found in it, which the file's writer chose: it is shown
    // as the text it is, never as markup (a link, an image) that the window would render.
    QMessageBox box(QMessageBox::Information, tr("Failed to import file"), text.mid(import.size()), QMessageBox::Ok,
                    parentWidget());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void GatewayActions::slot_reloadFromModelStore(const QString& parentId)
{
    send(Message::reloadFromModelStore, {parentId.toStdString()});
}

void GatewayActions::slot_createDataSource(const QString& text)
{
    send(Message::addNewDataSource, {text.toStdString()});
}

void GatewayActions::slot_deleteDataSource(const QString& id)
{
    if (!client())
        return;
    waitForDataSources();
    send(Message::deleteDataSource, {id.toStdString()});
}

void GatewayActions::slot_updatedDataSource(const QString& id, const QString& text)
{
    if (!client())
        return;
    waitForDataSources();
    send(Message::updatedDataSource, {id.toStdString(), text.toStdString()});
}

void GatewayActions::slot_runDataSourceDiscover(const QString& id)
{
    send(Message::runDataSourceDiscover, {id.toStdString()});
}

void GatewayActions::slot_runDataSourceMonitor(const QString& id)
{
    send(Message::runDataSourceMonitor, {id.toStdString()});
}

void GatewayActions::slot_runDataSourceFeedback(const QString& id)
{
    send(Message::runDataSourceFeedback, {id.toStdString()});
}

void GatewayActions::slot_getDataSourceStatus(const QString& id)
{
    send(Message::getDataSourceStatus, {id.toStdString()});
}

void GatewayActions::slot_newTemperatureSensor(const QString& serial, const QString& name, const QString& tempCurve,
                                               const QString& manufacturer, const QString& model)
{
    send(Message::createTemperatureSensor, {serial.toStdString(), name.toStdString(), tempCurve.toStdString(),
                                            manufacturer.toStdString(), model.toStdString()});
}

void GatewayActions::slot_newHumiditySensor(const QString& serial, const QString& name, const QString& humidCurve,
                                            const QString& manufacturer, const QString& model)
{
    send(Message::createHumiditySensor, {serial.toStdString(), name.toStdString(), humidCurve.toStdString(),
                                         manufacturer.toStdString(), model.toStdString()});
}

void GatewayActions::slot_getSNMPTemplates()
{
    if (auto* gateway = qobject_cast<GatewayClient*>(client()))
        connect(gateway, &GatewayClient::editSNMPTemplates, this, &GatewayActions::slot_editSNMPTemplates,
                Qt::UniqueConnection);
    send(Message::getSNMPTemplates);
}

void GatewayActions::slot_getWebServiceOptions()
{
    if (auto* gateway = qobject_cast<GatewayClient*>(client()))
        connect(gateway, &GatewayClient::editWebServiceOptions, this, &GatewayActions::slot_editWebServiceOptions,
                Qt::UniqueConnection);
    send(Message::getWebServiceOptions);
}

void GatewayActions::slot_testWebServices()
{
    auto* gateway = qobject_cast<GatewayClient*>(client());
    if (!gateway)
        return;
    connect(gateway, &GatewayClient::editWebServiceOptions, this, &GatewayActions::slot_openWebServicesTest,
            Qt::UniqueConnection);
    send(Message::getWebServiceOptions);
}

void GatewayActions::slot_openWebServicesTest(const QString& text)
{
    // One request, one wizard, as for the options' editor.
    if (auto* gateway = qobject_cast<GatewayClient*>(client()))
        disconnect(gateway, &GatewayClient::editWebServiceOptions, this, &GatewayActions::slot_openWebServicesTest);
    static const QRegularExpression portOf("<Web_Services_Port_Number>\\s*(\\d+)\\s*</Web_Services_Port_Number>");
    const QRegularExpressionMatch found = portOf.match(text);
    if (auto* view = qobject_cast<DataSourcesView*>(getWidget("Data Sources View")))
        view->openWebServicesTest(found.hasMatch() ? found.captured(1).toInt() : 0);
}

void GatewayActions::slot_getStorageOptions()
{
    if (auto* gateway = qobject_cast<GatewayClient*>(client()))
        connect(gateway, &GatewayClient::editStorageOptions, this, &GatewayActions::slot_editStorageOptions,
                Qt::UniqueConnection);
    send(Message::getStorageOptions);
}

} // namespace Gateway
