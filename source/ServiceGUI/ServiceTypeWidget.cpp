#include "ServiceGUI/ServiceTypeWidget.h"

#include "EntityModel/ServerList.h"
#include "Foundation/Qt/OwnSettings.h"
#include "HPCClient/StoredQueues.h"
#include "ServiceGUI/ServiceClientFactory.h"
#include "ServiceGUI/ServiceInstanceHPC.h"
#include "ServiceGUI/ServiceInstanceOrvixCPP.h"
#include "ServiceGUI/ServicePage.h"
#include "ServiceLayer/ServiceSettings.h"

#include <algorithm>
#include <functional>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace ServiceGUI {

namespace {

/// A server's port in the table. The wheel that scrolls the page over it leaves it as it is: only a box that the user
/// chose (clicked or tabbed into) takes the wheel. A typed port is taken when it is ended (Enter, or leaving the box),
/// not at each digit.
class PortBox : public QSpinBox {
public:
    explicit PortBox(QWidget* parent) : QSpinBox(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setKeyboardTracking(false);
    }

    /// Told the text of a number typed past the range, when its edit ends: the box keeps its port.
    std::function<void(const QString& typed)> refused;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        if (!hasFocus()) {
            event->ignore();
            return;
        }
        QSpinBox::wheelEvent(event);
    }
    /// A number past the range stays as it is typed until Enter or the focus ends it, and is then refused with a
    /// word: the box does not drop the digit that takes it past 65535 and save the rest, "99999" as 9999.
    QValidator::State validate(QString& text, int& position) const override
    {
        const QValidator::State state = QSpinBox::validate(text, position);
        bool whole = false;
        text.trimmed().toLongLong(&whole);
        return state == QValidator::Invalid && whole && text.trimmed().size() <= 12 ? QValidator::Intermediate : state;
    }
    void fixup(QString& text) const override
    {
        bool whole = false;
        const qlonglong typed = text.trimmed().toLongLong(&whole);
        if (whole && (typed < minimum() || typed > maximum()) && refused)
            refused(text.trimmed());
        QSpinBox::fixup(text);
    }
};

enum Column { HostColumn, PortColumn, SecureColumn, IgnoreColumn };

/// Why a host typed into the table names no computer, or nothing: a name of letters, digits, dots, hyphens and
/// underscores, or an address.
QString hostError(const QString& host)
{
    if (host.isEmpty())
        return QObject::tr("Give the server's host: its name, such as localhost, or its address.");
    static const QRegularExpression name("^[A-Za-z0-9._-]+$");
    QHostAddress address;
    if (!name.match(host).hasMatch() && !address.setAddress(host))
        return QObject::tr("\"%1\" is not a host name or address: a name holds only letters, digits, dots, hyphens "
                           "and underscores.")
            .arg(host);
    return {};
}

/// The rows that a table of servers is high enough for, however few it holds.
constexpr int shownRows = 3;

bool keptInPreferences(const ServiceTypeWidget::Description& description)
{
    return description.kind == "Queue";
}

HPCServices::ConnectionId queueId(const ServiceInstanceAbstract::Address& address)
{
    return {address.host, address.port, HPCServices::ConnectionType::QuorvaneSolverQueue};
}

/// Makes the stored solver queues those of `addresses`, in that order; queues of other types are kept.
void storeQueues(const std::vector<ServiceInstanceAbstract::Address>& addresses)
{
    using namespace HPCServices;
    std::vector<ConnectionId> wanted;
    for (const ServiceInstanceAbstract::Address& address : addresses)
        if (!address.host.isEmpty() && std::ranges::find(wanted, queueId(address)) == wanted.end())
            wanted.push_back(queueId(address));
    const std::vector<ConnectionId> stored = StoredQueues::all();
    std::vector<ConnectionId> kept;
    for (const ConnectionId& id : stored)
        if (id.type == ConnectionType::QuorvaneSolverQueue)
            kept.push_back(id);
    // The stored order is the order of adding: rewrite from the first place where the two lists part.
    std::size_t same = 0;
    while (same < kept.size() && same < wanted.size() && kept[same] == wanted[same])
        ++same;
    for (std::size_t index = same; index < kept.size(); ++index)
        StoredQueues::remove(kept[index]);
    for (std::size_t index = same; index < wanted.size(); ++index)
        StoredQueues::add(wanted[index]);
}

} // namespace

