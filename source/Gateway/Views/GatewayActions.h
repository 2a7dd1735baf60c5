#pragma once

#include "ServiceGUI/ServiceActions.h"

#include <QAction>
#include <QMap>

#include <functional>
#include <string>
#include <vector>

class ServiceClient;

namespace EntityModel {
class DataFactory;
class Entity;
} // namespace EntityModel

namespace Gateway {

/// The actions of one gateway server in Helmstead: its option requests, its views and the iButton menu, and the one
/// place where the views' requests become messages to the server. Answers that carry options open their editors.
class GatewayActions : public ServiceGUI::ServiceActionsOrvixCPP {
    Q_OBJECT

public:
    GatewayActions(QWidget* parent, ServiceGUI::ServiceInstanceOrvixCPP* instance);

    /// Makes the two views and the Import action, once.
    void buildGatewayMenus(EntityModel::DataFactory* factory);
    void refreshActionStates() override;
    /// Where the client is found; by default the instance's connection. For a program without service instances.
    void setClientSource(std::function<ServiceClient*()> source) { clientSource_ = std::move(source); }

public slots:
    void slot_createNewGroup(const QString& itemId, const QString& newGroupName, const QString& groupedItems);
    void slot_deleteDevices(const QString& deviceIDs);
    void slot_importFile(const QString& parentId, const QString& filename);
    void slot_reloadFromModelStore(const QString& parentId);
    void slot_createDataSource(const QString& text);
    void slot_deleteDataSource(const QString& id);
    void slot_updatedDataSource(const QString& id, const QString& text);
    void slot_runDataSourceDiscover(const QString& id);
    void slot_runDataSourceMonitor(const QString& id);
    void slot_runDataSourceFeedback(const QString& id);
    void slot_getDataSourceStatus(const QString& id);
    void slot_newTemperatureSensor(const QString& serial, const QString& name, const QString& tempCurve,
                                   const QString& manufacturer, const QString& model);
    void slot_newHumiditySensor(const QString& serial, const QString& name, const QString& humidCurve,
                                const QString& manufacturer, const QString& model);
    void slot_getSNMPTemplates();
    void slot_editSNMPTemplates(const QString& text);
    void slot_getWebServiceOptions();
    void slot_editWebServiceOptions(const QString& text);
    /// Asks the gateway for its web-service options, and opens the push test wizard at their port once they come.
    void slot_testWebServices();
    void slot_openWebServicesTest(const QString& text);
    void slot_getStorageOptions();
    void slot_editStorageOptions(const QString& text);
    /// Shows why the gateway refused a file to import; its other refusals are in its log.
    void slot_requestRefused(const QString& text);

signals:
    /// An editor's dialog is shown, modal, for a test or a tour to drive.
    void editorOpened(QDialog* dialog);

private:
    ServiceClient* client() const;
    /// False without a connection.
    bool send(const char* type, std::vector<std::string> items = {});
    void waitForDataSources();
    void addAction(const QString& key, const QString& text, void (GatewayActions::*slot)());
    /// Runs the common frame of the option editors: load, edit, send on acceptance, release.
    void editOptions(const QString& text, const char* answer,
                     const std::function<QDialog*(std::vector<EntityModel::Entity*>&)>& open,
                     const std::function<void(QDialog*, std::vector<EntityModel::Entity*>&)>& accepted);
    void changeUser(EntityModel::Entity& storage, QDialog* dialog);

    std::function<ServiceClient*()> clientSource_;
    EntityModel::DataFactory* factory_ = nullptr;
};

} // namespace Gateway
