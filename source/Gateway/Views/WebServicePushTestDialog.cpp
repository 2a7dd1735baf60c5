#include "Gateway/Views/WebServicePushTestDialog.h"

#include "EntityGUI/FileDialogPreferences.h"
#include "EntityGUI/GUIPreference.h"
#include "EntityGUI/WhatsThis.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/Attribute.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/Entity.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/Units.h"
#include "Gateway/GatewayMessages.h"
#include "Gateway/Network/DataSourceClient.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <limits>

namespace Gateway {

namespace {

void warn(QWidget* parent, const char* title, const std::string& message)
{
    QMessageBox::warning(parent, QString::fromLatin1(title), QString::fromStdString(message), QMessageBox::Ok);
}

std::string textOf(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

std::string textOf(const QComboBox* box)
{
    return box->currentText().toStdString();
}

/// Refills the box, keeping the entry that was current when the new list still has it, exactly.
void refill(QComboBox* box, const QStringList& items)
{
    const QString current = box->currentText();
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(box->findText(current, Qt::MatchCaseSensitive));
}

/// A page's form in a scroll area, with its buttons below.
QFormLayout* scrolledForm(QWizardPage* page, QWidget*& buttons)
{
    auto* layout = new QVBoxLayout(page);
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    auto* form = new QFormLayout(inner);
    scroll->setWidget(inner);
    layout->addWidget(scroll);
    buttons = new QWidget(page);
    new QHBoxLayout(buttons);
    layout->addWidget(buttons);
    return form;
}

QPushButton* addButton(QWidget* area, const QString& text)
{
    auto* button = new QPushButton(text, area);
    button->setObjectName(text);
    area->layout()->addWidget(button);
    return button;
}

/// The symbols of the units of a quantity, as the unit type box names it.
QStringList unitsOf(const QString& unitType)
{
    static const std::map<QString, const char*> examples{
        {"Temperature", "C"}, {"Power", "W"}, {"Flow Rate", "m3/s"}, {"Humidity", "%"}};
    const auto example = examples.find(unitType);
    const EntityModel::Unit* unit = example == examples.end() ? nullptr : EntityModel::findUnit(example->second);
    if (!unit)
        return {};
    return QString::fromStdString(EntityModel::symbolsLike(*unit)).split(", ");
}

std::string valueText(const EntityModel::Entity& entity, const char* attribute)
{
    return EntityModel::getStringValue(&entity, EntityModel::TypeRef(attribute));
}

} // namespace

ConnectionData::ConnectionData(const QString& host)
{
    // A host that names its port keeps it: the interface's port is a setting of the gateway.
    const bool hasPort = host.count(':') == 1 && !host.section(':', 1).isEmpty() && host.section(':', 1).toInt() > 0;
    const QString address =
        "http://" + (hasPort ? host : host + ":" + QString::number(Message::defaultWebServicesPort));
    client_ = std::make_unique<DataSource::DataSourceClient>(address.toStdString(), false);
}

ConnectionData::~ConnectionData() = default;

// ---- Connect.

ConnectPage::ConnectPage(QWizard* parent, ConnectionData* data) : QWizardPage(parent), data_(data)
{
    setTitle(tr("Connect Via Web Services"));
    auto* form = new QFormLayout(this);
    systemId = new QLineEdit(this);
    systemVersion = new QLineEdit(this);
    sourceName = new QLineEdit(this);
    systemKey = new QLineEdit(this);
    systemKey->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Sending System ID"), systemId);
    form->addRow(tr("Sending System Version"), systemVersion);
    form->addRow(tr("Data Source Name"), sourceName);
    // The gateway takes only the sending systems that give the key of its Web Services Options.
    form->addRow(tr("Sending System Key"), systemKey);
}

bool ConnectPage::validatePage()
{
    std::string identifier;
    std::string error;
    data_->client().setKey(textOf(systemKey));
    if (!data_->client().connect(textOf(systemId), textOf(systemVersion), textOf(sourceName), identifier, error)) {
        warn(this, "Failed to Connect", error);
        return false;
    }
    data_->connectionId = identifier;
    return true;
}

// ---- Rooms.

RoomPage::RoomPage(QWizard* parent, ConnectionData* data) : QWizardPage(parent), data_(data)
{
    setTitle(tr("Specify Room Details"));
    QWidget* buttons = nullptr;
    QFormLayout* form = scrolledForm(this, buttons);
    roomId = new QLineEdit;
    roomName = new QLineEdit;
    roomLocation = new QLineEdit;
    form->addRow(tr("Room Unique ID"), roomId);
    form->addRow(tr("Room Name"), roomName);
    form->addRow(tr("Room Location"), roomLocation);
    addButton = Gateway::addButton(buttons, tr("Add Room"));
    uploadButton = Gateway::addButton(buttons, tr("Upload Room From Model"));
    connect(addButton, &QPushButton::clicked, this, &RoomPage::slot_addRoom, Qt::UniqueConnection);
    connect(uploadButton, &QPushButton::clicked, this, &RoomPage::slot_uploadRoom, Qt::UniqueConnection);
}

void RoomPage::slot_addRoom()
{
    std::string error;
    // The name goes before the unique ID, though the form shows the ID first.
    if (!data_->client().addRoom(data_->connectionId, textOf(roomName), textOf(roomId), textOf(roomLocation), error))
        warn(this, "Failed to Add Room", error);
}

void RoomPage::slot_uploadRoom()
{
    const QString path = QFileDialog::getOpenFileName(this, "Select File to Upload.", QString(),
                                                      "OrvixRoom Files (*.room);;All Files (*.*)", nullptr,
                                                      DavoroDED::FileDialogPreferences::getFileDialogOptions());
    if (path.isEmpty())
        return;
    uploadFile(path);
}

void RoomPage::uploadFile(const QString& path)
{
    try {
        const EntityModel::ModelFile model =
            EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(path.toStdString());
        std::string roomIdText;
        uploadWizardRoom(*model.root, roomIdText, {}, {});
    } catch (const std::runtime_error& failure) {
        warn(this, "Failed to Load Room", failure.what());
    }
}

void RoomPage::uploadWizardRoom(const EntityModel::Entity& entity, std::string& roomIdText,
                                const std::string& ownerType, const std::string& ownerId)
{
    const std::string type = entity.getType().getName();
    std::string childOwnerType = ownerType;
    std::string childOwnerId = ownerId;
    std::string error;
    if (type == "Room") {
        const std::string name = entity.getName();
        roomIdText = name;
        if (!data_->client().addRoom(data_->connectionId, name, name, textOf(roomLocation), error))
            return warn(this, "Failed to Add Room", error);
        childOwnerType = "Room";
        childOwnerId = name;
    } else if (type == "Cabinet" || type == "IT Equipment" || type == "Row") {
        std::string uniqueId = valueText(entity, "Unique ID");
        if (uniqueId.empty())
            uniqueId = valueText(entity, "Location ID");
        if (uniqueId.empty())
            uniqueId = entity.getName();
        DataSource::DataSourceClient::Properties properties{{"Unique ID", uniqueId}};
        bool sent = false;
        if (type == "Row") {
            properties["Group Name"] = entity.getName();
            properties["Group Type"] = type;
            sent =
                data_->client().addDeviceGroup(data_->connectionId, roomIdText, ownerType, ownerId, properties, error);
            if (!sent)
                return warn(this, "Failed to Add Device Group", error);
        } else {
            properties["Device Name"] = entity.getName();
            properties["Device Type"] = type;
            properties["Manufacturer"] = valueText(entity, "Manufacturer");
            properties["Model"] = valueText(entity, "Model");
            sent = data_->client().addDevice(data_->connectionId, roomIdText, ownerType, ownerId, properties, error);
            if (!sent)
                return warn(this, "Failed to Add Device", error);
        }
        childOwnerType = type;
        childOwnerId = uniqueId;
    }
    for (const EntityModel::Entity* child : entity.getChildren())
        uploadWizardRoom(*child, roomIdText, childOwnerType, childOwnerId);
}

// ---- Pages with a room box.

RoomChoicePage::RoomChoicePage(QWizard* parent, ConnectionData* data, const QString& title)
    : QWizardPage(parent), data_(data)
{
    setTitle(title);
    form_ = scrolledForm(this, buttons_);
    room = new QComboBox;
    form_->addRow(tr("Room"), room);
}

bool RoomChoicePage::refreshRooms()
{
    DataSource::RoomList rooms;
    std::string error;
    if (!data_->client().getRoomList(data_->connectionId, rooms, error)) {
        warn(this, "Failed to Get List of Rooms", error);
        return false;
    }
    QStringList names;
    for (const DataSource::RoomDetails& details : rooms)
        names << (details.texts.size() > 1 ? QString::fromStdString(details.texts[1]) : QString());
    refill(room, names);
    return true;
}

TemplatePage::TemplatePage(QWizard* parent, ConnectionData* data, const QString& title, const QStringList& ownerTypes,
                           const EntityModel::DataFactory* templates, const char* templateType, bool withExtraData)
    : RoomChoicePage(parent, data, title)
{
    ownerType = new QComboBox;
    ownerType->addItems(ownerTypes);
    ownerId = new QLineEdit;
    form()->addRow(tr("Owner Type"), ownerType);
    form()->addRow(tr("Owner ID"), ownerId);
    if (templates) {
        const EntityModel::EntityPtr tmpl = templates->createNewEntity(EntityModel::TypeRef(templateType));
        std::vector<const char*> groups{"Identification", "Type", "Placement"};
        if (withExtraData)
            groups.push_back("Extra Data");
        for (const char* group : groups)
            if (const EntityModel::Attribute* found = tmpl->findAttribute(EntityModel::TypeRef(group));
                found && found->getDefinition().isComposite() && found->getComposite())
                addTemplateFields(*found->getComposite());
    }
}

void TemplatePage::addTemplateFields(const EntityModel::CompositeAttribute& composite)
{
    for (auto each = composite.beginAttributes(); each != composite.endAttributes(); ++each) {
        const EntityModel::Attribute& attribute = **each;
        if (attribute.isReadOnly() || attribute.isDerived())
            continue;
        const QString label = QString::fromStdString(attribute.getType().getName());
        const EntityModel::Kind kind = attribute.getKind();
        if (attribute.getDefinition().isComposite() && attribute.getComposite()) {
            addTemplateFields(*attribute.getComposite());
        } else if (kind == EntityModel::Kind::Choice) {
            auto* box = new QComboBox;
            for (const EntityModel::TypeRef option : attribute.getDefinition().options)
                box->addItem(QString::fromStdString(option.getName()));
            form()->addRow(label, box);
            choiceFields[label] = box;
        } else if (kind == EntityModel::Kind::Text) {
            auto* edit = new QLineEdit;
            form()->addRow(label, edit);
            textFields[label] = edit;
        }
    }
}

void TemplatePage::initializePage()
{
    refreshRooms();
}

std::map<std::string, std::string> TemplatePage::properties() const
{
    std::map<std::string, std::string> values;
    for (auto each = choiceFields.cbegin(); each != choiceFields.cend(); ++each)
        values[each.key().toStdString()] = textOf(each.value());
    for (auto each = textFields.cbegin(); each != textFields.cend(); ++each)
        values[each.key().toStdString()] = textOf(each.value());
    return values;
}

DeviceGroupPage::DeviceGroupPage(QWizard* parent, ConnectionData* data, const EntityModel::DataFactory* templates)
    : TemplatePage(parent, data, tr("Specify Device Group Details"), {"Room", "Row"}, templates, "Device Group", false)
{
    addButton = Gateway::addButton(buttonArea(), tr("Add Device Group"));
    connect(addButton, &QPushButton::clicked, this, &DeviceGroupPage::slot_addDeviceGroup, Qt::UniqueConnection);
}

void DeviceGroupPage::slot_addDeviceGroup()
{
    std::string error;
    if (!data_->client().addDeviceGroup(data_->connectionId, textOf(room), textOf(ownerType), textOf(ownerId),
                                        properties(), error))
        warn(this, "Failed to Add Device Group", error);
}

DevicePage::DevicePage(QWizard* parent, ConnectionData* data, const EntityModel::DataFactory* templates)
    : TemplatePage(parent, data, tr("Specify Device Details"),
                   {"Room", "Cabinet", "IT Equipment", "Air Cooling Unit", "PDU", "UPS", "Floor Grille", "Power Strip"},
                   templates, "Device", true)
{
    addButton = Gateway::addButton(buttonArea(), tr("Add Device"));
    connect(addButton, &QPushButton::clicked, this, &DevicePage::slot_addDevice, Qt::UniqueConnection);
}

void DevicePage::slot_addDevice()
{
    std::string error;
    if (!data_->client().addDevice(data_->connectionId, textOf(room), textOf(ownerType), textOf(ownerId), properties(),
                                   error))
        warn(this, "Failed to Add Device", error);
}

// ---- Measured values.

MonitorPage::MonitorPage(QWizard* parent, ConnectionData* data)
    : RoomChoicePage(parent, data, tr("Specify Monitor Details"))
{
    deviceType = new QComboBox;
    deviceType->addItems(
        {"Cabinet", "IT Equipment", "Sensor", "Air Cooling Unit", "PDU", "UPS", "Floor Grille", "Power Strip"});
    deviceId = new QComboBox;
    deviceId->setEditable(true);
    valueName = new QLineEdit;
    unitType = new QComboBox;
    unitType->setEditable(true);
    unitType->addItems({"Temperature", "Power", "Flow Rate", "Humidity"});
    unitValue = new QComboBox;
    unitValue->setEditable(true);
    value = new QLineEdit;
    time = new QDateTimeEdit(QDateTime::currentDateTime());
    time->setDisplayFormat("d-M-yyyy hh:mm:ss");
    form()->addRow(tr("Device Type"), deviceType);
    form()->addRow(tr("Device Unique ID"), deviceId);
    form()->addRow(tr("Value Name"), valueName);
    form()->addRow(tr("Unit Type"), unitType);
    form()->addRow(tr("Unit Value"), unitValue);
    form()->addRow(tr("Value"), value);
    form()->addRow(tr("Time"), time);
    addButton = Gateway::addButton(buttonArea(), tr("Add Monitor"));
    connect(addButton, &QPushButton::clicked, this, &MonitorPage::slot_addMonitor, Qt::UniqueConnection);
    connect(room, qOverload<int>(&QComboBox::activated), this, &MonitorPage::slot_updateDeviceIDs);
    connect(deviceType, qOverload<int>(&QComboBox::activated), this, &MonitorPage::slot_updateDeviceIDs);
    connect(unitType, qOverload<int>(&QComboBox::activated), this, &MonitorPage::slot_updateUnitValues);
}

void MonitorPage::initializePage()
{
    if (refreshRooms())
        slot_updateDeviceIDs();
    slot_updateUnitValues();
}

void MonitorPage::slot_updateDeviceIDs()
{
    DataSource::DeviceList devices;
    std::string error;
    if (!data_->client().getDeviceList(data_->connectionId, textOf(room), textOf(deviceType), {}, devices, error))
        return; // silent: the box keeps its items
    QStringList ids;
    for (const DataSource::DeviceDetails& device : devices)
        ids << device.properties.value("Unique ID");
    refill(deviceId, ids);
}

void MonitorPage::slot_updateUnitValues()
{
    refill(unitValue, unitsOf(unitType->currentText()));
}

void MonitorPage::slot_addMonitor()
{
    DataSource::MonitorData data;
    data.valueName = textOf(valueName);
    data.unitType = textOf(unitType);
    data.unitValue = textOf(unitValue);
    data.room = textOf(room);
    data.deviceType = textOf(deviceType);
    data.deviceUniqueId = textOf(deviceId);
    bool isNumber = false;
    const double number = value->text().toDouble(&isNumber);
    // The whole 64-bit count of seconds: a time before 1970 or after 2106 is sent as it is, where an unsigned 32-bit
    // count would store every such time as 4294967295, a moment that the user never gave.
    data.samples.push_back({isNumber ? number : 0.0, time->dateTime().toSecsSinceEpoch()});
    std::string error;
    if (!data_->client().addMonitoredValues(data_->connectionId, data, error))
        warn(this, "Failed to Add Monitor Value", error);
}

// ---- The wizard.

WebServicePushTestDialog::WebServicePushTestDialog(QWidget* parent, const QString& host)
    : QWizard(parent), data(host), templates_(std::make_unique<EntityModel::DataFactory>(
                                       EntityModel::dataDefinitionFilePaths({"Gateway/config/WebServicePushFields"})))
{
    setObjectName("WebServicePushTestDialog");
    setWindowTitle(tr("Test Web Services Interface"));
    connectPage = new ConnectPage(this, &data);
    roomPage = new RoomPage(this, &data);
    groupPage = new DeviceGroupPage(this, &data, templates_.get());
    devicePage = new DevicePage(this, &data, templates_.get());
    monitorPage = new MonitorPage(this, &data);
    for (QWizardPage* page : {static_cast<QWizardPage*>(connectPage), static_cast<QWizardPage*>(roomPage),
                              static_cast<QWizardPage*>(groupPage), static_cast<QWizardPage*>(devicePage),
                              static_cast<QWizardPage*>(monitorPage)})
        addPage(page);
    // Room for the longest page, the device page with its template fields, until the user sizes it.
    DavoroDED::GUIPreference::restoreWindowGeometry(this, QSize(600, 620));
    DavoroDED::WhatsThis::setupF1Help(this, {}, RuntimeEnvironment::inDevStudio());
}

WebServicePushTestDialog::~WebServicePushTestDialog()
{
    DavoroDED::GUIPreference::storeWindowGeometry(this);
}

} // namespace Gateway