ServiceTypeWidget::ServiceTypeWidget(const Description& description, QWidget* parent)
    : QWidget(parent), description_(description), table_(new QTableWidget(this)), error_(new QLabel(this)),
      instanceSettingsArea_(new QWidget(this))
{
    setObjectName("ServiceType_" + description.kind);
    auto* title = new QLabel("<b>" + description.title.toHtmlEscaped() + "</b>", this);
    QStringList headers{tr("Host"), tr("Port"), tr("Secure")};
    if (description.offersIgnoreSslErrors)
        headers << tr("Ignore SSL errors");
    table_->setColumnCount(headers.size());
    table_->setHorizontalHeaderLabels(headers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setObjectName("instances");
    // Only the store's connection can be enciphered (HTTPS, with the choice to ignore its certificate's errors). The
    // queues, the library service, the scheduler and the gateway speak the suite's own protocol, which is not
    // enciphered (README): they offer no secure connection to tick, and their lists keep the column as it was.
    table_->setColumnHidden(SecureColumn, !description.offersIgnoreSslErrors);
    auto* add = new QPushButton(tr("Add"), this);
    add->setObjectName("add");
    auto* remove = new QPushButton(tr("Remove"), this);
    remove->setObjectName("remove");
    connect(add, &QPushButton::clicked, this, &ServiceTypeWidget::slot_add);
    connect(remove, &QPushButton::clicked, this, &ServiceTypeWidget::slot_remove);
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        const auto row = static_cast<std::size_t>(item->row());
        if (row >= instances_.size())
            return;
        ServiceInstanceAbstract::Address address = instances_[row]->address();
        if (item->column() == HostColumn) {
            // A host that names no computer would be saved and connected to: the cell shows the one held instead.
            const QString host = item->text().trimmed();
            if (const QString wrong = hostError(host); !wrong.isEmpty()) {
                error_->setText(wrong);
                error_->show();
                const QSignalBlocker quiet(table_);
                item->setText(address.host);
                return;
            }
            error_->hide();
            address.host = host;
        }
        instances_[row]->setAddress(address);
        saveInstances();
    });
    error_->setObjectName("error");
    error_->setWordWrap(true);
    error_->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(table_);
    layout->addLayout(buttons);
    layout->addWidget(error_);
    new QVBoxLayout(instanceSettingsArea_);
    instanceSettingsArea_->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(instanceSettingsArea_);
    connect(table_, &QTableWidget::currentCellChanged, this, &ServiceTypeWidget::showInstanceSettings);
    reloadInstances();
}

ServiceInstanceAbstract* ServiceTypeWidget::makeInstance(const ServiceInstanceAbstract::Address& address)
{
    // A service whose client the program knows is ready while its client is connected; the others are probed.
    if (description_.kind == "Queue" && ServiceInstanceHPC::connectionManager())
        return new ServiceInstanceHPC(this, address, *ServiceInstanceHPC::connectionManager());
    if (ServiceClientConstructorAbstract* constructor = ServiceClientFactory::find(description_.serviceName))
        return new ServiceInstanceOrvixCPP(this, address, *constructor);
    auto* instance = new ServiceInstanceAbstract(this, address);
    if (description_.probeIntervalMs > 0)
        instance->setProbeInterval(description_.probeIntervalMs);
    return instance;
}

std::vector<ServiceInstanceAbstract::Address> ServiceTypeWidget::readList(const QString& file)
{
    std::vector<ServiceInstanceAbstract::Address> rows;
    for (const EntityModel::ListedServer& server : EntityModel::readServerList(file.toStdString()))
        rows.push_back({QString::fromStdString(server.host), server.port, server.secure, server.ignoreSslErrors});
    return rows;
}

QString ServiceTypeWidget::serverProgram(const Description& description)
{
    return keptInPreferences(description) ? QString("QuorvaneSolverQueue") : description.serviceName;
}

ServiceInstanceAbstract::Address ServiceTypeWidget::defaultAddress(const Description& description)
{
    const int configured = ServiceSettings::read(serverProgram(description)).port;
    const int port = configured > 0 ? configured : description.defaultPort > 0 ? description.defaultPort : 1;
    return {"localhost", port, description.defaultSecure, false};
}

