#pragma once

#include <QMap>
#include <QWizard>
#include <QWizardPage>

#include <memory>
#include <string>

class QComboBox;
class QDateTimeEdit;
class QFormLayout;
class QLineEdit;
class QPushButton;

namespace DataSource {
class DataSourceClient;
}
namespace EntityModel {
class CompositeAttribute;
class DataFactory;
class Entity;
} // namespace EntityModel

namespace Gateway {

/// What the pages of one test wizard share: the web-service client of the gateway's host and the connection
/// identifier that its connect page obtained (empty before).
class ConnectionData {
public:
    explicit ConnectionData(const QString& host);
    virtual ~ConnectionData();

    DataSource::DataSourceClient& client() const { return *client_; }
    std::unique_ptr<DataSource::DataSourceClient> client_;
    std::string connectionId;
};

/// Logs in as a sending system.
class ConnectPage : public QWizardPage {
    Q_OBJECT
public:
    ConnectPage(QWizard* parent, ConnectionData* data);
    bool validatePage() override;

    QLineEdit* systemId = nullptr;
    QLineEdit* systemVersion = nullptr;
    QLineEdit* sourceName = nullptr;
    QLineEdit* systemKey = nullptr;

private:
    ConnectionData* data_;
};

/// Adds a room by its fields, or every room, row, cabinet and piece of equipment of a room model file.
class RoomPage : public QWizardPage {
    Q_OBJECT
public:
    RoomPage(QWizard* parent, ConnectionData* data);
    /// Sends the entity and, unless the gateway refuses it, what lies below it. `roomId` is shared by the walk.
    void uploadWizardRoom(const EntityModel::Entity& entity, std::string& roomId, const std::string& ownerType,
                          const std::string& ownerId);
    /// Loads the room model and sends it; a file that does not load is shown as "Failed to Load Room".
    void uploadFile(const QString& path);

    QLineEdit* roomId = nullptr;
    QLineEdit* roomName = nullptr;
    QLineEdit* roomLocation = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* uploadButton = nullptr;

public slots:
    void slot_addRoom();
    void slot_uploadRoom();

private:
    ConnectionData* data_;
};

/// The pages whose first row chooses a room: they fetch the gateway's rooms each time they are entered.
class RoomChoicePage : public QWizardPage {
    Q_OBJECT
public:
    RoomChoicePage(QWizard* parent, ConnectionData* data, const QString& title);

    QComboBox* room = nullptr;

protected:
    /// True when the list came; a failure is shown as "Failed to Get List of Rooms".
    bool refreshRooms();
    QFormLayout* form() const { return form_; }
    QWidget* buttonArea() const { return buttons_; }
    ConnectionData* data_;

private:
    QFormLayout* form_ = nullptr;
    QWidget* buttons_ = nullptr;
};

/// Adds a device group, or a device, with the fields of its template.
class TemplatePage : public RoomChoicePage {
    Q_OBJECT
public:
    TemplatePage(QWizard* parent, ConnectionData* data, const QString& title, const QStringList& ownerTypes,
                 const EntityModel::DataFactory* templates, const char* templateType, bool withExtraData);
    void initializePage() override;

    QComboBox* ownerType = nullptr;
    QLineEdit* ownerId = nullptr;
    QPushButton* addButton = nullptr;
    QMap<QString, QComboBox*> choiceFields;
    QMap<QString, QLineEdit*> textFields;

protected:
    std::map<std::string, std::string> properties() const;

private:
    void addTemplateFields(const EntityModel::CompositeAttribute& composite);
};

class DeviceGroupPage : public TemplatePage {
    Q_OBJECT
public:
    DeviceGroupPage(QWizard* parent, ConnectionData* data, const EntityModel::DataFactory* templates);
public slots:
    void slot_addDeviceGroup();
};

class DevicePage : public TemplatePage {
    Q_OBJECT
public:
    DevicePage(QWizard* parent, ConnectionData* data, const EntityModel::DataFactory* templates);
public slots:
    void slot_addDevice();
};

/// Sends one measured value of a device.
class MonitorPage : public RoomChoicePage {
    Q_OBJECT
public:
    MonitorPage(QWizard* parent, ConnectionData* data);
    void initializePage() override;

    QComboBox* deviceType = nullptr;
    QComboBox* deviceId = nullptr;
    QLineEdit* valueName = nullptr;
    QComboBox* unitType = nullptr;
    QComboBox* unitValue = nullptr;
    QLineEdit* value = nullptr;
    QDateTimeEdit* time = nullptr;
    QPushButton* addButton = nullptr;

public slots:
    void slot_updateDeviceIDs();
    void slot_updateUnitValues();
    void slot_addMonitor();
};

/// "Test Web Services Interface": plays a sending system against the gateway's web-service interface on port 20852
/// of `host` (or the port that a "host:port" names), through five pages: connect, rooms, device groups, devices and
/// measured values.
class WebServicePushTestDialog : public QWizard {
    Q_OBJECT
public:
    WebServicePushTestDialog(QWidget* parent, const QString& host);
    ~WebServicePushTestDialog() override;

    ConnectionData data;
    ConnectPage* connectPage = nullptr;
    RoomPage* roomPage = nullptr;
    DeviceGroupPage* groupPage = nullptr;
    DevicePage* devicePage = nullptr;
    MonitorPage* monitorPage = nullptr;

private:
    /// The "Device Group" and "Device" templates whose fields the group and device pages offer, read from a definition
    /// file of their own that holds only the fields a sending system gives, in the groups that the pages show.
    std::unique_ptr<EntityModel::DataFactory> templates_;
};

} // namespace Gateway