std::vector<ServiceInstanceAbstract::Address> ServiceTypeWidget::keptAddresses(const Description& description)
{
    std::vector<ServiceInstanceAbstract::Address> rows;
    // The queues are those that every program offers when a queue is named by its text.
    if (keptInPreferences(description)) {
        for (const HPCServices::ConnectionId& id : HPCServices::StoredQueues::offered())
            if (id.type == HPCServices::ConnectionType::QuorvaneSolverQueue)
                rows.push_back({id.host, id.port, false, false});
        return rows;
    }
    // A user who has never kept a list gets this computer's own server.
    if (!description.listFile.isEmpty())
        rows = readList(description.listFile);
    if (rows.empty() && !description.listFile.isEmpty() && !QFileInfo::exists(description.listFile) &&
        ServiceSettings::isServedHere(serverProgram(description)))
        rows.push_back(defaultAddress(description));
    return rows;
}

void ServiceTypeWidget::reloadInstances()
{
    for (ServiceInstanceAbstract* instance : instances_)
        instance->deleteLater();
    instances_.clear();
    for (const ServiceInstanceAbstract::Address& address : keptAddresses(description_))
        instances_.push_back(makeInstance(address));
    fillTable();
    emit instancesChanged();
}

ServiceInstanceAbstract* ServiceTypeWidget::addInstance(const ServiceInstanceAbstract::Address& address)
{
    ServiceInstanceAbstract* instance = makeInstance(address);
    instances_.push_back(instance);
    fillTable();
    emit instancesChanged();
    return instance;
}

void ServiceTypeWidget::removeInstance(ServiceInstanceAbstract* instance)
{
    if (std::erase(instances_, instance) == 0)
        return;
    instance->deleteLater();
    fillTable();
    emit instancesChanged();
}

bool ServiceTypeWidget::saveInstances(QString* error) const
{
    if (keptInPreferences(description_)) {
        std::vector<ServiceInstanceAbstract::Address> addresses;
        for (const ServiceInstanceAbstract* instance : instances_)
            addresses.push_back(instance->address());
        try {
            storeQueues(addresses);
            error_->hide();
            return true;
        } catch (const std::exception& failure) {
            const QString reason = tr("The queues could not be stored in the suite preferences: %1")
                                       .arg(QString::fromStdString(failure.what()));
            error_->setText(reason);
            error_->show();
            if (error)
                *error = reason;
            return false;
        }
    }
    if (description_.listFile.isEmpty())
        return true;
    OwnSettings::makeFolderOf(description_.listFile);
    QSaveFile file(description_.listFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QTextStream out(&file);
        for (const ServiceInstanceAbstract* instance : instances_) {
            const ServiceInstanceAbstract::Address& address = instance->address();
            out << address.host << ',' << address.port << ',' << (address.secure ? 1 : 0);
            if (description_.offersIgnoreSslErrors)
                out << ',' << (address.ignoreSslErrors ? 1 : 0);
            out << '\n';
        }
        out.flush();
        if (file.commit()) {
            error_->hide();
            return true;
        }
    }
    const QString reason = tr("The list %1 could not be written: %2").arg(description_.listFile, file.errorString());
    error_->setText(reason);
    error_->show();
    if (error)
        *error = reason;
    return false;
}

bool ServiceTypeWidget::allReady() const
{
    return std::ranges::all_of(instances_, [](const ServiceInstanceAbstract* instance) { return instance->isReady(); });
}

void ServiceTypeWidget::setSettingsWidget(QWidget* widget)
{
    settingsWidget_ = widget;
    if (widget) {
        widget->setParent(this);
        layout()->addWidget(widget);
    }
}

void ServiceTypeWidget::selectRow(int row)
{
    table_->setCurrentCell(row, HostColumn);
}

void ServiceTypeWidget::showInstanceSettings()
{
    delete instanceSettings_;
    instanceSettings_ = nullptr;
    // The chosen row's settings; until one is chosen, the first row's, so that a server's own settings are in sight
    // from the start.
    const int row = table_->currentRow() >= 0 ? table_->currentRow() : 0;
    if (row >= static_cast<int>(instances_.size()))
        return;
    auto* instance = qobject_cast<ServiceInstanceOrvixCPP*>(instances_[static_cast<std::size_t>(row)]);
    if (!instance)
        return;
    // The settings widget learns its server from the instance widget that it is made under.
    auto* box = new QWidget(instanceSettingsArea_);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* holder = new ServiceInstanceWidgetBase(instance, box);
    if (QWidget* settings = instance->constructor().createSettingsWidget(holder, true)) {
        column->addWidget(holder);
        column->addWidget(settings);
        instanceSettings_ = box;
        instanceSettingsArea_->layout()->addWidget(box);
    } else {
        delete box;
    }
}

void ServiceTypeWidget::fillTable()
{
    const QSignalBlocker quiet(table_);
    table_->setRowCount(static_cast<int>(instances_.size()));
    for (int row = 0; row < table_->rowCount(); ++row) {
        ServiceInstanceAbstract* instance = instances_[static_cast<std::size_t>(row)];
        const ServiceInstanceAbstract::Address& address = instance->address();
        table_->setItem(row, HostColumn, new QTableWidgetItem(address.host));
        auto* port = new PortBox(table_);
        port->setRange(1, 65535);
        port->setValue(address.port);
        port->refused = [this, port](const QString& typed) {
            error_->setText(tr("%1 is no port: a port is a whole number from 1 to 65535. The port stays %2.")
                                .arg(typed)
                                .arg(port->value()));
            error_->show();
        };
        connect(port, qOverload<int>(&QSpinBox::valueChanged), this, [this, instance](int value) {
            ServiceInstanceAbstract::Address changed = instance->address();
            changed.port = value;
            instance->setAddress(changed);
            saveInstances();
        });
        table_->setCellWidget(row, PortColumn, port);
        const auto flagBox = [&](int column, bool value, bool ServiceInstanceAbstract::Address::*member) {
            auto* box = new QCheckBox(table_);
            box->setChecked(value);
            connect(box, &QCheckBox::toggled, this, [this, instance, member](bool checked) {
                ServiceInstanceAbstract::Address changed = instance->address();
                changed.*member = checked;
                instance->setAddress(changed);
                saveInstances();
            });
            table_->setCellWidget(row, column, box);
        };
        flagBox(SecureColumn, address.secure, &ServiceInstanceAbstract::Address::secure);
        if (description_.offersIgnoreSslErrors)
            flagBox(IgnoreColumn, address.ignoreSslErrors, &ServiceInstanceAbstract::Address::ignoreSslErrors);
    }
    // As high as its rows, three at least, so that the settings page shows them without a scroll bar of their own.
    table_->resizeRowsToContents();
    int height = table_->horizontalHeader()->sizeHint().height() + 2 * table_->frameWidth();
    for (int row = 0; row < std::max(table_->rowCount(), shownRows); ++row)
        height += row < table_->rowCount() ? table_->rowHeight(row) : table_->verticalHeader()->defaultSectionSize();
    table_->setFixedHeight(height);
    showInstanceSettings();
}

void ServiceTypeWidget::slot_add()
{
    // A server that the table lists already is not listed twice: the new row takes the next port that no row of
    // that host has, for the user to set to the server's own.
    const ServiceInstanceAbstract::Address first = defaultAddress(description_);
    ServiceInstanceAbstract::Address address = first;
    const auto listed = [this](const ServiceInstanceAbstract::Address& wanted) {
        return std::ranges::any_of(instances_, [&](const ServiceInstanceAbstract* instance) {
            return instance->address().port == wanted.port &&
                   instance->address().host.compare(wanted.host, Qt::CaseInsensitive) == 0;
        });
    };
    while (listed(address) && address.port < 65535)
        ++address.port;
    if (listed(address)) {
        error_->setText(tr("%1:%2 is listed already.").arg(first.host).arg(first.port));
        error_->show();
        return;
    }
    addInstance(address);
    const int row = static_cast<int>(instances_.size()) - 1;
    selectRow(row);
    saveInstances();
    if (address.port != first.port) {
        error_->setText(tr("%1:%2 is listed already: the new row is %1:%3; set its host and port to those of the "
                           "server to add.")
                            .arg(first.host)
                            .arg(first.port)
                            .arg(address.port));
        error_->show();
    }
}

void ServiceTypeWidget::slot_remove()
{
    const int row = table_->currentRow();
    if (row < 0 || row >= static_cast<int>(instances_.size())) {
        error_->setText(instances_.empty() ? tr("There is no server to remove.")
                                           : tr("Choose the server to remove in the table."));
        error_->show();
        return;
    }
    removeInstance(instances_[static_cast<std::size_t>(row)]);
    saveInstances();
}

} // namespace ServiceGUI
